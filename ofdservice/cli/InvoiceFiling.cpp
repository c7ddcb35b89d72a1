#include "InvoiceFiling.h"

#include "InvoiceValues.h"
#include "support/AsciiCase.h"

namespace ofd::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;
constexpr int kMaxNumbered = 1000;

const InvoiceColumn* ColumnNamed(std::string_view header) {
    for (const InvoiceColumn& c : InvoiceColumns())
        if (header == c.header) return &c;
    return nullptr;
}

// Calls `placeholder(name)` for each "{name}" and `literal(text)` for the rest.
template <typename P, typename L>
void Expand(const std::string& pattern, P placeholder, L literal) {
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : pattern.find('}', open);
        if (close == std::string::npos) {
            literal(pattern.substr(at));
            return;
        }
        literal(pattern.substr(at, open - at));
        placeholder(pattern.substr(open + 1, close - open - 1));
        at = close + 1;
    }
}

std::string SafeName(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    name = invoice::Truncated(std::move(name), kMaxNameBytes);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
    return name.empty() ? "发票" : name;
}

}  // namespace

std::optional<std::string> UnknownPlaceholder(const std::string& pattern) {
    std::optional<std::string> unknown;
    Expand(
        pattern,
        [&](const std::string& name) {
            if (!unknown && !ColumnNamed(name)) unknown = name;
        },
        [](const std::string&) {});
    return unknown;
}

std::string FiledName(const std::string& pattern, const InvoiceRow& row) {
    std::string name;
    Expand(
        pattern,
        [&](const std::string& field) {
            if (const InvoiceColumn* c = ColumnNamed(field)) name += c->value(row);
        },
        [&](const std::string& text) { name += text; });
    return SafeName(ValidUtf8(name));
}

FilingResult CopyInvoices(const std::vector<InvoiceRow>& rows, const fs::path& dir,
                          const std::string& pattern) {
    FilingResult result;
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const InvoiceRow& row : rows) {
        if (!row.invoice) continue;
        const fs::path source = row.path;
        const std::string stem = FiledName(pattern, row);
        const std::string ext = AsciiLower(source.extension().string());
        bool done = false;
        std::string why = "同名文件过多";
        for (int n = 1; n <= kMaxNumbered && !done; ++n) {
            const fs::path target =
                dir / (stem + (n > 1 ? " (" + std::to_string(n) + ")" : "") + ext);
            // Refused when the name is taken: copy_file opens it exclusively.
            ec.clear();
            done = fs::copy_file(source, target, fs::copy_options::none, ec);
            if (!done && ec != std::errc::file_exists) {
                why = ec.message();
                break;
            }
        }
        if (done)
            ++result.copied;
        else
            result.failures.push_back(row.path + "：" + why);
    }
    return result;
}

}  // namespace ofd::cli
