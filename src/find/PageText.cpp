#include "find/PageText.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "support/XmlParse.h"

namespace findtext {
namespace {

// An affine map, as SVG writes it: matrix(a b c d e f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This map after `first`: a point goes through `first`, then this.
    Matrix After(const Matrix& first) const {
        return {a * first.a + c * first.b,     b * first.a + d * first.b,
                a * first.c + c * first.d,     b * first.c + d * first.d,
                a * first.e + c * first.f + e, b * first.e + d * first.f + f};
    }
    std::array<double, 2> Apply(double x, double y) const {
        return {a * x + c * y + e, b * x + d * y + f};
    }
    bool Upright() const { return b == 0 && c == 0 && a > 0 && d > 0; }
};

bool IsSeparator(char ch) {
    return ch == ' ' || ch == ',' || ch == '\t' || ch == '\n' || ch == '\r';
}

// The numbers of a list ("1 2.5,3e-1"); stops at the first that is not one.
std::vector<double> Numbers(std::string_view s) {
    std::vector<double> out;
    const char* p = s.data();
    const char* end = p + s.size();
    for (;;) {
        while (p < end && IsSeparator(*p)) ++p;
        if (p == end) break;
        if (*p == '+') ++p;
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc{} || !std::isfinite(v)) break;
        out.push_back(v);
        p = next;
    }
    return out;
}

// The transform attribute's map: matrix, translate, scale and rotate, in
// order; anything else ends the list there.
Matrix ParseTransform(std::string_view s) {
    Matrix m;
    while (true) {
        const std::size_t open = s.find('('), close = s.find(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            break;
        std::string_view name = s.substr(0, open);
        while (!name.empty() && IsSeparator(name.front())) name.remove_prefix(1);
        while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
        const std::vector<double> v = Numbers(s.substr(open + 1, close - open - 1));
        Matrix t;
        if (name == "matrix" && v.size() == 6) {
            t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && !v.empty()) {
            t.e = v[0];
            t.f = v.size() > 1 ? v[1] : 0;
        } else if (name == "scale" && !v.empty()) {
            t.a = v[0];
            t.d = v.size() > 1 ? v[1] : v[0];
        } else if (name == "rotate" && !v.empty()) {
            const double r = v[0] * std::numbers::pi / 180, cs = std::cos(r), sn = std::sin(r);
            t = {cs, sn, -sn, cs, 0, 0};
            if (v.size() == 3)
                t = Matrix{1, 0, 0, 1, v[1], v[2]}.After(t.After({1, 0, 0, 1, -v[1], -v[2]}));
        } else {
            break;
        }
        m = m.After(t);  // later entries apply first
        s.remove_prefix(close + 1);
    }
    return m;
}

std::string_view Attr(xmlNode* node, const char* name) {
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0 && a->children &&
            a->children->content)
            return reinterpret_cast<const char*>(a->children->content);
    return {};
}

bool Named(xmlNode* node, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Decodes one UTF-8 sequence at `p`; 0xFFFD for a broken one (one byte used).
char32_t Decode(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || end - p < extra) return 0xFFFD;
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

std::u32string Decode(std::string_view utf8) {
    std::u32string out;
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) out.push_back(Decode(p, end));
    return out;
}

bool Wide(char32_t c) {
    return c >= 0x1100;
}

// One text element: its characters and their boxes on the page, and where its
// line sits (the baseline of its first character, its height).
struct Run {
    std::u32string text;
    std::vector<Box> boxes;
    double baseline = 0, height = 0, left = 0, right = 0;
    bool upright = true;
};

Run ReadRun(xmlNode* text, const Matrix& ctm) {
    Run run;
    const std::vector<double> xs = Numbers(Attr(text, "x")), ys = Numbers(Attr(text, "y"));
    std::vector<double> size = Numbers(Attr(text, "font-size"));
    const double fs = !size.empty() && size[0] > 0 ? size[0] : 1;
    xmlChar* content = xmlNodeGetContent(text);
    const std::u32string chars =
        content ? Decode(reinterpret_cast<const char*>(content)) : std::u32string();
    xmlFree(content);
    double x = xs.empty() ? 0 : xs[0], y = ys.empty() ? 0 : ys[0];
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i < xs.size()) x = xs[i];
        if (i < ys.size()) y = ys[i];
        double advance = Wide(chars[i]) ? fs : 0.55 * fs;
        if (i + 1 < xs.size() && xs[i + 1] > x && xs[i + 1] - x < 3 * fs) advance = xs[i + 1] - x;
        const char32_t c = Normalise(chars[i]);
        if (c != 0) {
            // Ascent to descent, about 0.88 : 0.12 of the size for CJK faces.
            const auto p1 = ctm.Apply(x, y - 0.88 * fs), p2 = ctm.Apply(x + advance, y + 0.12 * fs);
            const auto p3 = ctm.Apply(x, y + 0.12 * fs), p4 = ctm.Apply(x + advance, y - 0.88 * fs);
            const double x1 = std::min({p1[0], p2[0], p3[0], p4[0]});
            const double y1 = std::min({p1[1], p2[1], p3[1], p4[1]});
            const double x2 = std::max({p1[0], p2[0], p3[0], p4[0]});
            const double y2 = std::max({p1[1], p2[1], p3[1], p4[1]});
            run.text.push_back(c);
            run.boxes.push_back({x1, y1, x2 - x1, y2 - y1});
        }
        x += advance;
    }
    if (!run.boxes.empty()) {
        run.upright = ctm.Upright();
        run.baseline = ctm.Apply(xs.empty() ? 0 : xs[0], ys.empty() ? 0 : ys[0])[1];
        run.height = fs * ctm.d;
        run.left = run.boxes.front().x;
        run.right = run.boxes.back().x + run.boxes.back().width;
    }
    return run;
}

