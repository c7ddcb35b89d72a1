// PDF documents, converted in the same forms as OFD ones: SVG pages, PNG page
// images, and the seal answer for their signatures.
//
// A PdfDocument holds one PDF in memory. Its calls may come from any thread;
// calls on the same document are serialised, different documents work in
// parallel.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Geometry.h"
#include "OfdRender.h"  // RenderError
#include "SealReader.h"

typedef struct _PopplerDocument PopplerDocument;

namespace ofd::pdf {

// Whether `bytes` are a PDF file: the "%PDF-" header within the first 1024
// bytes, where readers look for it, and not a zip. The name of a file says
// nothing.
bool IsPdf(std::string_view bytes);

// A PDF that cannot be opened: damaged, not a PDF, or protected by a password.
// The message is Chinese and can go to the user as is.
struct PdfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PdfDocument {
  public:
    // Throws PdfError when the bytes cannot be read as a PDF with pages, or
    // need a password to open (a PDF with only an owner password opens), and
    // BudgetError when it has more pages than `maxPages`: checked before any
    // page is made, as a small file can name a page tree node many times over.
    static std::unique_ptr<PdfDocument> Open(std::string_view bytes,
                                             std::optional<int> maxPages = std::nullopt);
    ~PdfDocument();

    int PageCount() const { return m_pageCount; }

    // What the conversions of this document may cost together, sized from the
    // file when it was opened (RenderBudget::ForDocument), as for an OFD
    // Document: each Render* call checks the stop flag, charges page-image
    // pixels and answer bytes, and throws BudgetError past a limit. Poppler
    // draws without reporting its work, so drawing work and picture pixels go
    // unmetered; the page-image size cap (Document::kMaxPixels) bounds one
    // image. Set up before rendering; not while a render runs.
    RenderBudget& Budget() { return m_budget; }
    // Throws BudgetError when page images of every page, as RenderPng makes
    // them, would pass the budget's page-image pixels.
    void CheckPngPages(int maxWidth, int maxHeight);
    // The page as shown (its crop box, turned by its /Rotate) in millimetres,
    // with x and y 0. Throws RenderError for a bad index.
    Rect PageBox(int pageIndex) const;

    // The page in the same form as an OFD page: one <svg> element without XML
    // declaration, width and height in CSS pixels at 96 dpi, viewBox in
    // millimetres, element IDs unique to this document and page. The drawing
    // is cairo's (glyphs as outlines); over it lies the page's text as
    // transparent <text> elements at the glyphs' places, so the text can be
    // selected and searched.
    std::string RenderSvg(int pageIndex) const;
    // The page as PNG bytes, as large as fits into maxWidth x maxHeight
    // keeping its aspect ratio, on white.
    std::string RenderPng(int pageIndex, int maxWidth, int maxHeight) const;
    // The page as PNG bytes at `dpi`, within Document::kMaxPixels.
    std::string RenderPngAtDpi(int pageIndex, double dpi) const;

    // The document's signatures as Poppler checks them (see PdfSignatures.cpp
    // for what is checked). No signature the library can check: no entry.
    SealReport CheckSignatures() const;

  private:
    PdfDocument() = default;
    void CheckIndex(int pageIndex) const;
    std::string RenderPngScaled(int pageIndex, double pxPerMm) const;

    struct Handles;
    std::unique_ptr<Handles> m_handles;  // the Poppler document and its bytes
    std::string m_prefix;                // element IDs of this document
    int m_pageCount = 0;
    mutable RenderBudget m_budget;  // charged by the const Render* calls
    mutable std::mutex m_mutex;
};

// CheckSignatures, hands every finding to `log`, then the seal XML as for an
// OFD document (SealReader's BuildSealXml): empty when the document has no
// signature the library can check, so that the reader reports no seal.
std::string BuildSealXml(const PdfDocument& doc, const SealLog& log = {});

}  // namespace ofd::pdf
