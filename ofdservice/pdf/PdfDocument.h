// PDF documents, converted in the same forms as OFD ones: SVG pages, PNG page
// images, and the seal answer for their signatures.
//
// A PdfDocument holds one PDF in memory; it is a PageSource (budget, page
// images, issues). Its calls may come from any thread; calls on the same
// document are serialised, and Poppler's own work is serialised process-wide
// (PopplerLock in PopplerPtr.h).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Geometry.h"
#include "PageSource.h"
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

class PdfDocument : public PageSource {
  public:
    // Throws PdfError when the bytes cannot be read as a PDF with pages, or
    // need a password to open (a PDF with only an owner password opens), and
    // BudgetError when it has more pages than `maxPages`: checked before any
    // page is made, as a small file can name a page tree node many times over.
    static std::unique_ptr<PdfDocument> Open(std::string_view bytes,
                                             std::optional<int> maxPages = std::nullopt);
    ~PdfDocument() override;

    int PageCount() const override { return m_pageCount; }
    // The page as shown (its crop box, turned by its /Rotate) in millimetres,
    // with x and y 0. Throws RenderError for a bad index.
    Rect PageBox(int pageIndex) const override;

    // Before Poppler draws a page (SVG, page image or DrawPage), the page is
    // walked and charged to the budget (PdfPreflight): its pictures' declared
    // pixels, paths, glyphs; a picture past a hundred million pixels or the
    // budget refuses it with BudgetError. The stop flag ends the walk; the
    // drawing itself, bounded by the walk, runs to its end. What Poppler
    // reports as broken while drawing a page goes to the issue sink (the page
    // is drawn as far as Poppler can) and onto the page, as a framed notice
    // across its top naming the reasons; a page Poppler cannot draw at all
    // goes out blank with that notice, reported as failed.
    //
    // The drawing is cairo's (glyphs as outlines); over it the SVG lays the
    // page's text as transparent <text> elements at the glyphs' places, so
    // the text can be selected and searched.
    std::string RenderSvg(int pageIndex) const override;

    // The file as it was opened.
    std::string_view Bytes() const;

    // The document's signatures as Poppler checks them (see PdfSignatures.cpp
    // for what is checked). No signature the library can check: no entry.
    SealReport CheckSignatures() const;

  protected:
    void DrawLocked(int pageIndex, cairo_t* cr, double pxPerMm, int width,
                    int height) const override;

  private:
    PdfDocument() = default;
    // Charges and draws page `pageIndex` onto `cr` (user space in points),
    // reporting what Poppler found broken; call with m_mutex held. The text
    // layer of the page when `textLayer` is given.
    void Draw(int pageIndex, cairo_t* cr, std::string* textLayer = nullptr) const;

    struct Handles;
    std::unique_ptr<Handles> m_handles;  // the Poppler document and its bytes
    std::string m_prefix;                // element IDs of this document
    int m_pageCount = 0;
};

// CheckSignatures, hands every finding to `log`, then the seal XML as for an
// OFD document (SealReader's BuildSealXml): empty when the document has no
// signature the library can check, so that the reader reports no seal.
std::string BuildSealXml(const PdfDocument& doc, const SealLog& log = {});

}  // namespace ofd::pdf
