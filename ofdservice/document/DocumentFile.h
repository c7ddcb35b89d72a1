// A document the service is given, OFD or PDF, opened by its content. It
// answers everything the service's actions and commands ask of a document:
// its pages (a PageSource), its seals, its outline and the whole document as
// one PDF, so that none of them needs to know which format it is.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outline.h"
#include "PageSource.h"
#include "RenderBudget.h"
#include "SealReader.h"

namespace ofd {

// What is known of a document from its bytes before it is opened: the name
// messages give its format, and which of its conversions draw pages (and so
// cost what page images cost) rather than write them out of its content.
struct DocumentKind {
    const char* name;  // "OFD", "PDF"
    bool svgIsDrawn;   // its SVG pages are drawings (Poppler's)
    bool pdfIsDrawn;   // its PDF is drawn page by page, not the file itself
};

// A PDF by its header (pdf::IsPdf), anything else an OFD package.
const DocumentKind& KindOf(std::string_view bytes);

// Where the opener says what the document will not show as written although
// it opens: one Chinese message at a time ("印章图片读取失败：…").
using DocumentLog = std::function<void(const std::string&)>;

struct OpenOptions {
    // Reads the seal pictures of an OFD document's signatures, to be drawn
    // over their pages (a PDF's are part of its pages).
    bool sealPictures = true;
    // Reads no more than Outline() needs: an OFD document's package, a PDF
    // not at all until then. Pages() and the others are not to be called.
    bool outlineOnly = false;
    // Raised (nullptr: never), reading the seal pictures ends with BudgetError.
    const std::atomic<bool>* stop = nullptr;
    // A PDF with more pages throws BudgetError, counted before any page is
    // made; an OFD document's pages are bounded by each conversion's budget.
    std::optional<int> maxPages = RenderBudget::kMaxPages;
};

class DocumentFile {
  public:
    virtual ~DocumentFile() = default;

    const DocumentKind& Kind() const { return m_kind; }
    virtual PageSource& Pages() = 0;
    virtual const PageSource& Pages() const = 0;

    // The signatures' verdicts: an OFD document's seals, a PDF's signatures.
    // A raised `stop` ends an OFD document's check with BudgetError; a
    // signature file that cannot be read at all throws PackageError.
    virtual SealReport CheckSeals(const std::atomic<bool>* stop = nullptr) const = 0;
    // CheckSeals as the seal XML (SealReader.h), every finding handed to
    // `log` first; empty when the document has no signature.
    virtual std::string SealXml(const SealLog& log,
                                const std::atomic<bool>* stop = nullptr) const = 0;
    // The first of the first `pages` pages (from 1) showing a picture that
    // looks like a seal's stamp (Document::SealPicturePage); 0 when none does,
    // and always for a PDF, whose seals are part of its pages' drawing.
    virtual int SealPicturePage(int pages) const = 0;
    // The outline (Outline.h): an OFD's Outlines, a PDF's bookmarks.
    virtual std::vector<OutlineItem> Outline() const = 0;
    // The document as one PDF, handed to `write` a piece at a time: an OFD
    // document's pages drawn (OfdRender.h, charging the budget), a PDF's own
    // bytes. An exception from `write` ends it and is thrown again.
    virtual void WritePdf(const std::function<void(std::string_view)>& write) const = 0;

  protected:
    explicit DocumentFile(const DocumentKind& kind) : m_kind(kind) {}

  private:
    const DocumentKind& m_kind;
};

// The OFD package or PDF in `bytes`, known by its content (KindOf). A seal
// whose picture cannot be read is left off its page and said on `log`
// ("印章图片读取失败：…"): the document still opens and its pages are drawn.
// Throws what the format's reader throws when the document cannot be opened
// (PackageError, PdfError, RenderError; the message can go to the user),
// BudgetError past `maxPages` or once `stop` is raised, std::bad_alloc. The
// string overload takes the bytes over: an OFD package reads its entries
// from them as pages are drawn.
std::unique_ptr<DocumentFile> OpenDocument(std::string&& bytes, const DocumentLog& log,
                                           const OpenOptions& options = {});
std::unique_ptr<DocumentFile> OpenDocument(std::string_view bytes, const DocumentLog& log,
                                           const OpenOptions& options = {});

}  // namespace ofd
