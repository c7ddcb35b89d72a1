// Conversion of OFD documents to SVG pages, PNG page images and PDF.
//
// A Document holds one package in memory. Its Render* calls may come from
// any thread; calls on the same Document are serialised, different Documents
// render in parallel (each has its own FreeType handles; fontconfig lookups
// are guarded process-wide).
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"
#include "OfdPackage.h"
#include "PageIssue.h"
#include "RenderBudget.h"
#include "SealStamp.h"

namespace ofd {

class DocModel;
class Device;

class Document {
  public:
    // Reads the package and the structure of its first document. Throws
    // PackageError with a Chinese message when the bytes are not a usable
    // OFD package (not a zip, no OFD.xml, no document, no pages, limits).
    static std::unique_ptr<Document> Open(std::string_view ofdBytes);
    ~Document();

    int PageCount() const;
    // The page's PhysicalBox in millimetres. Throws RenderError for a bad index.
    Rect PageBox(int pageIndex) const;
    const Package& GetPackage() const { return *m_package; }

    // Seal pictures to draw over their pages (from the seal reader).
    void SetSealStamps(std::vector<SealStamp> stamps);
    // Where the Render* calls report what they could not draw as written. A
    // page that fails still renders (with a notice); without a sink the
    // issues go unheard.
    void SetIssueSink(PageIssueSink sink);

    // What the conversions of this document may cost together, sized from the
    // package when it was opened (RenderBudget::ForDocument). Every Render*
    // call charges it and throws BudgetError past a limit. Set up before
    // rendering; not while a render runs.
    RenderBudget& Budget() { return m_budget; }

    // The page as SVG (see SvgDevice): one <svg> element, width and height in
    // CSS pixels at 96 dpi, viewBox in millimetres, text kept as text.
    std::string RenderSvg(int pageIndex) const;
    // The page as PNG bytes, as large as fits into maxWidth x maxHeight
    // keeping the page's aspect ratio.
    std::string RenderPng(int pageIndex, int maxWidth, int maxHeight) const;
    // Throws BudgetError when page images of every page, as RenderPng makes
    // them, would pass the budget's page-image pixels.
    void CheckPngPages(int maxWidth, int maxHeight);
    // The page as PNG bytes at `dpi`. Images are capped at kMaxPixels; a
    // larger request is drawn at the largest resolution that fits.
    std::string RenderPngAtDpi(int pageIndex, double dpi) const;
    // All pages as one PDF (cairo's PDF surface, same drawing as the PNGs).
    std::string RenderPdf() const;

    static constexpr double kMaxPixels = 40e6;  // 4960 x 6968 fits
    // Painting per page image is capped at this many times its pixel count
    // (objects past the cap are left out); real pages use a few.
    static constexpr double kPagesOfWork = 200;
    // Pixel size of a page image of `box` (mm) at `pxPerMm`, shrunk to stay
    // within kMaxPixels; at least 1 x 1.
    struct RasterSize {
        int width, height;
        double pxPerMm;
    };
    static RasterSize SizeFor(const Rect& box, double pxPerMm);

  private:
    Document() = default;
    std::string RenderPngScaled(int pageIndex, double pxPerMm) const;
    void CheckIndex(int pageIndex) const;
    // Draws page `pageIndex` through `dev` and reports its issues; call
    // with m_mutex held.
    void DrawPage(int pageIndex, Device& dev, const Matrix& base) const;

    std::unique_ptr<Package> m_package;
    std::unique_ptr<DocModel> m_model;
    std::string m_prefix;
    std::vector<SealStamp> m_stamps;
    PageIssueSink m_issueSink;
    mutable RenderBudget m_budget;  // charged by the const Render* calls
    mutable std::mutex m_mutex;
};

}  // namespace ofd
