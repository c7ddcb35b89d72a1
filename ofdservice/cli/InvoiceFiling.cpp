#include "InvoiceFiling.h"

#include <algorithm>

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

// Characters a name shows other than it is: control characters (C0, DEL, C1)
// and the bidirectional formatting ones, which can turn the name's end around
// ("…\u202Efdp.exe" shows as "…exe.pdf").
bool Hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The code point of the UTF-8 sequence at `s[i]` (valid UTF-8), and its length.
char32_t CodePoint(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    length = std::min(length, s.size() - i);
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return c;
}

// `name` (valid UTF-8) with what a file name cannot hold or would hide as "_".
std::string SafeName(const std::string& raw) {
    std::string name;
    for (std::size_t i = 0, length = 0; i < raw.size(); i += length) {
        const char32_t c = CodePoint(raw, i, length);
        if (Hidden(c) ||
            (c < 0x80 && std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos))
            name += '_';
        else
            name.append(raw, i, length);
    }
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
        if (!IsInvoiceRow(row)) continue;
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
