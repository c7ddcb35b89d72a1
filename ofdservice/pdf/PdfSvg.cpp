#include "PdfSvg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "OfdRender.h"
#include "SvgDevice.h"
#include "support/XmlEscape.h"

namespace ofd::pdf {
namespace {

// A character XML cannot carry, or that draws nothing worth selecting:
// control characters and the two non-characters U+FFFE and U+FFFF. Such a
// character ends the run it is in.
bool IsUnwritable(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8.front());
    if (lead < 0x20 || lead == 0x7F) return true;
    return utf8 == "\xEF\xBF\xBE" || utf8 == "\xEF\xBF\xBF";
}

// Whether `c` continues the line that `prev` is on: about the same height,
// its middle at the same level, and not back to the left.
bool SameLine(const CharBox& prev, const CharBox& c) {
    const double h = prev.y2 - prev.y1, ch = c.y2 - c.y1;
    if (std::fabs(ch - h) > 0.3 * std::max(h, ch)) return false;
    if (std::fabs((c.y1 + c.y2) - (prev.y1 + prev.y2)) / 2 > 0.5 * h) return false;
    return c.x1 >= prev.x1 - 0.1 * h;
}

// Appends one run: the text's baseline and size follow from the first box
// (the boxes span ascent to descent, roughly 0.8 : 0.2 of their height).
void AppendRun(std::string& out, const std::vector<CharBox>& chars, std::size_t from,
               std::size_t to) {
    const CharBox& first = chars[from];
    const double h = first.y2 - first.y1;
    bool visible = false;
    for (std::size_t i = from; i < to; ++i) visible = visible || chars[i].utf8 != " ";
    if (!visible || !(h > 0)) return;
    out += "<text x=\"";
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        AppendNumber(out, chars[i].x1);
    }
    out += "\" y=\"";
    AppendNumber(out, first.y1 + 0.8 * h);
    out += "\" font-size=\"";
    AppendNumber(out, h / 1.3);
    out += "\">";
    for (std::size_t i = from; i < to; ++i) AppendXmlEscaped(out, chars[i].utf8);
    out += "</text>\n";
}

}  // namespace

std::string TextLayerSvg(const std::vector<CharBox>& chars) {
    std::string runs;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= chars.size(); ++i) {
        const bool end = i == chars.size() || IsUnwritable(chars[i].utf8) ||
                         (i > start && !SameLine(chars[i - 1], chars[i]));
        if (!end) continue;
        if (i > start) AppendRun(runs, chars, start, i);
        start = i < chars.size() && IsUnwritable(chars[i].utf8) ? i + 1 : i;
    }
    if (runs.empty()) return {};
    // Transparent, yet selectable and found by the browser's search; spaces
    // are kept so that each character meets its own x.
    return "<g fill-opacity=\"0\" font-family=\"sans-serif\" xml:space=\"preserve\">\n" + runs +
           "</g>\n";
}

std::string RenumberIds(std::string_view body, std::string_view prefix) {
    static constexpr std::array<std::string_view, 3> kMarks = {"id=\"", "href=\"#", "url(#"};
    std::string out;
    out.reserve(body.size() + body.size() / 64);
    std::map<std::string_view, int> numbers;
    std::array<std::size_t, kMarks.size()> next{};
    for (std::size_t k = 0; k < kMarks.size(); ++k) next[k] = body.find(kMarks[k]);
    std::size_t from = 0;
    while (true) {
        auto earliest = std::min_element(next.begin(), next.end());
        if (*earliest == std::string_view::npos) break;
        const std::size_t k = static_cast<std::size_t>(earliest - next.begin());
        const std::size_t name = *earliest + kMarks[k].size();
        const std::size_t end = std::min(body.find_first_of("\")", name), body.size());
        const int number =
            numbers.emplace(body.substr(name, end - name), static_cast<int>(numbers.size()))
                .first->second;
        out.append(body, from, name - from).append(prefix).append(std::to_string(number));
        from = end;
        next[k] = body.find(kMarks[k], end);
    }
    out.append(body, from);
    return out;
}

std::string ComposePageSvg(std::string_view cairoSvg, const Rect& boxMm, std::string_view idPrefix,
                           std::string_view textLayer) {
    const std::size_t root = cairoSvg.find("<svg");
    const std::size_t open = root == std::string_view::npos ? root : cairoSvg.find('>', root);
    const std::size_t close = cairoSvg.rfind("</svg>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw RenderError("页面SVG生成失败");
    const std::string body = RenumberIds(cairoSvg.substr(open + 1, close - open - 1), idPrefix);

    std::string out;
    out.reserve(body.size() + textLayer.size() + 512);
    out +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
    AppendNumber(out, boxMm.w / 25.4 * 96);
    out += "\" height=\"";
    AppendNumber(out, boxMm.h / 25.4 * 96);
    out += "\" viewBox=\"0 0 ";
    AppendNumber(out, boxMm.w);
    out += ' ';
    AppendNumber(out, boxMm.h);
    out += "\">\n<rect width=\"";
    AppendNumber(out, boxMm.w);
    out += "\" height=\"";
    AppendNumber(out, boxMm.h);
    // cairo draws in points; 25.4 / 72 millimetres each.
    out += "\" fill=\"#fff\"/>\n<g transform=\"scale(0.35277777778)\">";
    out += body;
    out += textLayer;
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace ofd::pdf
