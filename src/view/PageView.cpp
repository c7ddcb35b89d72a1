#include "view/PageView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// `v` with at most `places` decimals, trailing zeros dropped, "." as the point
// in every locale.
std::string Decimal(double v, int places) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, places);
    if (error != std::errc()) return "0";  // layouts never hold lengths this long
    std::string s(text, end);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string Px(double v) {
    return Decimal(v, 3) + "px";
}

std::string Transform(double x, double y, const PageLayout& layout) {
    return "translate(" + Decimal(x, 3) + "," + Decimal(y, 3) + ")scale(" +
           Decimal(layout.scale, 6) + ")rotate(" + std::to_string(layout.quarterTurns * 90) + ")";
}

// The page's own scroll bars: their thickness is part of the layout's
// arithmetic. Printed (to PDF), the page keeps its zoom and rotation but starts
// at the paper's corner: the offsets that place it in the view mean nothing on
// paper, and the block that stretches the view would add blank sheets.
std::string PageStyle(const PageLayout& layout) {
    const std::string bar = Px(kScrollbarWidth);
    const std::string trough = "#C8C8C8";
    std::string css = "body{margin:0}";
    css += "::-webkit-scrollbar{width:" + bar + ";height:" + bar + ";background:" + trough + "}";
    css += "::-webkit-scrollbar-thumb{background:#858585;border:3px solid " + trough +
           ";border-radius:" + Px(kScrollbarWidth / 2) + "}";
    css += "::-webkit-scrollbar-thumb:hover{background:#5E5E5E}";
    css += "::-webkit-scrollbar-corner{background:" + trough + "}";
    css += "@media print{body>div{display:none}body>svg{transform:" +
           Transform(layout.translateX - layout.left, layout.translateY - layout.top, layout) +
           "}}";
    return "<style>" + css + "</style>";
}

const std::string* CurrentPage(const __TabData& record) {
    const std::int32_t page = record.curPage < 1 ? 1 : record.curPage;
    auto it = record.svgPages.find(page);
    return it == record.svgPages.end() ? nullptr : &it->second;
}

// The value of a digit at the start of `s` (ASCII or full-width) and its length
// in bytes, or nullopt.
std::optional<std::pair<int, std::size_t>> Digit(std::string_view s) {
    if (!s.empty() && s[0] >= '0' && s[0] <= '9') return std::pair{s[0] - '0', std::size_t{1}};
    // U+FF10 to U+FF19 are EF BC 90 to EF BC 99 in UTF-8.
    if (s.size() >= 3 && s[0] == '\xEF' && s[1] == '\xBC' && s[2] >= '\x90' && s[2] <= '\x99')
        return std::pair{s[2] - '\x90', std::size_t{3}};
    return std::nullopt;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string_view TrimSpaces(std::string_view s) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view space : {" ", "\t", "\xE3\x80\x80"}) {  // and the ideographic space
            if (StartsWith(s, space)) s.remove_prefix(space.size()), trimmed = true;
            if (s.size() >= space.size() && s.substr(s.size() - space.size()) == space)
                s.remove_suffix(space.size()), trimmed = true;
        }
    }
    return s;
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<PageLayout> CurrentPageLayout(const __TabData& record, const ViewBox& view) {
    const std::string* page = CurrentPage(record);
    if (!page) return std::nullopt;
    const std::optional<PageBox> box = PageBoxOf(*page);
    if (!box) return std::nullopt;
    return LayOutPage(*box, record.zoomIndex, record.rotation, view);
}

void ApplyZoomStep(__TabData& record, int zoomIndex, const ViewBox& view) {
    record.zoomIndex = ClampZoomIndex(zoomIndex);
    const std::optional<PageLayout> layout = CurrentPageLayout(record, view);
    if (!layout) return;
    record.translateX = static_cast<std::int32_t>(std::lround(layout->translateX));
    record.translateY = static_cast<std::int32_t>(std::lround(layout->translateY));
    record.scale = static_cast<float>(layout->scale);
    record.scaleInt = static_cast<std::int32_t>(std::trunc(layout->scale));
}

std::string MakePageHtml(const std::string& page, const PageBox& box, const PageLayout& layout) {
    const std::size_t tag = SvgStartTag(page);
    if (tag == std::string::npos) return page;
    // The scrolled extent: nothing beyond the view on an axis where the page
    // fits. A box without area adds nothing to the extent: it is at least 1 px.
    const std::string extent = "<div style=\"width:" + Px(std::max(layout.documentWidth, 1.0)) +
                               ";height:" + Px(std::max(layout.documentHeight, 1.0)) + "\"></div>";
    // The first attributes of a tag win over repeated ones: these come first.
    const std::string svg =
        "<svg style=\"position:absolute;left:0;top:0;margin:0;width:" + Px(box.width) +
        ";height:" + Px(box.height) + ";transform-origin:0 0\" transform=\"" +
        Transform(layout.translateX, layout.translateY, layout) + "\"";
    std::string out;
    out.reserve(page.size() + 1024);
    out.append(page, 0, tag).append(PageStyle(layout)).append(extent).append(svg);
    out.append(page, tag + 4, std::string::npos);
    return out;
}

bool CurrentPageMissing(const __TabData& record) {
    const std::int32_t page = record.curPage < 1 ? 1 : record.curPage;
    return page <= record.pageCount && record.svgPages.find(page) == record.svgPages.end();
}

std::string WaitingPageHtml(std::int32_t page, const std::string& failure) {
    const std::string text = failure.empty() ? "正在读取第" + std::to_string(page) + "页…"
                                             : EscapeHtml(failure) + "<br>再次翻到此页可重试";
    return "<html><head><meta charset='utf-8'></head><body bgcolor='#A0A0A0' "
           "style='margin:0;font:16px sans-serif;color:#202020'><div id='waiting' "
           "style='margin-top:40vh;text-align:center'>" +
           text + "</div></body></html>";
}

std::string CurrentPageHtml(const __TabData& record, const ViewBox& view) {
    const std::string* page = CurrentPage(record);
    if (!page && CurrentPageMissing(record))
        return WaitingPageHtml(record.curPage < 1 ? 1 : record.curPage, record.pageError);
    if (!page) return {};
    const std::optional<PageBox> box = PageBoxOf(*page);
    if (!box) return *page;
    return MakePageHtml(*page, *box, LayOutPage(*box, record.zoomIndex, record.rotation, view));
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

std::optional<std::int32_t> TypedPage(const std::string& text, std::int32_t pageCount) {
    std::string_view s = TrimSpaces(text);
    const std::size_t slash = s.find('/');
    if (slash != std::string_view::npos) s = TrimSpaces(s.substr(0, slash));
    if (s.empty()) return std::nullopt;
    std::int64_t page = 0;
    while (!s.empty()) {
        const auto digit = Digit(s);
        if (!digit) return std::nullopt;
        page = page * 10 + digit->first;
        if (page > pageCount) return std::nullopt;
        s.remove_prefix(digit->second);
    }
    if (page < 1) return std::nullopt;
    return static_cast<std::int32_t>(page);
}
