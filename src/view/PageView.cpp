#include "view/PageView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

const std::array<ZoomStep, kZoomStepCount> kZoomSteps = {{
    {"实际大小", 0.7f},
    {"适合宽度", 1.0f},
    {"适合高度", 0.8f},
    {"25%", 0.25f},
    {"50%", 0.5f},
    {"75%", 0.75f},
    {"100%", 1.0f},
    {"125%", 1.25f},
    {"150%", 1.5f},
    {"200%", 2.0f},
    {"300%", 3.0f},
}};

namespace {

// The transform's offsets work on a page taken as 210 by 140 units.
constexpr double kHalfWidth = 105;
constexpr double kHalfHeight = 70;
constexpr std::int32_t kRotatedLift = 126;

std::int32_t Truncated(double v) {
    return static_cast<std::int32_t>(std::trunc(v));
}

// The scale with two decimals, rounded half up: how the table rows of the
// inexact scales (0.7 and 0.8 as 32-bit floats) are matched.
std::string TwoDecimals(float scale) {
    const double rounded = std::floor(static_cast<double>(scale) * 100 + 0.5) / 100;
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 2).ptr;
    return std::string(text, end);
}

std::string ScaleText(float scale) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, static_cast<double>(scale),
                             std::chars_format::general, 15)
                   .ptr;
    return std::string(text, end);
}

// Offsets for a scale: the base offsets of the half page, then the step's own
// adjustment (first matching row only).
void Offsets(float scale, std::int32_t& x, std::int32_t& y) {
    const double s = scale;
    x = Truncated(kHalfWidth * (1 - s));
    y = Truncated(kHalfHeight * (1 - s));
    const std::string two = TwoDecimals(scale);
    auto times = [&](double f) {
        x = Truncated(x * f);
        y = Truncated(y * f);
    };
    if (two == "0.70") {
        x -= 20, y -= 105;
    } else if (s == 3) {
        times(-6.5);
    } else if (s == 2) {
        times(-6);
    } else if (s == 1.5) {
        times(-5);
    } else if (two == "1.25") {
        times(-4);
    } else if (two == "0.25") {
        x -= 50;
    } else if (two == "0.50") {
        x -= 40;
    } else if (two == "0.75") {
        x -= 20, y -= 80;
    } else if (two == "0.80") {
        x -= 20, y -= 60;
    }
}

}  // namespace

int ClampZoomIndex(int zoomIndex) {
    return std::clamp(zoomIndex, 0, kZoomStepCount - 1);
}

void ApplyZoomStep(__TabData& record, int zoomIndex) {
    zoomIndex = ClampZoomIndex(zoomIndex);
    const float scale = kZoomSteps[zoomIndex].scale;
    Offsets(scale, record.translateX, record.translateY);
    record.scale = scale;
    record.scaleInt = Truncated(scale);
    record.zoomIndex = zoomIndex;
}

std::string MakePageHtml(const std::string& page, std::int32_t translateX, std::int32_t translateY,
                         float scale, std::int32_t angle) {
    const std::string replacement = "<svg transform=\"translate(" + std::to_string(translateX) +
                                    "," + std::to_string(translateY) + ")scale(" +
                                    ScaleText(scale) + ")rotate(" + std::to_string(angle) + ")\"";
    std::string out;
    out.reserve(page.size() + replacement.size());
    std::size_t from = 0;
    for (std::size_t at = page.find("<svg"); at != std::string::npos;
         at = page.find("<svg", from)) {
        out.append(page, from, at - from).append(replacement);
        from = at + 4;
    }
    out.append(page, from, std::string::npos);
    return out;
}

std::string CurrentPageHtml(const __TabData& record) {
    const std::int32_t page = record.curPage < 1 ? 1 : record.curPage;
    auto it = record.svgPages.find(page);
    const std::string& document = it == record.svgPages.end() ? std::string() : it->second;
    std::int32_t y = record.translateY;
    const auto quarterTurns = static_cast<std::int64_t>(std::fabs(record.rotation) / 90);
    if (record.scaleInt >= 1 && record.scaleInt <= 3 && quarterTurns % 2 == 1) y += kRotatedLift;
    return MakePageHtml(document, record.translateX, y, record.scale, Truncated(record.rotation));
}

std::optional<int> ZoomInIndex(int zoomIndex) {
    if (zoomIndex >= 0 && zoomIndex <= 2) zoomIndex = 7;
    if (zoomIndex >= kZoomStepCount - 1) return std::nullopt;
    return zoomIndex + 1;
}

std::optional<int> ZoomOutIndex(int zoomIndex) {
    if (zoomIndex >= 0 && zoomIndex <= 2) zoomIndex = 6;
    if (zoomIndex <= 3) return std::nullopt;
    return zoomIndex - 1;
}

std::optional<std::int32_t> MovedPage(PageMove move, std::int32_t curPage, std::int32_t pageCount) {
    switch (move) {
        case PageMove::First:
            if (curPage > 1) return 1;
            break;
        case PageMove::Previous:
            if (curPage > 1) return curPage - 1;
            break;
        case PageMove::Next:
            if (curPage < pageCount) return curPage + 1;
            break;
        case PageMove::Last:
            if (curPage < pageCount) return pageCount;
            break;
    }
    return std::nullopt;
}
