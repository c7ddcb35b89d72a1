// Where a page lands in its view. The page's own box (from its svg start tag),
// the view's size and the screen's pixel density, the zoom step and the
// rotation give the scale, the svg's transform and the size of the scrolled
// document: the page is centred on an axis where it is smaller than the view
// and starts one margin from the document's edge where it is larger, so every
// part of it can be scrolled to. Pure arithmetic: no registry, no window.
//
// Lengths are CSS pixels (1/96 inch at 100%), the unit of the page document and
// of the view's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The grey around the page, on each side.
inline constexpr double kPageMargin = 12;
// The thickness of the page document's scroll bars. The document styles its own
// bars, so the space they take is known here and not left to the platform's theme.
inline constexpr double kScrollbarWidth = 14;

// A fit never goes below or above these scales, however small or large the
// page's box is against the view.
inline constexpr double kMinFitScale = 0.02;
inline constexpr double kMaxFitScale = 50;

// The page's box at 100% before any rotation.
struct PageBox {
    double width = 0;
    double height = 0;
    bool operator==(const PageBox&) const = default;
};

// The view the page is shown in: its size with the space the scroll bars may
// take, and the screen's physical density in dots per inch of CSS pixels (0 when
// the screen does not report one).
struct ViewBox {
    double width = 0;
    double height = 0;
    double dpi = 0;
    bool operator==(const ViewBox&) const = default;
};

enum class ZoomKind { ActualSize, FitWidth, FitHeight, Percent };

// One entry of the zoom list. Steps 0 to 2 are computed from the page and the
// view; steps 3 to 10 are fixed percentages, in increasing order.
struct ZoomStep {
    const char* caption;
    ZoomKind kind;
    double scale;  // the percentage as a factor; 0 for the computed steps
};
inline constexpr int kZoomStepCount = 11;
extern const std::array<ZoomStep, kZoomStepCount> kZoomSteps;

// A zoom index outside the list (a hand-edited setting, an empty selection) is
// brought to the nearest step.
int ClampZoomIndex(int zoomIndex);

// Where the page document's first svg start tag begins ("<svg" in any case,
// outside comments), or npos.
std::size_t SvgStartTag(const std::string& pageDocument);

// The box of the page document's first svg start tag, from its width and height
// (px, mm, cm, in, pt, pc or no unit) or else its viewBox; the browser's own
// 300 by 150 when neither gives a usable size. nullopt when there is no svg.
std::optional<PageBox> PageBoxOf(const std::string& pageDocument);

// Clockwise quarter turns of `rotation` degrees, 0 to 3 (450 is 1, -90 is 3).
int QuarterTurns(float rotation);

// The scale of step `zoomIndex` (clamped) for the page turned `quarterTurns`
// in `view`. "实际大小" is the page at its physical size on the screen (100%
// when the screen reports no density). "适合宽度" fills the width but for a
// margin on each side; where that makes the page taller than the view, the
// vertical scroll bar takes its part of the width, or, where it is larger, the
// page is the one that just fits the height (no bar needed, and no scale
// between the two is stable). "适合高度" likewise with the axes exchanged.
double StepScale(int zoomIndex, const PageBox& page, int quarterTurns, const ViewBox& view);

struct PageLayout {
    double scale = 1;
    int quarterTurns = 0;
    // The svg's transform, applied about its top left corner:
    // translate(translateX,translateY)scale(scale)rotate(quarterTurns × 90).
    double translateX = 0;
    double translateY = 0;
    // Where the turned and scaled page lies in the document.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    // The scrolled extent of the document on an axis where the page is larger
    // than the view (the page and a margin on each side); 0 where it fits.
    double documentWidth = 0;
    double documentHeight = 0;
    bool operator==(const PageLayout&) const = default;
};

// The layout of `page` at scale `scale`, turned `quarterTurns`, in `view`.
PageLayout LayOutPage(const PageBox& page, double scale, int quarterTurns, const ViewBox& view);
// The same at zoom step `zoomIndex` and `rotation` degrees.
PageLayout LayOutPage(const PageBox& page, int zoomIndex, float rotation, const ViewBox& view);

// A point in the page's own units: the user units of its svg's viewBox
// (millimetres from the page's origin for the OFD service's pages), or CSS
// pixels at 100% for an svg without one.
struct PagePoint {
    double x = 0;
    double y = 0;
    bool operator==(const PagePoint&) const = default;
};

// The point of the page under (x, y) of the page document laid out as
// `layout` (CSS pixels from the document's top left corner: a point of the
// view plus the view's scroll position), undoing the layout's scale and
// rotation; nullopt off the page or for a document without an svg.
std::optional<PagePoint> PagePointAt(const std::string& pageDocument, const PageLayout& layout,
                                     double x, double y);

// The zoom list index after "放大" / "缩小" from the scale shown: the next larger
// or smaller fixed percentage, or nullopt past the last one. A percentage within
// half a percent of the scale shown counts as the scale shown.
std::optional<int> ZoomInIndex(double shownScale);
std::optional<int> ZoomOutIndex(double shownScale);
