#include "DocumentFile.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "OfdPackage.h"
#include "OfdRender.h"
#include "PdfDocument.h"
#include "PdfOutline.h"

namespace ofd {
namespace {

constexpr DocumentKind kOfd{"OFD", false, true};
constexpr DocumentKind kPdf{"PDF", true, false};

[[noreturn]] void NotOpenedForPages() {
    throw std::logic_error("文档只为读取目录而打开");
}

// An OFD document: its pages, or (opened for its outline) its package alone.
class OfdFile final : public DocumentFile {
  public:
    OfdFile(std::unique_ptr<Document> doc, const DocumentLog& log, const OpenOptions& options)
        : DocumentFile(kOfd), m_doc(std::move(doc)) {
        if (options.sealPictures) SetSealStamps(log, options.stop);
    }
    explicit OfdFile(std::unique_ptr<Package> package)
        : DocumentFile(kOfd), m_package(std::move(package)) {}

    PageSource& Pages() override { return Doc(); }
    const PageSource& Pages() const override { return Doc(); }

    SealReport CheckSeals(const std::atomic<bool>* stop) const override {
        return ofd::CheckSeals(Pkg(), *DefaultTrust(), stop);
    }
    std::string SealXml(const SealLog& log, const std::atomic<bool>* stop) const override {
        return BuildSealXml(Pkg(), log, stop);
    }
    int SealPicturePage(int pages) const override { return Doc().SealPicturePage(pages); }
    std::vector<OutlineItem> Outline() const override { return ReadOfdOutline(Pkg()); }
    void WritePdf(const std::function<void(std::string_view)>& write) const override {
        Doc().RenderPdf(write);
    }

  private:
    // A seal whose picture cannot be read costs the page that picture, not
    // the page: it is said and left off. A stop asked for is no such fault.
    void SetSealStamps(const DocumentLog& log, const std::atomic<bool>* stop) {
        try {
            m_doc->SetSealStamps(ReadSealStamps(m_doc->GetPackage(), stop));
        } catch (const BudgetError&) {
            throw;
        } catch (const std::exception& e) {
            log(std::string("印章图片读取失败：") + e.what());
        }
    }
    Document& Doc() const {
        if (!m_doc) NotOpenedForPages();
        return *m_doc;
    }
    const Package& Pkg() const { return m_doc ? m_doc->GetPackage() : *m_package; }

    std::unique_ptr<Document> m_doc;
    std::unique_ptr<Package> m_package;  // opened for the outline only
};

// A PDF: opened with its pages, or (for its outline) its bytes kept until
// the outline is read. Its signatures are checked without a stop flag: they
// take no drawing.
class PdfFile final : public DocumentFile {
  public:
    explicit PdfFile(std::unique_ptr<pdf::PdfDocument> doc)
        : DocumentFile(kPdf), m_doc(std::move(doc)) {}
    explicit PdfFile(std::string bytes) : DocumentFile(kPdf), m_bytes(std::move(bytes)) {}

    PageSource& Pages() override { return Doc(); }
    const PageSource& Pages() const override { return Doc(); }

    SealReport CheckSeals(const std::atomic<bool>*) const override {
        return Doc().CheckSignatures();
    }
    std::string SealXml(const SealLog& log, const std::atomic<bool>*) const override {
        return pdf::BuildSealXml(Doc(), log);
    }
    int SealPicturePage(int) const override { return 0; }
    std::vector<OutlineItem> Outline() const override {
        return pdf::ReadPdfOutline(m_doc ? m_doc->Bytes() : m_bytes);
    }
    void WritePdf(const std::function<void(std::string_view)>& write) const override {
        write(Doc().Bytes());
    }

  private:
    pdf::PdfDocument& Doc() const {
        if (!m_doc) NotOpenedForPages();
        return *m_doc;
    }

    std::unique_ptr<pdf::PdfDocument> m_doc;
    std::string m_bytes;  // opened for the outline only
};

// `bytes` a std::string to take over, or a std::string_view to copy from.
template <typename Bytes>
std::unique_ptr<DocumentFile> Open(Bytes&& bytes, const DocumentLog& log,
                                   const OpenOptions& options) {
    const bool isPdf = &KindOf(bytes) == &kPdf;
    if (options.outlineOnly) {
        if (isPdf) return std::make_unique<PdfFile>(std::string(std::forward<Bytes>(bytes)));
        return std::make_unique<OfdFile>(Package::Open(std::forward<Bytes>(bytes)));
    }
    if (isPdf) return std::make_unique<PdfFile>(pdf::PdfDocument::Open(bytes, options.maxPages));
    return std::make_unique<OfdFile>(Document::Open(std::forward<Bytes>(bytes)), log, options);
}

}  // namespace

const DocumentKind& KindOf(std::string_view bytes) {
    return pdf::IsPdf(bytes) ? kPdf : kOfd;
}

std::unique_ptr<DocumentFile> OpenDocument(std::string&& bytes, const DocumentLog& log,
                                           const OpenOptions& options) {
    return Open(std::move(bytes), log, options);
}

std::unique_ptr<DocumentFile> OpenDocument(std::string_view bytes, const DocumentLog& log,
                                           const OpenOptions& options) {
    return Open(bytes, log, options);
}

}  // namespace ofd
