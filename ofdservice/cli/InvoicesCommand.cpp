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
#include "support/AsciiCase.h"
#include "support/ReplaceFile.h"

namespace ofd::cli {
namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "用法: ofdservice invoices PATH... --csv OUT.csv [--jobs N]\n";
constexpr unsigned kMaxJobs = 64;

struct Options {
    std::vector<std::string> paths;
    std::string csv;
    unsigned jobs = 0;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--csv" && i + 1 < args.size()) {
            o.csv = args[++i];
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
    return !o.paths.empty() && !o.csv.empty();
}

bool IsOfd(const fs::path& p) {
    return AsciiLower(p.extension().string()) == ".ofd";
}

// Named files whatever their extension, and the .ofd files under named
// folders sorted by path; each file once however often it is reached. A
// path that does not exist stays in the list: its row says so.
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
            if (it->is_regular_file(ec) && IsOfd(it->path())) found.push_back(it->path());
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

void Summarise(const std::vector<InvoiceRow>& rows, const std::string& csv, std::ostream& out) {
    std::size_t invoices = 0, duplicates = 0, unreadable = 0;
    for (const InvoiceRow& r : rows) {
        invoices += r.invoice.has_value();
        duplicates += !r.duplicates.empty();
        unreadable += r.unreadable;
    }
    out << csv << ": " << rows.size() << " 个文件，发票 " << invoices << " 张（重复 " << duplicates
        << " 张），无法读取 " << unreadable << " 个\n";
}

}  // namespace

int RunInvoices(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (!ParseOptions(args, o)) {
        err << kUsage;
        return 2;
    }
    const std::vector<fs::path> files = CollectFiles(o.paths, err);
    if (files.empty()) {
        err << "没有找到OFD文件，未写入 " << o.csv << "\n";
        return 1;
    }
    std::vector<InvoiceRow> rows = ReadAll(files, o.jobs, err);
    MarkDuplicates(rows);
    if (!ReplaceFile(o.csv, InvoiceCsv(rows))) {
        err << "无法写入 " << o.csv << "：" << std::strerror(errno) << "\n";
        return 1;
    }
    Summarise(rows, o.csv, out);
    return 0;
}

}  // namespace ofd::cli
