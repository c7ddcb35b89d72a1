#include "InvoicesCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "InvoiceCsv.h"
#include "InvoiceFiling.h"
#include "InvoiceXlsx.h"
#include "support/AsciiCase.h"
#include "support/ReplaceFile.h"

namespace ofd::cli {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "用法: ofdservice invoices PATH... [--csv OUT.csv] [--xlsx OUT.xlsx]\n"
    "                         [--copy-to DIR --name \"{开票日期}_{销售方名称}_{价税合计}\"] "
    "[--jobs N]\n";
constexpr unsigned kMaxJobs = 64;

struct Options {
    std::vector<std::string> paths;
    std::string csv, xlsx, copyTo, name;
    unsigned jobs = 0;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--csv" && i + 1 < args.size()) {
            o.csv = args[++i];
        } else if (args[i] == "--xlsx" && i + 1 < args.size()) {
            o.xlsx = args[++i];
        } else if (args[i] == "--copy-to" && i + 1 < args.size()) {
            o.copyTo = args[++i];
        } else if (args[i] == "--name" && i + 1 < args.size()) {
            o.name = args[++i];
        } else if (args[i] == "--jobs" && i + 1 < args.size()) {
            const int n = std::atoi(args[++i].c_str());
            if (n < 1) return false;
            o.jobs = std::min(static_cast<unsigned>(n), kMaxJobs);
        } else if (args[i].starts_with("--")) {
            return false;
        } else {
            o.paths.push_back(args[i]);
        }
    }
    if (!o.jobs) o.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
    if (o.copyTo.empty() != o.name.empty()) return false;
    return !o.paths.empty() && (!o.csv.empty() || !o.xlsx.empty() || !o.copyTo.empty());
}

// The files an invoice comes in: the OFD, the PDF and the XML itself.
bool IsInvoiceFile(const fs::path& p) {
    const std::string ext = AsciiLower(p.extension().string());
    return ext == ".ofd" || ext == ".pdf" || ext == ".xml";
}

// Named files whatever their extension, and the .ofd, .pdf and .xml files
// under named folders sorted by path; each file once however often it is
// reached. A path that does not exist stays in the list: its row says so.
std::vector<fs::path> CollectFiles(const std::vector<std::string>& paths, std::ostream& err) {
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(p, ec);
        if (seen.insert(ec ? p : key).second) files.push_back(p);
    };
    for (const std::string& name : paths) {
        std::error_code ec;
        if (!fs::is_directory(name, ec)) {
            add(name);
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(name, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && IsInvoiceFile(it->path())) found.push_back(it->path());
        if (ec) err << "无法读取目录: " << name << "：" << ec.message() << "\n";
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) add(p);
    }
    return files;
}

// Reads every file on `jobs` threads; rows keep the files' order.
std::vector<InvoiceRow> ReadAll(const std::vector<fs::path>& files, unsigned jobs,
                                std::ostream& err) {
    std::vector<InvoiceRow> rows(files.size());
    std::atomic<std::size_t> next{0};
    std::mutex progressLock;
    std::size_t done = 0;
    auto lastReport = std::chrono::steady_clock::now();
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            rows[i] = ReadInvoiceRow(files[i]);
            std::lock_guard<std::mutex> lock(progressLock);
            ++done;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReport >= std::chrono::seconds(1)) {
                err << "已读取 " << done << "/" << files.size() << " 个文件\n" << std::flush;
                lastReport = now;
            }
        }
    };
    std::vector<std::thread> threads;
    const std::size_t count = std::min<std::size_t>(jobs, files.size());
    for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    return rows;
}

// "增值税专用发票 2 张、铁路电子客票 1 张": the rows of each kind, of invoices
// (tickets among them) or of the other vouchers, in the order first met.
std::string KindCounts(const std::vector<InvoiceRow>& rows, bool invoices) {
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const InvoiceRow& r : rows) {
        if (!r.invoice || IsInvoiceRow(r) != invoices) continue;
        const std::string type = LedgerType(r);
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == type; });
        if (it == counts.end())
            counts.emplace_back(type, 1);
        else
            ++it->second;
    }
    std::string out;
    for (const auto& [type, n] : counts)
        out += (out.empty() ? "" : "、") + type + " " + std::to_string(n) + " 张";
    return out;
}

void Summarise(const std::vector<InvoiceRow>& rows, const std::string& written, std::ostream& out) {
    std::size_t invoices = 0, duplicates = 0, unreadable = 0, qrDisagree = 0;
    for (const InvoiceRow& r : rows) {
        invoices += IsInvoiceRow(r);
        duplicates += !r.duplicates.empty();
        unreadable += r.unreadable;
        if (r.invoice)
            for (const auto& v : r.invoice->fields)
                if (v.qrDisagree) {
                    ++qrDisagree;
                    break;
                }
    }
    const std::string kinds = KindCounts(rows, true), others = KindCounts(rows, false);
    out << written << ": " << rows.size() << " 个文件，发票 " << invoices << " 张（"
        << (kinds.empty() ? "" : kinds + "；") << "重复 " << duplicates << " 张，与二维码不一致 "
        << qrDisagree << " 张），" << (others.empty() ? "" : others + "，") << "无法读取 "
        << unreadable << " 个\n";
}

}  // namespace

int RunInvoices(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (!ParseOptions(args, o)) {
        err << kUsage;
        return 2;
    }
    if (auto unknown = UnknownPlaceholder(o.name)) {
        err << "--name 中的 {" << *unknown << "} 不是表格的列名\n" << kUsage;
        return 2;
    }
    const std::vector<fs::path> files = CollectFiles(o.paths, err);
    if (files.empty()) {
        err << "没有找到OFD、PDF或XML文件，未写入任何文件\n";
        return 1;
    }
    std::vector<InvoiceRow> rows = ReadAll(files, o.jobs, err);
    MarkDuplicates(rows);
    std::string written;
    if (!o.csv.empty()) {
        if (!ReplaceFile(o.csv, InvoiceCsv(rows))) {
            err << "无法写入 " << o.csv << "：" << std::strerror(errno) << "\n";
            return 1;
        }
        written = o.csv;
    }
    if (!o.xlsx.empty()) {
        std::string why;
        if (!WriteInvoiceXlsx(o.xlsx, rows, why)) {
            err << "无法写入 " << o.xlsx << "：" << why << "\n";
            return 1;
        }
        written += (written.empty() ? "" : "、") + o.xlsx;
    }
    if (!o.copyTo.empty()) {
        const FilingResult filed = CopyInvoices(rows, o.copyTo, o.name);
        for (const std::string& f : filed.failures) err << "未能复制 " << f << "\n";
        out << "已复制 " << filed.copied << " 张发票到 " << o.copyTo << "\n";
        if (written.empty()) written = o.copyTo;
    }
    Summarise(rows, written, out);
    return 0;
}

}  // namespace ofd::cli
