// A document whose pages the service converts: an OFD Document or a PDF.
// Budgets, page images, the stop flag and page issues work the same for
// both, so whoever converts pages (the service's actions, `convert`, later
// printing or thumbnails) needs nothing but this.
//
// Calls may come from any thread; calls on the same source are serialised,
// different sources work in parallel (as far as their libraries allow).
#pragma once

#include <mutex>
#include <string>

#include "Geometry.h"
#include "PageIssue.h"
#include "RenderBudget.h"

typedef struct _cairo cairo_t;  // as cairo.h declares it

namespace ofd {

class PageSource {
  public:
    virtual ~PageSource() = default;

    virtual int PageCount() const = 0;
    // The page as shown, in millimetres, with x and y 0 for a PDF. Throws
    // RenderError for a bad index.
    virtual Rect PageBox(int pageIndex) const = 0;
    // The page as one <svg> element without XML declaration: width and height
    // in CSS pixels at 96 dpi, viewBox in millimetres, element IDs unique to
    // this document and page. Charges the budget.
    virtual std::string RenderSvg(int pageIndex) const = 0;

    // Draws the page onto `cr` at `pxPerMm` device units per millimetre, the
    // page's top left corner at the current origin, over what is there (a
    // caller that wants paper paints it first). Charges the budget like the
    // Render* calls; throws BudgetError past it or once the stop flag is up.
    void DrawPage(int pageIndex, cairo_t* cr, double pxPerMm) const;
    // The page as PNG bytes, as large as fits into maxWidth x maxHeight
    // keeping its aspect ratio, on white.
    std::string RenderPng(int pageIndex, int maxWidth, int maxHeight) const;
    // The page as PNG bytes at `dpi`. Images are capped at kMaxPixels; a
    // larger request is drawn at the largest resolution that fits.
    std::string RenderPngAtDpi(int pageIndex, double dpi) const;
    // Throws BudgetError when page images of `count` pages from `first` (every
    // page by default), as RenderPng makes them, would pass the budget's
    // page-image pixels.
    void CheckPngPages(int maxWidth, int maxHeight, int first = 0, int count = -1);

    // What the conversions of this document may cost together, sized from
    // the file when it was opened (RenderBudget::ForDocument). Set up (stop
    // flag, page count) before rendering; not while a render runs.
    RenderBudget& Budget() { return m_budget; }
    // Where the Render* and Draw calls report what a page could not show as
    // written, on the rendering thread. A page that fails still renders;
    // without a sink its issues go unheard.
    void SetIssueSink(PageIssueSink sink);

    static constexpr double kMaxPixels = 40e6;  // 4960 x 6968 fits
    // Pixel size of a page image of `box` (mm) at `pxPerMm`, shrunk to stay
    // within kMaxPixels; at least 1 x 1.
    struct RasterSize {
        int width, height;
        double pxPerMm;
    };
    static RasterSize SizeFor(const Rect& box, double pxPerMm);

  protected:
    // Draws page `pageIndex` (a valid index) onto `cr` as DrawPage says,
    // into a raster of `width` x `height` pixels when the target is one (0
    // otherwise). Called with m_mutex held; charges m_budget.
    virtual void DrawLocked(int pageIndex, cairo_t* cr, double pxPerMm, int width,
                            int height) const = 0;
    void CheckIndex(int pageIndex) const;
    // Hands `issue` to the sink, if any; call with m_mutex held.
    void Report(const PageIssue& issue) const;

    mutable RenderBudget m_budget;  // charged by the const Render* calls
    mutable std::mutex m_mutex;

  private:
    std::string RenderPngScaled(int pageIndex, double pxPerMm) const;

    PageIssueSink m_issueSink;
};

}  // namespace ofd
