#include "view/PageGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

const std::array<ZoomStep, kZoomStepCount> kZoomSteps = {{
    {"实际大小", ZoomKind::ActualSize, 0},
    {"适合宽度", ZoomKind::FitWidth, 0},
    {"适合高度", ZoomKind::FitHeight, 0},
    {"25%", ZoomKind::Percent, 0.25},
    {"50%", ZoomKind::Percent, 0.5},
    {"75%", ZoomKind::Percent, 0.75},
    {"100%", ZoomKind::Percent, 1},
    {"125%", ZoomKind::Percent, 1.25},
    {"150%", ZoomKind::Percent, 1.5},
    {"200%", ZoomKind::Percent, 2},
    {"300%", ZoomKind::Percent, 3},
}};

namespace {

constexpr int kFirstPercent = 3;
constexpr double kCssDpi = 96;
// A density outside this range is no real screen's: the screen reported nothing usable.
constexpr double kMinScreenDpi = 24;
constexpr double kMaxScreenDpi = 2400;
// Two lengths closer than this are equal (the float error of a fit).
constexpr double kSame = 0.01;
constexpr double kSameScale = 0.005;
// The browser's size for an svg that gives none.
constexpr PageBox kDefaultBox{300, 150};
// No page is larger than this (2.6 m): a box beyond it is taken as this large,
// so that no scale makes lengths the document cannot hold.
constexpr double kMaxPageLength = 100000;

bool Exceeds(double length, double room) {
    return length > room + kSame;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The attributes of the start tag that begins at `tag` ("<svg ..."): name and
// value pairs up to the tag's end, names as written.
struct Attribute {
    std::string_view name, value;
};

std::vector<Attribute> StartTagAttributes(std::string_view text, std::size_t tag) {
    std::vector<Attribute> out;
    std::size_t i = tag + 4;
    auto skipSpace = [&] {
        while (i < text.size() && IsSpace(text[i])) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= text.size() || text[i] == '>' || text[i] == '/') break;
        const std::size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' &&
               text[i] != '/')
            ++i;
        Attribute a{text.substr(nameStart, i - nameStart), {}};
        skipSpace();
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipSpace();
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const std::size_t end = text.find(quote, i);
                if (end == std::string_view::npos)
                    break;  // an unclosed tag gives no attributes past here
                a.value = text.substr(i, end - i);
                i = end + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < text.size() && !IsSpace(text[i]) && text[i] != '>') ++i;
                a.value = text.substr(valueStart, i - valueStart);
            }
        }
        out.push_back(a);
    }
    return out;
}

std::optional<double> Number(std::string_view& s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return v;
}

// A positive length in CSS pixels; nullopt for percentages, font-relative units
// and anything unreadable.
std::optional<double> Length(std::string_view text) {
    std::string_view s = Trimmed(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const std::optional<double> v = Number(s);
    if (!v || *v <= 0) return std::nullopt;
    static const std::pair<const char*, double> kUnits[] = {{"", 1},
                                                            {"px", 1},
                                                            {"mm", kCssDpi / 25.4},
                                                            {"cm", kCssDpi / 2.54},
                                                            {"in", kCssDpi},
                                                            {"pt", kCssDpi / 72},
                                                            {"pc", kCssDpi / 6},
                                                            {"q", kCssDpi / 101.6}};
    for (const auto& [unit, factor] : kUnits)
        if (SameName(s, unit)) {
            const double px = *v * factor;
            return std::isfinite(px) ? std::optional<double>(px) : std::nullopt;
        }
    return std::nullopt;
}

// A viewBox's four numbers ("minX minY width height", spaces or commas);
// nullopt unless the width and height are positive.
std::optional<std::array<double, 4>> ViewBoxNumbers(std::string_view text) {
    std::array<double, 4> v{};
    std::string_view s = text;
    for (double& n : v) {
        while (!s.empty() && (IsSpace(s.front()) || s.front() == ',')) s.remove_prefix(1);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        const std::optional<double> read = Number(s);
        if (!read) return std::nullopt;
        n = *read;
    }
    if (!(v[2] > 0 && v[3] > 0)) return std::nullopt;
    return v;
}

// The width and height of a viewBox.
std::optional<PageBox> ViewBoxSize(std::string_view text) {
    const auto v = ViewBoxNumbers(text);
    if (!v) return std::nullopt;
    return PageBox{(*v)[2], (*v)[3]};
}

// The first svg start tag outside comments, matched in any case, or npos.
std::size_t FirstSvgTag(std::string_view text) {
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = text.find("-->", i + 4);
            if (i == std::string_view::npos) return std::string_view::npos;
            continue;
        }
        if (i + 4 < text.size() && SameName(text.substr(i + 1, 3), "svg")) {
            const char next = text[i + 4];
            if (IsSpace(next) || next == '>' || next == '/') return i;
        }
    }
    return std::string_view::npos;
}

