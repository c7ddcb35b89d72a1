#include "ConvertCommand.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "OfdRender.h"
#include "PdfDocument.h"
#include "SealReader.h"

namespace ofd::cli {
namespace {

bool WriteFile(const std::filesystem::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

// Writes page-N.svg (and page-N.png) for every page of `doc`, an OFD
// Document or a PdfDocument. False, with the reason on `err`, when a file
// cannot be written.
bool WritePages(const PageSource& doc, const std::filesystem::path& outDir, bool png, double dpi,
                std::ostream& err) {
    for (int i = 0; i < doc.PageCount(); ++i) {
        std::string stem = "page-" + std::to_string(i + 1);
        if (!WriteFile(outDir / (stem + ".svg"), doc.RenderSvg(i))) {
            err << "无法写入: " << (outDir / (stem + ".svg")).string() << "\n";
            return false;
        }
        if (png && !WriteFile(outDir / (stem + ".png"), doc.RenderPngAtDpi(i, dpi))) {
            err << "无法写入: " << (outDir / (stem + ".png")).string() << "\n";
            return false;
        }
    }
    return true;
}

// An OFD document or a PDF (known by its content), with its seal pictures
// unless `seals` is false. A PDF's signatures have no pictures of their own:
// what a signature shows is part of its page.
std::unique_ptr<PageSource> OpenSource(const std::string& bytes, bool seals) {
    if (pdf::IsPdf(bytes)) return pdf::PdfDocument::Open(bytes);
    auto doc = Document::Open(bytes);
    if (seals) doc->SetSealStamps(ReadSealStamps(doc->GetPackage()));
    return doc;
}

// document.pdf: the file itself for a PDF, the pages drawn by cairo for OFD.
std::string DocumentPdf(const PageSource& doc, const std::string& bytes) {
    if (auto* ofd = dynamic_cast<const Document*>(&doc)) return ofd->RenderPdf();
    return bytes;
}

// The document's seal verdicts, so that pages drawn from a changed document
// are not taken for the signed ones.
void SealLine(const std::filesystem::path& input, const SealReport& report, std::ostream& out) {
    out << input.string() << ": 签章验证：" << ContentVerdict(report);
    if (report.HasSignature()) out << "；证书：" << CertificateVerdict(report);
    out << "\n";
}

// The seals of an OFD document, the signatures of a PDF.
SealReport CheckSource(const PageSource& doc) {
    if (auto* ofd = dynamic_cast<const Document*>(&doc)) return CheckSeals(ofd->GetPackage());
    return static_cast<const pdf::PdfDocument&>(doc).CheckSignatures();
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
    const std::filesystem::path input = positional[0], outDir = positional[1];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        err << "无法打开文件: " << input.string() << "\n";
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        err << "无法创建目录: " << outDir.string() << "\n";
        return 1;
    }
    try {
        auto doc = OpenSource(bytes, seals);
        // SVG and PNG of a page report the same issues: each is said once.
        std::set<std::pair<int, std::string>> reported;
        bool pageFailed = false;
        doc->SetIssueSink([&](const PageIssue& issue) {
            pageFailed = pageFailed || issue.pageFailed;
            if (reported.insert({issue.pageIndex, issue.message}).second)
                err << input.string() << ": 第" << issue.pageIndex + 1 << "页：" << issue.message
                    << "\n";
        });
        if (!WritePages(*doc, outDir, png, dpi, err)) return 1;
        if (pdf && !WriteFile(outDir / "document.pdf", DocumentPdf(*doc, bytes))) {
            err << "无法写入: " << (outDir / "document.pdf").string() << "\n";
            return 1;
        }
        out << input.string() << ": " << doc->PageCount() << " 页\n";
        SealLine(input, CheckSource(*doc), out);
        if (pageFailed) return 3;
    } catch (const std::exception& e) {
        err << input.string() << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ofd::cli