// Elements whose content is not drawn where it stands.
bool Hidden(xmlNode* node) {
    for (const char* name : {"defs", "clipPath", "mask", "pattern", "symbol", "style", "script"})
        if (Named(node, name)) return true;
    return false;
}

void CollectRuns(xmlNode* node, const Matrix& parent, std::vector<Run>& runs, int depth) {
    if (depth > 256) return;  // nesting no page needs; the walk stays shallow
    for (xmlNode* n = node->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || Hidden(n)) continue;
        Matrix ctm = parent;
        if (std::string_view t = Attr(n, "transform"); !t.empty())
            ctm = parent.After(ParseTransform(t));
        if (Named(n, "text")) {
            Run run = ReadRun(n, ctm);
            if (!run.text.empty()) runs.push_back(std::move(run));
        } else {
            CollectRuns(n, ctm, runs, depth + 1);
        }
    }
}

// The SVG of a page document, from its first "<svg" to the end of its last
// "</svg>"; the "&yen" the page documents hold for "￥" turned back.
std::string SvgOf(std::string_view doc) {
    const std::size_t start = doc.find("<svg");
    const std::size_t end = doc.rfind("</svg>");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) return {};
    std::string svg(doc.substr(start, end + 6 - start));
    for (std::size_t at = svg.find("&yen"); at != std::string::npos; at = svg.find("&yen", at)) {
        const bool entity = at + 4 < svg.size() && svg[at + 4] == ';';
        svg.replace(at, entity ? 5 : 4, "\xEF\xBF\xA5");
    }
    return svg;
}

// Runs far apart on one line are different cells: no match spans them.
constexpr double kCellGap = 3;  // in heights of the text

std::vector<TextLine> JoinLines(std::vector<Run> runs) {
    std::vector<TextLine> lines;
    std::vector<Run> upright;
    for (Run& r : runs) {
        if (r.upright) {
            upright.push_back(std::move(r));
        } else {
            lines.push_back(
                {std::move(r.text), std::move(r.boxes)});  // turned text: a line of its own
        }
    }
    std::stable_sort(upright.begin(), upright.end(),
                     [](const Run& a, const Run& b) { return a.baseline < b.baseline; });
    std::vector<TextLine> rows;
    for (std::size_t i = 0; i < upright.size();) {
        // A line: runs whose baselines lie within a third of a height of its first.
        const double base = upright[i].baseline, tolerance = upright[i].height / 3;
        std::size_t j = i + 1;
        while (j < upright.size() && upright[j].baseline - base <= tolerance) ++j;
        std::stable_sort(upright.begin() + i, upright.begin() + j,
                         [](const Run& a, const Run& b) { return a.left < b.left; });
        TextLine line;
        for (std::size_t k = i; k < j; ++k) {
            const Run& r = upright[k];
            if (k > i && r.left - upright[k - 1].right > kCellGap * r.height) {
                rows.push_back(std::move(line));
                line = {};
            }
            line.text += r.text;
            line.boxes.insert(line.boxes.end(), r.boxes.begin(), r.boxes.end());
        }
        rows.push_back(std::move(line));
        i = j;
    }
    rows.insert(rows.end(), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
    return rows;
}

}  // namespace

Box Union(const Box& a, const Box& b) {
    const double x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
    const double x2 = std::max(a.x + a.width, b.x + b.width);
    const double y2 = std::max(a.y + a.height, b.y + b.height);
    return {x1, y1, x2 - x1, y2 - y1};
}

char32_t Normalise(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x3000) return 0;
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return c;
}

std::u32string NormaliseText(std::string_view utf8) {
    std::u32string out;
    for (char32_t c : Decode(utf8))
        if (const char32_t n = c == 0xFFFD ? 0 : Normalise(c)) out.push_back(n);
    return out;
}

std::vector<TextLine> ReadPageText(std::string_view pageDocument) {
    const std::string svg = SvgOf(pageDocument);
    if (svg.empty()) return {};
    const xmlparse::DocPtr doc = xmlparse::Parse(svg, {});
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return {};
    std::vector<Run> runs;
    CollectRuns(root, {}, runs, 0);
    return JoinLines(std::move(runs));
}

}  // namespace findtext