bool OddTurns(int quarterTurns) {
    return quarterTurns % 2 != 0;
}

PageBox Turned(const PageBox& page, int quarterTurns) {
    return OddTurns(quarterTurns) ? PageBox{page.height, page.width} : page;
}

double ClampFit(double scale) {
    return std::isfinite(scale) ? std::clamp(scale, kMinFitScale, kMaxFitScale) : 1.0;
}

}  // namespace

int ClampZoomIndex(int zoomIndex) {
    return std::clamp(zoomIndex, 0, kZoomStepCount - 1);
}

std::size_t SvgStartTag(const std::string& pageDocument) {
    return FirstSvgTag(pageDocument);
}

std::optional<PageBox> PageBoxOf(const std::string& pageDocument) {
    const std::size_t tag = FirstSvgTag(pageDocument);
    if (tag == std::string::npos) return std::nullopt;
    std::optional<double> width, height;
    std::optional<PageBox> viewBox;
    for (const Attribute& a : StartTagAttributes(pageDocument, tag)) {
        if (SameName(a.name, "width") && !width)
            width = Length(a.value);
        else if (SameName(a.name, "height") && !height)
            height = Length(a.value);
        else if (SameName(a.name, "viewbox") && !viewBox)
            viewBox = ViewBoxSize(a.value);
    }
    PageBox box{width.value_or(kDefaultBox.width), height.value_or(kDefaultBox.height)};
    if (viewBox && !(width && height)) {
        const double ratio = viewBox->height / viewBox->width;
        if (width)
            box = {*width, *width * ratio};
        else if (height)
            box = {*height / ratio, *height};
        else
            box = *viewBox;
    }
    return PageBox{std::min(box.width, kMaxPageLength), std::min(box.height, kMaxPageLength)};
}

int QuarterTurns(float rotation) {
    const double turns = std::round(static_cast<double>(rotation) / 90);
    if (!std::isfinite(turns)) return 0;
    const int q = static_cast<int>(std::fmod(turns, 4));
    return q < 0 ? q + 4 : q;
}

double StepScale(int zoomIndex, const PageBox& page, int quarterTurns, const ViewBox& view) {
    const ZoomStep& step = kZoomSteps[ClampZoomIndex(zoomIndex)];
    const PageBox box = Turned(page, quarterTurns);
    const double m2 = 2 * kPageMargin;
    switch (step.kind) {
        case ZoomKind::Percent:
            return step.scale;
        case ZoomKind::ActualSize:
            return view.dpi >= kMinScreenDpi && view.dpi <= kMaxScreenDpi ? view.dpi / kCssDpi : 1;
        case ZoomKind::FitWidth: {
            if (!(box.width > 0 && box.height > 0)) return 1;
            const double full = (view.width - m2) / box.width;
            if (!Exceeds(box.height * full + m2, view.height)) return ClampFit(full);
            // Taller than the view: the vertical bar takes its part of the width,
            // unless a page that just fits the height is larger still.
            return ClampFit(std::max((view.width - kScrollbarWidth - m2) / box.width,
                                     (view.height - m2) / box.height));
        }
        case ZoomKind::FitHeight: {
            if (!(box.width > 0 && box.height > 0)) return 1;
            const double full = (view.height - m2) / box.height;
            if (!Exceeds(box.width * full + m2, view.width)) return ClampFit(full);
            return ClampFit(std::max((view.height - kScrollbarWidth - m2) / box.height,
                                     (view.width - m2) / box.width));
        }
    }
    return 1;
}

