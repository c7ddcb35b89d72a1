#include "SheetCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "DocumentFile.h"
#include "InputFile.h"
#include "InvoiceFile.h"
#include "InvoiceSheet.h"
#include "support/ReplaceFile.h"

namespace ofd::cli {
namespace {

struct SheetArgs {
    std::vector<std::string> files;
    std::string pdf;
    int perSheet = 0;  // not given: four for tickets alone, else two
    bool summary = false;
};

std::optional<SheetArgs> ParseArgs(const std::vector<std::string>& args) {
    SheetArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--summary") {
            parsed.summary = true;
        } else if (args[i] == "--pdf" && i + 1 < args.size()) {
            parsed.pdf = args[++i];
        } else if (args[i] == "--per-sheet" && i + 1 < args.size()) {
            const std::string n = args[++i];
            if (n != "2" && n != "4") return std::nullopt;
            parsed.perSheet = n == "4" ? 4 : 2;
        } else if (args[i].rfind("--", 0) == 0) {
            return std::nullopt;
        } else {
            parsed.files.push_back(args[i]);
        }
    }
    if (parsed.files.empty() || parsed.pdf.empty()) return std::nullopt;
    return parsed;
}

// A file to put on the sheets, read whole.
struct Input {
    std::string path;
    std::string bytes;
};

// Reports every page issue once on `err`; remembers whether any came.
class IssueReporter {
  public:
    explicit IssueReporter(std::ostream& err) : m_err(err) {}
    PageIssueSink SinkFor(const std::string& path) {
        return [this, path](const PageIssue& issue) {
            m_any = true;
            if (m_said.insert({path, issue.pageIndex, issue.message}).second)
                m_err << path << ": 第" << issue.pageIndex + 1 << "页：" << issue.message << "\n";
        };
    }
    bool Any() const { return m_any; }

  private:
    std::ostream& m_err;
    std::set<std::tuple<std::string, int, std::string>> m_said;
    bool m_any = false;
};

// The document with its seal pictures; nullptr, with the reason on `err`,
// when it cannot be opened. A seal whose picture cannot be read leaves the
// page without it, and says so.
std::unique_ptr<DocumentFile> OpenSource(const Input& input, std::ostream& err) {
    try {
        return OpenDocument(std::string_view(input.bytes), [&](const std::string& note) {
            err << input.path << ": " << note << "\n";
        });
    } catch (const std::exception& e) {
        err << input.path << ": " << e.what() << "\n";
        return nullptr;
    }
}

// The files that can be read, in the order given; the others named on `err`.
std::vector<Input> ReadInputs(const std::vector<std::string>& paths, std::ostream& err) {
    std::vector<Input> inputs;
    for (const std::string& path : paths) {
        std::string why;
        try {
            if (std::optional<std::string> bytes = ReadInputFile(path, why)) {
                inputs.push_back({path, std::move(*bytes)});
                continue;
            }
        } catch (const std::bad_alloc&) {
            why = "内存不足，无法读取文件";
        }
        err << path << ": " << why << "\n";
    }
    return inputs;
}

// A ticket's journey as the summary lists it: "G7101 南京→上海虹桥 2022-03-01".
std::string Journey(const invoice::InvoiceData& data) {
    std::map<std::string, std::string> d;
    for (const invoice::VoucherField& f : data.details) d[f.label] = f.value;
    std::string out = d.count("车次") ? d["车次"] : d["航班号"];
    const std::string from = d.count("出发站") ? d["出发站"] : d["出发地"];
    const std::string to = d.count("到达站") ? d["到达站"] : d["到达地"];
    if (!from.empty() || !to.empty()) out += (out.empty() ? "" : " ") + from + "→" + to;
    const std::string date = d.count("乘车日期") ? d["乘车日期"] : d["乘机日期"];
    if (!date.empty()) out += (out.empty() ? "" : " ") + date;
    return out.empty() ? invoice::VoucherKindName(data.kind) : out;
}

SummaryRow RowOf(const Input& input) {
    SummaryRow row;
    row.file = input.path;
    invoice::ReadOptions options;
    options.qr = false;  // the fields are listed, not witnessed
    try {
        const invoice::FileReading reading = invoice::ReadInvoiceFile(input.bytes, options);
        if (!reading.invoice) return row;
        const invoice::InvoiceData& data = *reading.invoice;
        row.kind = data.kind;
        if (!invoice::IsInvoiceKind(data.kind)) return row;  // a bank voucher: listed by name
        row.invoice = true;
        row.number = data.Get(invoice::Field::kNumber);
        row.date = data.Get(invoice::Field::kIssueDate);
        row.seller = data.Get(invoice::Field::kSellerName);
        row.totalWithTax = data.Get(invoice::Field::kTotalWithTax);
        if (data.kind != invoice::VoucherKind::kInvoice) row.seller = Journey(data);
    } catch (const std::exception&) {
        // listed as no invoice: its pages still go on the sheets
    }
    return row;
}

}  // namespace

int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::optional<SheetArgs> parsed = ParseArgs(args);
    if (!parsed) {
        err << "用法: ofdservice sheet FILE... --pdf OUT.pdf [--per-sheet 2|4] [--summary]\n";
        return 2;
    }
    std::vector<Input> inputs = ReadInputs(parsed->files, err);
    // Opened once to weed out what cannot be read, so that the summary lists
    // only what the sheets hold; opened again to draw, one at a time.
    std::erase_if(inputs, [&](const Input& input) { return !OpenSource(input, err); });
    bool incomplete = inputs.size() < parsed->files.size();
    if (inputs.empty()) {
        err << "没有可以放到发票单上的文件\n";
        return 1;
    }
    IssueReporter issues(err);
    std::string pdf;
    int placed = 0;
    try {
        std::vector<SummaryRow> rows;
        if (parsed->summary || !parsed->perSheet)
            for (const Input& input : inputs) rows.push_back(RowOf(input));
        // Tickets are small: four to a sheet when nothing else is printed.
        const bool ticketsAlone = std::all_of(rows.begin(), rows.end(), [](const SummaryRow& r) {
            return r.kind == invoice::VoucherKind::kRailwayTicket ||
                   r.kind == invoice::VoucherKind::kAirItinerary;
        });
        SheetWriter sheets(parsed->perSheet ? parsed->perSheet : ticketsAlone ? 4 : 2);
        if (parsed->summary) sheets.AddSummary(rows);
        for (const Input& input : inputs) {
            std::ostringstream saidBefore;  // the first opening named any trouble
            const std::unique_ptr<DocumentFile> file = OpenSource(input, saidBefore);
            if (!file) continue;
            PageSource& doc = file->Pages();
            doc.SetIssueSink(issues.SinkFor(input.path));
            for (int i = 0; i < doc.PageCount(); ++i) {
                try {
                    sheets.AddPage(doc, i);
                } catch (const std::exception& e) {
                    err << input.path << ": 第" << i + 1 << "页：" << e.what() << "\n";
                    incomplete = true;
                }
            }
        }
        placed = sheets.PagesPlaced();
        pdf = sheets.Finish();
    } catch (const std::exception& e) {
        err << parsed->pdf << ": " << e.what() << "\n";
        return 1;
    }
    if (!ReplaceFile(parsed->pdf, pdf)) {
        err << "无法写入: " << parsed->pdf << "：" << std::strerror(errno) << "\n";
        return 1;
    }
    out << parsed->pdf << ": " << inputs.size() << " 个文件，" << placed << " 页\n";
    return incomplete || issues.Any() ? 3 : 0;
}

}  // namespace ofd::cli
