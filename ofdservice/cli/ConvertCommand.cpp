#include "ConvertCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "DocumentFile.h"
#include "SealReader.h"

namespace ofd::cli {
namespace {

namespace fs = std::filesystem;

bool WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    f.close();
    return static_cast<bool>(f);
}

// A hidden folder beside the output folder that the files are written into.
// Commit() moves them into place once all are written: the output folder is
// the staging folder renamed when it did not exist, else each file is renamed
// into it (the same file system, so no file is seen half written). Until
// then the output folder is untouched; a staging folder not committed is
// removed, so a failed conversion leaves nothing behind.
class StagingFolder {
  public:
    explicit StagingFolder(fs::path target) : m_target(std::move(target)) {
        if (!m_target.has_filename()) m_target = m_target.parent_path();  // "out/"
        std::error_code ec;
        const fs::path parent = fs::absolute(m_target, ec).parent_path();
        fs::create_directories(parent, ec);
        // Made as mkdir makes any folder (the user's umask), as it may become the output.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path name =
                parent / ("." + m_target.filename().string() + ".part-" +
                          std::to_string(::getpid()) + "-" + std::to_string(counter++));
            if (::mkdir(name.c_str(), 0777) == 0)
                m_path = name;
            else if (errno != EEXIST)
                break;
        }
    }
    ~StagingFolder() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Empty when the folder could not be made.
    const fs::path& Path() const { return m_path; }

    bool Commit() {
        std::error_code ec;
        if (!fs::exists(m_target, ec)) {
            fs::rename(m_path, m_target, ec);
            if (!ec) m_path.clear();
            return !ec;
        }
        if (!fs::is_directory(m_target, ec)) return false;
        for (const auto& entry : fs::directory_iterator(m_path, ec)) {
            fs::rename(entry.path(), m_target / entry.path().filename(), ec);
            if (ec) return false;
        }
        return !ec;
    }

  private:
    fs::path m_target, m_path;
};

// What one page may cost: the limits of the whole document, given again to
// every page. The command line writes each page as it is drawn, so the
// answer-size limit of the service (which holds whole answers in memory)
// has no part here, and a document of any length converts.
RenderBudget::Limits PageLimits(std::size_t packageBytes, int pages) {
    RenderBudget::Limits limits = RenderBudget::ForDocument(packageBytes, pages);
    limits.outputBytes = INT64_MAX;
    limits.pages = INT_MAX;
    return limits;
}

// Writes page-N.svg (and page-N.png) for every page of `doc`, one page in
// memory at a time, into `outDir`.
// False, with the reason on `err` naming the file in `shownDir`, when a file
// cannot be written.
bool WritePages(PageSource& doc, const RenderBudget::Limits& limits, const fs::path& outDir,
                const fs::path& shownDir, bool png, double dpi, std::ostream& err) {
    for (int i = 0; i < doc.PageCount(); ++i) {
        doc.Budget() = RenderBudget(limits);
        std::string stem = "page-" + std::to_string(i + 1);
        if (!WriteFile(outDir / (stem + ".svg"), doc.RenderSvg(i))) {
            err << "无法写入: " << (shownDir / (stem + ".svg")).string() << "\n";
            return false;
        }
        if (png && !WriteFile(outDir / (stem + ".png"), doc.RenderPngAtDpi(i, dpi))) {
            err << "无法写入: " << (shownDir / (stem + ".png")).string() << "\n";
            return false;
        }
    }
    return true;
}

// document.pdf: the file itself for a PDF, the pages drawn by cairo for OFD.
std::string DocumentPdf(const DocumentFile& doc) {
    std::string pdf;
    doc.WritePdf([&pdf](std::string_view piece) { pdf.append(piece); });
    return pdf;
}

// The document's seal verdicts, so that pages drawn from a changed document
// are not taken for the signed ones.
void SealLine(const fs::path& input, const SealReport& report, std::ostream& out) {
    out << input.string() << ": 签章验证：" << ContentVerdict(report);
    if (report.HasSignature()) out << "；证书：" << CertificateVerdict(report);
    out << "\n";
}

}  // namespace

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    bool png = false, pdf = false, seals = true;
    double dpi = 96;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--png") {
            png = true;
        } else if (args[i] == "--no-seals") {
            seals = false;
        } else if (args[i] == "--pdf") {
            pdf = true;
        } else if (args[i] == "--dpi" && i + 1 < args.size()) {
            dpi = std::atof(args[++i].c_str());
            png = true;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2 || !(dpi > 0)) {
        err << "用法: ofdservice convert FILE.ofd|FILE.pdf OUTDIR [--png] [--dpi N] [--pdf] "
               "[--no-seals]\n";
        return 2;
    }
    const fs::path input = positional[0];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        err << "无法打开文件: " << input.string() << "\n";
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StagingFolder staging(positional[1]);
    const fs::path& outDir = staging.Path();
    if (outDir.empty()) {
        err << "无法创建目录: " << positional[1] << "\n";
        return 1;
    }
    const std::size_t fileBytes = bytes.size();
    try {
        // A PDF of any length converts: it is written a page at a time.
        OpenOptions options;
        options.sealPictures = seals;
        options.maxPages = std::nullopt;
        const auto file = OpenDocument(
            std::move(bytes),
            [&](const std::string& note) { err << input.string() << ": " << note << "\n"; },
            options);
        PageSource& doc = file->Pages();
        // SVG and PNG of a page report the same issues: each is said once.
        std::set<std::pair<int, std::string>> reported;
        bool pageFailed = false;
        doc.SetIssueSink([&](const PageIssue& issue) {
            pageFailed = pageFailed || issue.pageFailed;
            if (reported.insert({issue.pageIndex, issue.message}).second)
                err << input.string() << ": 第" << issue.pageIndex + 1 << "页：" << issue.message
                    << "\n";
        });
        const RenderBudget::Limits limits = PageLimits(fileBytes, doc.PageCount());
        if (!WritePages(doc, limits, outDir, positional[1], png, dpi, err)) return 1;
        doc.Budget() = RenderBudget(limits);
        if (pdf && !WriteFile(outDir / "document.pdf", DocumentPdf(*file))) {
            err << "无法写入: " << (fs::path(positional[1]) / "document.pdf").string() << "\n";
            return 1;
        }
        // Entries are read as they are needed: a damaged one the seal check
        // reads fails the conversion before any page is in place.
        const SealReport report = file->CheckSeals();
        if (!staging.Commit()) {
            err << "无法写入: " << positional[1] << "\n";
            return 1;
        }
        out << input.string() << ": " << doc.PageCount() << " 页\n";
        SealLine(input, report, out);
        if (pageFailed) return 3;
    } catch (const std::exception& e) {
        err << input.string() << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ofd::cli