PageLayout LayOutPage(const PageBox& page, double scale, int quarterTurns, const ViewBox& view) {
    PageLayout out;
    out.scale = scale;
    out.quarterTurns = quarterTurns;
    const PageBox box = Turned(page, quarterTurns);
    out.width = box.width * scale;
    out.height = box.height * scale;
    const double m2 = 2 * kPageMargin;
    // A scroll bar on one axis takes room from the other, which may then need one too.
    bool vertical = Exceeds(out.height + m2, view.height);
    const bool horizontal = Exceeds(out.width + m2, view.width - (vertical ? kScrollbarWidth : 0));
    if (horizontal && !vertical) vertical = Exceeds(out.height + m2, view.height - kScrollbarWidth);
    const double clientWidth = view.width - (vertical ? kScrollbarWidth : 0);
    const double clientHeight = view.height - (horizontal ? kScrollbarWidth : 0);
    out.left = horizontal ? kPageMargin : std::floor((clientWidth - out.width) / 2 + kSame);
    out.top = vertical ? kPageMargin : std::floor((clientHeight - out.height) / 2 + kSame);
    out.documentWidth = horizontal ? std::ceil(out.width + m2 - kSame) : 0;
    out.documentHeight = vertical ? std::ceil(out.height + m2 - kSame) : 0;
    // Turning about the top left corner swings the page to the left of it (a
    // quarter turn), above it (three quarters) or both (a half turn).
    out.translateX = out.left + (quarterTurns == 1 || quarterTurns == 2 ? out.width : 0);
    out.translateY = out.top + (quarterTurns == 2 || quarterTurns == 3 ? out.height : 0);
    return out;
}

PageLayout LayOutPage(const PageBox& page, int zoomIndex, float rotation, const ViewBox& view) {
    const int turns = QuarterTurns(rotation);
    return LayOutPage(page, StepScale(zoomIndex, page, turns, view), turns, view);
}

std::optional<PagePoint> PagePointAt(const std::string& pageDocument, const PageLayout& layout,
                                     double x, double y) {
    const std::optional<PageBox> box = PageBoxOf(pageDocument);
    if (!box || !(layout.scale > 0)) return std::nullopt;
    // Back through translate, scale and the turn about the svg's corner.
    const double a = (x - layout.translateX) / layout.scale;
    const double b = (y - layout.translateY) / layout.scale;
    double u = a, v = b;
    switch (layout.quarterTurns) {
        case 1:
            u = b, v = -a;
            break;
        case 2:
            u = -a, v = -b;
            break;
        case 3:
            u = -b, v = a;
            break;
        default:
            break;
    }
    if (u < 0 || v < 0 || u > box->width || v > box->height) return std::nullopt;
    std::array<double, 4> view{0, 0, box->width, box->height};
    for (const Attribute& attr : StartTagAttributes(pageDocument, FirstSvgTag(pageDocument)))
        if (SameName(attr.name, "viewbox")) {
            if (const auto numbers = ViewBoxNumbers(attr.value)) view = *numbers;
            break;
        }
    return PagePoint{view[0] + u * view[2] / box->width, view[1] + v * view[3] / box->height};
}

std::optional<int> ZoomInIndex(double shownScale) {
    for (int i = kFirstPercent; i < kZoomStepCount; ++i)
        if (kZoomSteps[i].scale > shownScale * (1 + kSameScale)) return i;
    return std::nullopt;
}

std::optional<int> ZoomOutIndex(double shownScale) {
    for (int i = kZoomStepCount - 1; i >= kFirstPercent; --i)
        if (kZoomSteps[i].scale < shownScale * (1 - kSameScale)) return i;
    return std::nullopt;
}
