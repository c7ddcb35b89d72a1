// What drawing a page of a PDF will cost, found and charged before Poppler
// draws it: poppler-glib draws without reporting its work and cannot be
// stopped, so a 3 KB page holding a 20000 x 20000 picture would otherwise
// take gigabytes and half a minute before anything could say no.
//
// Poppler's own interpreter walks the page (its content, patterns, Type 3
// glyphs and annotations) with an output device that draws nothing and
// decodes no picture: each picture is charged its declared pixels (masks
// too), or for progressive JPEG and JPEG 2000 the samples (pixels times
// components) of the size in its own header when that is more (their
// decoders hold the whole picture at that size, whatever the dictionary
// says), each path its points, each glyph and shading one unit, each tiling
// pattern one unit per cell it covers (and the cell's work per cell where
// the cells are drawn one by one). A picture over kMaxImagePixels, or a
// budget passed, refuses the page; the stop flag ends the walk at the next
// operator.
#pragma once

#include <memory>
#include <string_view>

class PDFDoc;

namespace ofd {
class RenderBudget;
}

namespace ofd::pdf {

class PdfPreflight {
  public:
    // Declared pixels (or decoded samples) one picture may have, as for
    // pictures of OFD pages.
    static constexpr double kMaxImagePixels = 100e6;

    // Reads `bytes` (which outlive the preflight) once more with Poppler's
    // core. Call with the Poppler lock held (PopplerLock()).
    explicit PdfPreflight(std::string_view bytes);
    ~PdfPreflight();
    PdfPreflight(const PdfPreflight&) = delete;
    PdfPreflight& operator=(const PdfPreflight&) = delete;

    // Charges page `pageIndex` (from 0) to `budget`; throws BudgetError past
    // a limit or once the stop flag is up, RenderError when Poppler has no
    // such page. Call with the Poppler lock held.
    void Charge(int pageIndex, RenderBudget& budget) const;

  private:
    std::unique_ptr<PDFDoc> m_doc;
};

}  // namespace ofd::pdf
