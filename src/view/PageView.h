// The page view's arithmetic: the fixed zoom steps, the transform each step and
// rotation give, the page HTML with that transform written into its svg
// elements, and the zoom and paging moves of the toolbar. Pure functions: no
// registry, no window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tabs/TabData.h"

// One entry of the zoom list. Steps 0 to 2 are the fit steps ("实际大小" is 0.7,
// "适合宽度" 1, "适合高度" 0.8: fixed scales, not computed from any size);
// steps 3 to 10 are the percentages along which zooming in and out moves.
struct ZoomStep {
    const char* caption;
    float scale;
};
inline constexpr int kZoomStepCount = 11;
extern const std::array<ZoomStep, kZoomStepCount> kZoomSteps;

// A zoom index outside the table (a hand-edited setting, an empty selection)
// is brought to the nearest step.
int ClampZoomIndex(int zoomIndex);

// Sets translateX, translateY, scale, scaleInt and zoomIndex of `record` for
// the step `zoomIndex` (clamped); nothing else changes.
void ApplyZoomStep(__TabData& record, int zoomIndex);

// The page document with "transform" written into every "<svg" start tag:
// translate(X,Y)scale(S)rotate(A) without spaces, S in general format with at
// most 15 significant digits (0.699999988079071, 1, 0.25), the same in every
// locale. Tags written in other case are left alone.
std::string MakePageHtml(const std::string& page, std::int32_t translateX, std::int32_t translateY,
                         float scale, std::int32_t angle);

// The HTML that shows the record's current page (page 1 when curPage is below
// 1; "" past the end): translateY plus 126 for the integer scales 1 to 3 when
// the rotation is an odd multiple of 90 degrees, the angle truncated.
std::string CurrentPageHtml(const __TabData& record);

// The zoom list index after "放大" / "缩小" from `zoomIndex`, or nullopt when
// nothing changes. From a fit step, zoom in lands on "150%" and zoom out on "75%".
std::optional<int> ZoomInIndex(int zoomIndex);
std::optional<int> ZoomOutIndex(int zoomIndex);

enum class PageMove { First, Previous, Next, Last };
// The new current page, or nullopt when the move cannot act (already on the
// first or last page, a one-page document).
std::optional<std::int32_t> MovedPage(PageMove move, std::int32_t curPage, std::int32_t pageCount);
