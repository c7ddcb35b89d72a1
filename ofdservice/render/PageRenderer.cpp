#include "PageRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <queue>

namespace ofd {
namespace {

std::optional<double> NumAttr(xml::Node n, std::string_view name) {
    auto v = xml::Attr(n, name);
    if (!v) return std::nullopt;
    auto nums = ParseNumbers(*v, 1);
    if (nums.empty() || !std::isfinite(nums[0])) return std::nullopt;
    return nums[0];
}

// A numeric attribute made an integer, clamped to [lo, hi] first so that the
// conversion is defined whatever the file says; nullopt when missing or not a
// number.
std::optional<long> IntAttr(xml::Node n, std::string_view name, long lo, long hi) {
    auto v = NumAttr(n, name);
    if (!v) return std::nullopt;
    return static_cast<long>(std::clamp(*v, static_cast<double>(lo), static_cast<double>(hi)));
}

bool BoolAttr(xml::Node n, std::string_view name, bool dflt) {
    auto v = xml::Attr(n, name);
    if (!v) return dflt;
    if (*v == "true" || *v == "1") return true;
    if (*v == "false" || *v == "0") return false;
    return dflt;
}

// DeltaX/DeltaY: numbers, with "g N d" standing for N copies of d. At most
// `count` values are produced however large N claims to be.
std::vector<double> ParseDeltas(std::string_view s, std::size_t count) {
    std::vector<double> out;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() &&
               (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
    };
    auto number = [&](double& v) {
        skip();
        auto nums = ParseNumbers(s.substr(i), 1);
        if (nums.empty()) return false;
        v = nums[0];
        while (i < s.size() &&
               !(s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        return true;
    };
    while (out.size() < count) {
        skip();
        if (i >= s.size()) break;
        if (s[i] == 'g' || s[i] == 'G') {
            ++i;
            double n, d;
            if (!number(n) || !number(d)) break;
            for (double k = 0; k < n && out.size() < count; ++k) out.push_back(d);
        } else {
            double d;
            if (!number(d)) break;
            out.push_back(d);
        }
    }
    for (double& d : out)
        if (!std::isfinite(d)) d = 0;
    return out;
}

// Splits UTF-8 into code points with their bytes; bad bytes become U+FFFD.
void DecodeUtf8(const std::string& s, std::vector<std::pair<char32_t, std::string>>& out) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) ok = false;
            cp = cp << 6 | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back({0xFFFD, "\xEF\xBF\xBD"});
            ++i;
            continue;
        }
        out.push_back({cp, s.substr(i, len)});
        i += len;
    }
}

void TransformPath(PathData& p, const Matrix& m) {
    for (std::size_t i = 0; i + 1 < p.pts.size(); i += 2) {
        double x = p.pts[i], y = p.pts[i + 1];
        p.pts[i] = m.ApplyX(x, y), p.pts[i + 1] = m.ApplyY(x, y);
    }
}

bool Invert(const Matrix& m, Matrix& out) {
    const double det = m.Det();
    if (!std::isfinite(det) || std::fabs(det) < 1e-14) return false;
    out = {m.d / det,
           -m.b / det,
           -m.c / det,
           m.a / det,
           (m.c * m.f - m.d * m.e) / det,
           (m.b * m.e - m.a * m.f) / det};
    return true;
}

// The object's own space: its CTM inside its Boundary's origin. Returns false
// for an unusable CTM or Boundary.
bool ObjectMatrix(xml::Node obj, const Matrix& parent, Matrix& out, Matrix* boundarySpace) {
    Rect b;
    if (!ParseBox(xml::Attr(obj, "Boundary").value_or("0 0 0 0"), b)) b = {};
    Matrix ctm;
    if (auto s = xml::Attr(obj, "CTM"); s && !ParseMatrix(*s, ctm)) return false;
    Matrix bm = Matrix::Translate(b.x, b.y).Then(parent);
    out = ctm.Then(bm);
    if (boundarySpace) *boundarySpace = bm;
    return out.IsUsable() && bm.IsUsable();
}

int LayerRank(xml::Node layer) {
    auto t = xml::Attr(layer, "Type").value_or("Body");
    return t == "Background" ? 0 : t == "Foreground" ? 2 : t == "Custom" ? 3 : 1;
}

}  // namespace

xml::Node PageRenderer::FindRes(
    const std::map<std::string, xml::Node, std::less<>> ResourceTable::*table,
    std::string_view id) const {
    if (auto it = (m_pageRes.*table).find(id); it != (m_pageRes.*table).end()) return it->second;
    const auto& t = m_model.Res().*table;
    auto it = t.find(id);
    return it == t.end() ? nullptr : it->second;
}

bool PageRenderer::ParseColor(xml::Node color, Rgba& out, int depth) {
    if (!color || depth > 4) return false;
    std::string type = "RGB";
    int bits = 8;
    xml::Node cs = nullptr;
    if (auto id = xml::Attr(color, "ColorSpace")) {
        if ((cs = FindRes(&ResourceTable::colorSpaces, *id))) {
            type = std::string(xml::Attr(cs, "Type").value_or("RGB"));
            bits = static_cast<int>(IntAttr(cs, "BitsPerComponent", 0, 17).value_or(8));
            if (bits < 1 || bits > 16) bits = 8;
        }
    }
    std::vector<double> v;
    auto parseValue = [](std::string_view s) {
        // Some producers write components in hex ("#FF #00 #00").
        std::vector<double> vals;
        std::size_t i = 0;
        while (i < s.size() && vals.size() < 4) {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            std::size_t j = i;
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            std::string_view tok = s.substr(i, j - i);
            if (tok.empty()) break;
            if (tok[0] == '#')
                vals.push_back(static_cast<double>(
                    std::strtol(std::string(tok.substr(1)).c_str(), nullptr, 16)));
            else if (auto n = ParseNumbers(tok, 1); !n.empty())
                vals.push_back(n[0]);
            i = j;
        }
        return vals;
    };
    if (auto val = xml::Attr(color, "Value")) {
        v = parseValue(*val);
    } else if (auto idx = IntAttr(color, "Index", -1, INT_MAX); idx && cs) {
        if (xml::Node pal = xml::Child(cs, "Palette")) {
            long k = 0;
            for (xml::Node cv = xml::FirstElement(pal); cv; cv = xml::NextElement(cv))
                if (k++ == *idx) v = parseValue(xml::Text(cv));
        }
    } else {
        // Shadings: take the colour of their first segment.
        for (xml::Node sh = xml::FirstElement(color); sh; sh = xml::NextElement(sh)) {
            for (xml::Node seg = xml::FirstElement(sh); seg; seg = xml::NextElement(seg)) {
                xml::Node c = xml::Is(seg, "Color") ? seg : xml::Child(seg, "Color");
                if (c && ParseColor(c, out, depth + 1)) return true;
            }
        }
        out = {0, 0, 0, 1};
        return true;
    }
    double max = static_cast<double>((1 << bits) - 1);
    if (cs == nullptr) {
        type = v.size() == 1 ? "GRAY" : v.size() == 4 ? "CMYK" : "RGB";
    }
    auto comp = [&](std::size_t i) {
        return i < v.size() ? std::clamp(v[i] / max, 0.0, 1.0) : 0.0;
    };
    if (type == "GRAY") {
        out.r = out.g = out.b = comp(0);
    } else if (type == "CMYK") {
        double k = comp(3);
        out.r = (1 - comp(0)) * (1 - k), out.g = (1 - comp(1)) * (1 - k),
        out.b = (1 - comp(2)) * (1 - k);
    } else {
        out.r = comp(0), out.g = comp(1), out.b = comp(2);
    }
    out.a = std::clamp(NumAttr(color, "Alpha").value_or(255) / 255.0, 0.0, 1.0);
    return true;
}

std::optional<Gradient> PageRenderer::ParseShading(xml::Node color) {
    for (xml::Node sh = xml::FirstElement(color); sh; sh = xml::NextElement(sh)) {
        const bool radial = xml::Is(sh, "RadialShd");
        if (!radial && !xml::Is(sh, "AxialShd")) continue;
        Gradient g;
        g.radial = radial;
        auto start = ParseNumbers(xml::Attr(sh, "StartPoint").value_or(""), 2);
        auto end = ParseNumbers(xml::Attr(sh, "EndPoint").value_or(""), 2);
        if (start.size() < 2 || end.size() < 2) return std::nullopt;
        g.x0 = start[0], g.y0 = start[1], g.x1 = end[0], g.y1 = end[1];
        g.r0 = std::max(0.0, NumAttr(sh, "StartRadius").value_or(0));
        g.r1 = std::max(0.0, NumAttr(sh, "EndRadius").value_or(0));
        g.extend = NumAttr(sh, "Extend").value_or(0) != 0;
        std::vector<xml::Node> segs;
        for (xml::Node seg = xml::FirstElement(sh); seg && segs.size() < 256;
             seg = xml::NextElement(seg))
            if (xml::Is(seg, "Segment")) segs.push_back(seg);
        for (std::size_t i = 0; i < segs.size(); ++i) {
            Rgba c;
            if (!ParseColor(xml::Child(segs[i], "Color"), c)) continue;
            // Segments without Position are spread evenly.
            double dflt = segs.size() > 1 ? static_cast<double>(i) / (segs.size() - 1) : 0;
            double pos = std::clamp(NumAttr(segs[i], "Position").value_or(dflt), 0.0, 1.0);
            if (!g.stops.empty()) pos = std::max(pos, g.stops.back().first);
            g.stops.push_back({pos, c});
        }
        if (g.stops.empty()) return std::nullopt;
        for (double v : {g.x0, g.y0, g.x1, g.y1, g.r0, g.r1})
            if (!std::isfinite(v) || std::fabs(v) > 1e7) return std::nullopt;
        return g;
    }
    return std::nullopt;
}

void PageRenderer::ApplyAttributes(Style& st, xml::Node n) {
    if (auto w = NumAttr(n, "LineWidth"); w && *w >= 0 && *w < 1e4) st.line.width = *w;
    if (auto j = xml::Attr(n, "Join"))
        st.line.join = *j == "Round"   ? LineJoin::Round
                       : *j == "Bevel" ? LineJoin::Bevel
                                       : LineJoin::Miter;
    if (auto c = xml::Attr(n, "Cap"))
        st.line.cap = *c == "Round"    ? LineCap::Round
                      : *c == "Square" ? LineCap::Square
                                       : LineCap::Butt;
    if (auto m = NumAttr(n, "MiterLimit"); m && *m > 0 && *m < 1e4) st.line.miterLimit = *m;
    if (auto o = NumAttr(n, "DashOffset")) st.line.dashOffset = *o;
    if (auto d = xml::Attr(n, "DashPattern")) {
        st.line.dash = ParseNumbers(*d, 32);
        for (double& x : st.line.dash) x = std::fabs(std::isfinite(x) ? x : 0);
    }
    Rgba c;
    if (xml::Node fc = xml::Child(n, "FillColor"); fc && ParseColor(fc, c)) {
        st.fill = c;
        st.fillGradient = ParseShading(fc);
        st.fillPattern = xml::Child(fc, "Pattern");
    }
    if (xml::Node sc = xml::Child(n, "StrokeColor"); sc && ParseColor(sc, c)) st.stroke = c;
}

void PageRenderer::ApplyDrawParam(Style& st, std::string_view id, int depth) {
    xml::Node dp = FindRes(&ResourceTable::drawParams, id);
    if (!dp || depth > 16) return;  // unknown, or a Relative chain that loops
    if (auto rel = xml::Attr(dp, "Relative"); rel && *rel != id)
        ApplyDrawParam(st, *rel, depth + 1);
    ApplyAttributes(st, dp);
}

void PageRenderer::DrawPage(int index, const Matrix& base, const std::vector<SealStamp>& stamps,
                            int nesting) {
    const auto& pages = m_model.Pages();
    if (index < 0 || index >= static_cast<int>(pages.size())) return;
    m_pageIndex = index;
    m_pageBase = base;
    std::string why;
    xml::Node page = m_model.Part(pages[index].path, &why);
    if (!page) Report(true, "页面内容：" + why);
    m_pageRes = {};
    if (page) {
        for (xml::Node r = xml::FirstElement(page); r; r = xml::NextElement(r))
            if (xml::Is(r, "PageRes"))
                m_model.LoadResources(m_model.ResolveExisting(pages[index].path, xml::Text(r)),
                                      m_pageRes);
    }
    // Templates named by the page, background ones under the content.
    std::vector<std::pair<xml::Node, bool>> templates;  // (template page, foreground)
    if (page) {
        for (xml::Node t = xml::FirstElement(page); t; t = xml::NextElement(t)) {
            if (!xml::Is(t, "Template")) continue;
            const auto* tpl = m_model.Template(xml::Attr(t, "TemplateID").value_or(""));
            if (!tpl) continue;
            std::string z(xml::Attr(t, "ZOrder").value_or(tpl->zorder));
            xml::Node tp = m_model.Part(tpl->path, &why);
            if (!tp) {
                Report(true, "页面模板：" + why);
                continue;
            }
            templates.push_back({tp, z == "Foreground"});
            for (xml::Node r = xml::FirstElement(tp); r; r = xml::NextElement(r))
                if (xml::Is(r, "PageRes"))
                    m_model.LoadResources(m_model.ResolveExisting(tpl->path, xml::Text(r)),
                                          m_pageRes);
        }
    }
    for (auto& [tp, fg] : templates)
        if (!fg) DrawContent(tp, base);
    if (page) DrawContent(page, base);
    for (auto& [tp, fg] : templates)
        if (fg) DrawContent(tp, base);
    DrawAnnotations(pages[index].id, base);
    for (const auto& s : stamps)
        if (s.pageId == pages[index].id) DrawStamp(s, base, nesting);
    if (std::any_of(m_issues.begin(), m_issues.end(), [](const auto& i) { return i.pageFailed; }))
        DrawNotice(m_model.PageBox(index), base);
}

void PageRenderer::Report(bool pageFailed, std::string message) {
    // Objects left out are said a bounded number of times; a part that could
    // not be read always is (there are few).
    if (!pageFailed && m_issues.size() >= kMaxIssues) return;
    for (const auto& i : m_issues)
        if (i.message == message) return;
    m_issues.push_back({m_pageIndex, pageFailed, std::move(message)});
}

// A framed notice across the top of the page with the reasons, drawn over
// whatever could be drawn, so that nobody takes a failed page for empty.
void PageRenderer::DrawNotice(const Rect& box, const Matrix& base) {
    const FontEntry& font = m_model.Fonts().Default();
    const double size = std::clamp(box.w / 45, 2.5, 8.0), lead = size * 1.4;
    const double left = box.x + size, right = box.x + box.w - size;
    std::vector<std::string> texts{"本页内容无法读取，以下原因导致页面不完整："};
    for (const auto& i : m_issues)
        if (i.pageFailed) texts.push_back(i.message);
    std::vector<TextRun> lines;
    std::vector<std::pair<char32_t, std::string>> chars;
    for (const std::string& text : texts) {
        chars.clear();
        DecodeUtf8(text, chars);
        TextRun run;
        double x = left + size;
        for (auto& [cp, utf8] : chars) {
            const double advance = m_model.Fonts().Advance(font, cp) * size;
            if (x + advance > right - size && !run.glyphs.empty()) {
                lines.push_back(std::move(run));
                run = {};
                x = left + size;
            }
            run.glyphs.push_back({x, 0, cp, utf8, 0, false});
            x += advance;
        }
        lines.push_back(std::move(run));
    }
    PathData frame;
    frame.AddRect(left, box.y + size, right - left, lead * lines.size() + size);
    m_dev.FillPath(frame, base, FillRule::NonZero, {1, 0.94, 0.94, 1});
    StrokeStyle line;
    line.width = size / 10;
    m_dev.StrokePath(frame, base, line, {0.8, 0, 0, 1});
    TextPaint paint;
    paint.fillColor = {0.8, 0, 0, 1};
    double y = box.y + size + lead;
    for (TextRun& run : lines) {
        run.font = &font;
        run.size = size;
        for (auto& g : run.glyphs) g.y = y;
        m_dev.DrawText(run, base, paint);
        y += lead;
    }
}

void PageRenderer::DrawContent(xml::Node page, const Matrix& base) {
    xml::Node content = xml::Child(page, "Content");
    if (!content) return;
    std::vector<xml::Node> layers;
    for (xml::Node l = xml::FirstElement(content); l; l = xml::NextElement(l))
        if (xml::Is(l, "Layer")) layers.push_back(l);
    std::stable_sort(layers.begin(), layers.end(),
                     [](xml::Node a, xml::Node b) { return LayerRank(a) < LayerRank(b); });
    for (xml::Node layer : layers) {
        Style st;
        if (auto dp = xml::Attr(layer, "DrawParam")) ApplyDrawParam(st, *dp, 0);
        DrawBlock(layer, base, st, 0);
    }
}

void PageRenderer::DrawBlock(xml::Node block, const Matrix& m, const Style& style, int depth) {
    if (depth > kMaxDepth) {
        Report(true, "页面内容嵌套超过" + std::to_string(kMaxDepth) + "层，更深的内容未绘制");
        return;
    }
    for (xml::Node o = xml::FirstElement(block); o; o = xml::NextElement(o))
        DrawObject(o, m, style, depth);
}

void PageRenderer::DrawObject(xml::Node obj, const Matrix& parent, const Style& inherited,
                              int depth) {
    if (--m_budget < 0) return;
    m_work.ChargeDrawWork(1);
    std::string_view kind = xml::LocalName(obj);
    if (kind == "PageBlock") {
        DrawBlock(obj, parent, inherited, depth + 1);
        return;
    }
    if (kind != "TextObject" && kind != "PathObject" && kind != "ImageObject" &&
        kind != "CompositeObject")
        return;
    if (!BoolAttr(obj, "Visible", true)) return;
    Matrix m, boundarySpace;
    if (!ObjectMatrix(obj, parent, m, &boundarySpace)) return;
    Style st = inherited;
    if (auto dp = xml::Attr(obj, "DrawParam")) ApplyDrawParam(st, *dp, 0);
    ApplyAttributes(st, obj);
    double alpha = std::clamp(NumAttr(obj, "Alpha").value_or(255) / 255.0, 0.0, 1.0);
    if (alpha <= 0) return;

    int clips = PushClips(obj, boundarySpace);
    if (kind == "PathObject") {
        DrawPath(obj, m, st, alpha, depth);
    } else if (kind == "TextObject") {
        DrawTextObject(obj, m, st, alpha);
    } else if (kind == "ImageObject") {
        DrawImageObject(obj, m, alpha);
    } else if (kind == "CompositeObject") {
        xml::Node unit =
            FindRes(&ResourceTable::compositeUnits, xml::Attr(obj, "ResourceID").value_or(""));
        if (xml::Node content = unit ? xml::Child(unit, "Content") : nullptr; content) {
            m_work.ChargeDrawWork(kPlacementWork);
            bool group = alpha < 1;
            if (group) m_dev.BeginGroup(alpha);
            DrawBlock(content, m, st, depth + 1);
            if (group) m_dev.EndGroup();
        }
    }
    for (int i = 0; i < clips; ++i) m_dev.PopClip();
}

int PageRenderer::PushClips(xml::Node obj, const Matrix& boundarySpace) {
    xml::Node clips = xml::Child(obj, "Clips");
    if (!clips) return 0;
    // Clip areas are in the object's boundary space. With TransFlag="true"
    // (the 2016 revision; written on Clips, some producers put it on Clip or
    // Area) the object's CTM maps them there first, so "0 0 1 1" under an
    // image's CTM is the whole image.
    Matrix objectCtm;
    if (auto s = xml::Attr(obj, "CTM"); s && !ParseMatrix(*s, objectCtm)) objectCtm = {};
    const bool clipsTransformed = BoolAttr(clips, "TransFlag", false);
    int pushed = 0;
    for (xml::Node clip = xml::FirstElement(clips); clip; clip = xml::NextElement(clip)) {
        if (!xml::Is(clip, "Clip")) continue;
        const bool clipTransformed = BoolAttr(clip, "TransFlag", clipsTransformed);
        PathData area;  // union of the clip's areas, in the object's boundary space
        for (xml::Node a = xml::FirstElement(clip); a; a = xml::NextElement(a)) {
            if (!xml::Is(a, "Area")) continue;
            Matrix actm;
            if (auto s = xml::Attr(a, "CTM"); s && !ParseMatrix(*s, actm)) continue;
            if (BoolAttr(a, "TransFlag", clipTransformed)) actm = actm.Then(objectCtm);
            for (xml::Node shape = xml::FirstElement(a); shape; shape = xml::NextElement(shape)) {
                Matrix sm;
                if (!ObjectMatrix(shape, actm, sm, nullptr)) continue;
                PathData p;
                if (xml::Is(shape, "Path")) {
                    xml::Node ad = xml::Child(shape, "AbbreviatedData");
                    if (!ad) continue;
                    std::string d = xml::Text(ad);
                    if (!ChargeData(d.size())) continue;
                    p = ParseAbbreviatedData(d.data(), d.size());
                    m_work.ChargeDrawWork(static_cast<std::int64_t>(p.pts.size() / 2));
                } else {
                    // A text clip: its boundary box stands in for the glyphs.
                    Rect b;
                    if (!ParseBox(xml::Attr(shape, "Boundary").value_or(""), b)) continue;
                    p.AddRect(0, 0, b.w, b.h);
                    sm = Matrix::Translate(b.x, b.y).Then(actm);
                }
                TransformPath(p, sm);
                area.Append(p);
            }
        }
        if (area.Empty()) continue;
        m_dev.PushClip(area, boundarySpace, FillRule::NonZero);
        ++pushed;
    }
    return pushed;
}

bool PageRenderer::ChargeData(std::size_t bytes) {
    if (m_dataLeft < 0) return false;
    m_dataLeft -= static_cast<long long>(std::min<std::size_t>(bytes, kDataBudget + 1));
    return m_dataLeft >= 0;
}

void PageRenderer::DrawPath(xml::Node obj, const Matrix& m, const Style& st, double alpha,
                            int depth) {
    xml::Node ad = xml::Child(obj, "AbbreviatedData");
    if (!ad) return;
    std::string d = xml::Text(ad);
    if (!ChargeData(d.size())) return;
    PathData path = ParseAbbreviatedData(d.data(), d.size());
    if (path.Empty()) return;
    m_work.ChargeDrawWork(static_cast<std::int64_t>(path.pts.size() / 2));
    FillRule rule = xml::Attr(obj, "Rule").value_or("NonZero") == "Even-Odd" ? FillRule::EvenOdd
                                                                             : FillRule::NonZero;
    if (BoolAttr(obj, "Fill", false) && st.fillPattern) {
        FillPattern(path, m, rule, st.fillPattern, alpha, depth);
    } else if (BoolAttr(obj, "Fill", false) && st.fillGradient) {
        m_dev.FillPathGradient(path, m, rule, *st.fillGradient, alpha);
    } else if (BoolAttr(obj, "Fill", false) && st.fill) {
        Rgba c = *st.fill;
        c.a *= alpha;
        m_dev.FillPath(path, m, rule, c);
    }
    if (BoolAttr(obj, "Stroke", true)) {
        Rgba c = st.stroke.value_or(Rgba{0, 0, 0, 1});
        c.a *= alpha;
        StrokeStyle line = st.line;
        // A dash pattern with a tiny period over a long path would take
        // unbounded time to draw: such paths are drawn solid.
        double period = 0;
        for (double x : line.dash) period += x;
        if (!line.dash.empty() && (period <= 1e-3 || PolygonLength(path) / period > 100000))
            line.dash.clear();
        m_dev.StrokePath(path, m, line, c);
    }
}

// Tiles the pattern's cell over the path, clipped to it. The cells are drawn
// as page objects, so the page's budgets bound them too.
void PageRenderer::FillPattern(const PathData& path, const Matrix& m, FillRule rule,
                               xml::Node pattern, double alpha, int depth) {
    xml::Node cell = xml::Child(pattern, "CellContent");
    const double w = NumAttr(pattern, "Width").value_or(0),
                 h = NumAttr(pattern, "Height").value_or(0);
    const double xStep = NumAttr(pattern, "XStep").value_or(w);
    const double yStep = NumAttr(pattern, "YStep").value_or(h);
    if (!cell || !(w > 0 && h > 0 && xStep > 0 && yStep > 0)) return;
    Matrix ctm;
    if (auto s = xml::Attr(pattern, "CTM"); s && !ParseMatrix(*s, ctm)) return;
    const bool toPage = xml::Attr(pattern, "RelativeTo").value_or("Object") == "Page";
    const Matrix space = ctm.Then(toPage ? m_pageBase : m);
    Matrix inverse;
    if (!space.IsUsable() || !Invert(space, inverse)) return;
    // The path's extent in pattern space decides which cells can show.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    const Matrix toCells = m.Then(inverse);
    for (std::size_t i = 0; i + 1 < path.pts.size(); i += 2) {
        const double x = toCells.ApplyX(path.pts[i], path.pts[i + 1]);
        const double y = toCells.ApplyY(path.pts[i], path.pts[i + 1]);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Cell numbers beyond a long's range cannot be drawn (nor seen).
    for (double v : {x0 / xStep, x1 / xStep, y0 / yStep, y1 / yStep, w / xStep, h / yStep})
        if (!(std::fabs(v) < 1e9)) return;
    const double cols = std::floor(x1 / xStep) - std::floor((x0 - w) / xStep) + 1;
    const double rows = std::floor(y1 / yStep) - std::floor((y0 - h) / yStep) + 1;
    if (!(cols > 0 && rows > 0)) return;
    if (cols * rows > kMaxPatternCells) Report(false, "图案填充所需的图元过多，只绘制了一部分");
    const long i0 = static_cast<long>(std::floor((x0 - w) / xStep));
    const long j0 = static_cast<long>(std::floor((y0 - h) / yStep));
    const long nx = static_cast<long>(std::min(cols, static_cast<double>(kMaxPatternCells)));
    const long ny = static_cast<long>(std::min(rows, static_cast<double>(kMaxPatternCells / nx)));
    const std::string_view reflect = xml::Attr(pattern, "ReflectMethod").value_or("Normal");
    const bool mirrorRows = reflect == "Row" || reflect == "RowAndColumn";
    const bool mirrorColumns = reflect == "Column" || reflect == "RowAndColumn";
    m_dev.PushClip(path, m, rule);
    if (alpha < 1) m_dev.BeginGroup(alpha);
    for (long j = j0; j < j0 + ny; ++j) {
        for (long i = i0; i < i0 + nx; ++i) {
            // Every other cell of a row (column) mirrored, when asked.
            Matrix cellMatrix;
            if (mirrorRows && (i & 1)) cellMatrix = Matrix{-1, 0, 0, 1, w, 0};
            if (mirrorColumns && (j & 1)) cellMatrix = cellMatrix.Then({1, 0, 0, -1, 0, h});
            cellMatrix = cellMatrix.Then(Matrix::Translate(i * xStep, j * yStep)).Then(space);
            DrawBlock(cell, cellMatrix, Style{}, depth + 1);
        }
    }
    if (alpha < 1) m_dev.EndGroup();
    m_dev.PopClip();
}

void PageRenderer::DrawTextObject(xml::Node obj, const Matrix& m, const Style& st, double alpha) {
    FontCache& fonts = m_model.Fonts();
    const FontEntry* font = fonts.Find(xml::Attr(obj, "Font").value_or(""));
    if (!font) font = &fonts.Default();
    fonts.Prepare(*font);
    double size = NumAttr(obj, "Size").value_or(3.528);
    if (!(size > 0 && size < 10000)) return;
    double hscale = NumAttr(obj, "HScale").value_or(1);
    if (!(hscale > 0 && hscale < 100)) hscale = 1;

    const bool bold = font->bold || NumAttr(obj, "Weight").value_or(400) >= 600;
    const bool italic = font->italic || BoolAttr(obj, "Italic", false);
    int charRotation = static_cast<int>(IntAttr(obj, "CharDirection", 0, 360).value_or(0));
    if (charRotation != 90 && charRotation != 180 && charRotation != 270) charRotation = 0;

    TextPaint paint;
    paint.fill = BoolAttr(obj, "Fill", true);
    paint.fillColor = st.fill.value_or(Rgba{0, 0, 0, 1});
    paint.fillColor.a *= alpha;
    if (st.fillGradient) {
        paint.fillGradient = st.fillGradient;
        for (auto& stop : paint.fillGradient->stops) stop.second.a *= alpha;
    }
    paint.stroke = BoolAttr(obj, "Stroke", false);
    paint.strokeColor = st.stroke.value_or(Rgba{0, 0, 0, 1});
    paint.strokeColor.a *= alpha;
    paint.strokeStyle = st.line;
    paint.strokeStyle.dash.clear();
    if (!paint.fill && !paint.stroke) return;

    // Glyph indices from CGTransform only mean something in the embedded program.
    struct CgMap {
        std::size_t pos, count;
        std::vector<std::uint32_t> glyphs;
    };
    std::vector<CgMap> cgs;
    bool embedded = fonts.EmbeddedFace(*font) != nullptr;
    for (xml::Node c = xml::FirstElement(obj); embedded && c; c = xml::NextElement(c)) {
        if (!xml::Is(c, "CGTransform")) continue;
        CgMap cg;
        // Clamped so that pos + count cannot wrap.
        cg.pos = static_cast<std::size_t>(IntAttr(c, "CodePosition", 0, 1 << 30).value_or(0));
        cg.count = static_cast<std::size_t>(IntAttr(c, "CodeCount", 1, 1 << 30).value_or(1));
        if (xml::Node g = xml::Child(c, "Glyphs"))
            for (double v : ParseNumbers(xml::Text(g), 4096))
                cg.glyphs.push_back(v >= 0 && v < 1e6 ? static_cast<std::uint32_t>(v) : 0);
        if (!cg.glyphs.empty()) cgs.push_back(std::move(cg));
    }
    // The map for a character is the last one written that covers it. Characters
    // come in order, so one sweep over the maps sorted by position finds it:
    // `covering` holds the maps that have started, the last written on top, and
    // drops those that have ended when they come up.
    std::vector<std::size_t> byPos(cgs.size());
    for (std::size_t k = 0; k < byPos.size(); ++k) byPos[k] = k;
    std::stable_sort(byPos.begin(), byPos.end(),
                     [&](std::size_t a, std::size_t b) { return cgs[a].pos < cgs[b].pos; });
    std::priority_queue<std::size_t> covering;
    std::size_t started = 0;
    auto mapFor = [&](std::size_t at) -> const CgMap* {
        while (started < byPos.size() && cgs[byPos[started]].pos <= at)
            covering.push(byPos[started++]);
        while (!covering.empty() && cgs[covering.top()].pos + cgs[covering.top()].count <= at)
            covering.pop();
        return covering.empty() ? nullptr : &cgs[covering.top()];
    };

    std::vector<std::pair<char32_t, std::string>> chars;
    std::size_t charIndex = 0;
    double penX = 0, penY = 0;
    for (xml::Node tc = xml::FirstElement(obj); tc; tc = xml::NextElement(tc)) {
        if (!xml::Is(tc, "TextCode")) continue;
        chars.clear();
        std::string text = xml::Text(tc);
        DecodeUtf8(text, chars);
        if (!ChargeData(text.size() + chars.size() * kBytesPerChar)) return;
        m_work.ChargeDrawWork(static_cast<std::int64_t>(chars.size()));
        double x = NumAttr(tc, "X").value_or(penX), y = NumAttr(tc, "Y").value_or(penY);
        auto dx = ParseDeltas(xml::Attr(tc, "DeltaX").value_or(""), chars.size());
        auto dy = ParseDeltas(xml::Attr(tc, "DeltaY").value_or(""), chars.size());
        // DeltaY without DeltaX lays characters out in a column: x stays put.
        const bool verticalOnly = !dy.empty() && !xml::Attr(tc, "DeltaX");
        TextRun run;
        run.font = font;
        run.size = size;
        run.hscale = hscale;
        run.bold = bold;
        run.italic = italic;
        run.charRotation = charRotation;
        run.glyphs.reserve(chars.size());
        for (std::size_t i = 0; i < chars.size(); ++i, ++charIndex) {
            auto& [cp, utf8] = chars[i];
            GlyphPos g{x, y, cp, utf8, 0, false};
            const CgMap* cg = mapFor(charIndex);
            double advance = -1;
            if (cg) {
                std::size_t k = charIndex - cg->pos;
                if (cg->glyphs.size() == cg->count) {
                    g.gid = cg->glyphs[k], g.outline = true;
                    run.glyphs.push_back(g);
                    advance = fonts.GlyphAdvance(*font, g.gid) * size * hscale;
                } else if (k == 0) {
                    // Several characters to one glyph run (ligatures etc.): all
                    // glyphs go at the first character, the text with them.
                    double gx = x;
                    for (std::size_t j = 0; j < cg->glyphs.size(); ++j) {
                        GlyphPos gg{gx,  y, j == 0 ? cp : 0, j == 0 ? utf8 : "", cg->glyphs[j],
                                    true};
                        run.glyphs.push_back(gg);
                        gx += fonts.GlyphAdvance(*font, cg->glyphs[j]) * size * hscale;
                    }
                } else {
                    run.glyphs.push_back({x, y, cp, utf8, 0, true});  // text only, no glyph
                }
            } else {
                if (embedded && font->webFamily.empty()) {
                    g.gid = fonts.EmbeddedGlyph(*font, cp);
                    g.outline = g.gid != 0;
                }
                run.glyphs.push_back(g);
            }
            if (i < dx.size()) {
                x += dx[i];
            } else if (i + 1 < chars.size() && !verticalOnly) {
                x += advance >= 0 ? advance : fonts.Advance(*font, cp) * size * hscale;
            }
            if (i < dy.size()) y += dy[i];
        }
        penX = x, penY = y;
        if (!run.glyphs.empty()) m_dev.DrawText(run, m, paint);
    }
}

void PageRenderer::DrawImageObject(xml::Node obj, const Matrix& m, double alpha) {
    auto id = xml::Attr(obj, "ResourceID");
    if (!id) return;
    const auto& media = m_pageRes.media.count(*id) ? m_pageRes.media : m_model.Res().media;
    auto it = media.find(*id);
    if (it == media.end()) {
        Report(false, "图片资源 " + std::string(*id) + " 未定义");
        return;
    }
    const ImageResource* img = nullptr;
    if (auto maskId = xml::Attr(obj, "ImageMask")) {
        const auto& mm = m_pageRes.media.count(*maskId) ? m_pageRes.media : m_model.Res().media;
        if (auto mit = mm.find(*maskId); mit != mm.end())
            img = m_model.MaskedImage(it->second, mit->second);
    }
    if (!img) img = m_model.Image(it->second);
    if (!img) {
        Report(false, "缺少图片 /" + it->second);
        return;
    }
    if (std::string problem = img->Problem(); !problem.empty()) {
        Report(false, "图片 /" + it->second + " 未绘制：" + problem);
        return;
    }
    if (std::string warning = img->Warning(); !warning.empty())
        Report(false, "图片 /" + it->second + "：" + warning);
    m_work.ChargeDrawWork(kPlacementWork);
    m_dev.DrawImage(*img, m, alpha, Blend::kNormal);
}

void PageRenderer::DrawAnnotations(std::uint64_t pageId, const Matrix& base) {
    const auto* files = m_model.AnnotFiles(pageId);
    if (!files) return;
    for (const std::string& file : *files) {
        xml::Node pa = m_model.Part(file);
        if (!pa) continue;
        for (xml::Node an = xml::FirstElement(pa); an; an = xml::NextElement(an)) {
            if (!xml::Is(an, "Annot") || !BoolAttr(an, "Visible", true)) continue;
            for (xml::Node ap = xml::FirstElement(an); ap; ap = xml::NextElement(ap)) {
                if (!xml::Is(ap, "Appearance")) continue;
                Matrix m;
                if (!ObjectMatrix(ap, base, m, nullptr)) continue;
                DrawBlock(ap, m, Style{}, 1);
            }
        }
    }
}

}  // namespace ofd

namespace ofd {

void PageRenderer::DrawStamp(const SealStamp& s, const Matrix& base, int nesting) {
    for (double v : {s.x, s.y, s.w, s.h})
        if (!std::isfinite(v) || std::fabs(v) > DocModel::kMaxPageMm) return;
    if (!(s.w > 0 && s.h > 0)) return;
    // A seal riding across the edge of several pages shows on each only the
    // strip its Clip names. A clip that makes no sense shows the whole seal.
    bool clipped = false;
    if (const auto& c = s.clip;
        c && c->w > 0 && c->h > 0 && c->w < DocModel::kMaxPageMm && c->h < DocModel::kMaxPageMm &&
        std::fabs(c->x) < DocModel::kMaxPageMm && std::fabs(c->y) < DocModel::kMaxPageMm) {
        PathData strip;
        strip.AddRect(s.x + c->x, s.y + c->y, c->w, c->h);
        m_dev.PushClip(strip, base, FillRule::NonZero);
        clipped = true;
    }
    try {
        DrawStampPicture(s, base, nesting);
    } catch (...) {
        if (clipped) m_dev.PopClip();
        throw;
    }
    if (clipped) m_dev.PopClip();
}

void PageRenderer::DrawStampPicture(const SealStamp& s, const Matrix& base, int nesting) {
    Matrix box = Matrix::Scale(s.w, s.h).Then(Matrix::Translate(s.x, s.y)).Then(base);
    if (!box.IsUsable()) return;
    if (!s.data) return;
    m_work.ChargeDrawWork(kPlacementWork);
    std::string format = s.format;
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (format != "ofd") {
        // A seal picture without transparency (a BMP or JPEG on white) is
        // laid on as a stamp's ink: what is printed under it stays visible.
        const ImageResource& picture = m_model.StampImage(s.data);
        m_dev.DrawImage(picture, box, 1, picture.Opaque() ? Blend::kMultiply : Blend::kNormal);
        return;
    }
    if (nesting > 0) return;  // a seal inside a seal's picture is not drawn
    DocModel* nested = m_model.StampDocument(s.data);
    if (!nested) return;  // not a readable OFD document: left out
    Rect pb = nested->PageBox(0);
    Matrix m = Matrix::Translate(-pb.x, -pb.y)
                   .Then(Matrix::Scale(s.w / pb.w, s.h / pb.h))
                   .Then(Matrix::Translate(s.x, s.y))
                   .Then(base);
    if (!m.IsUsable()) return;
    PathData rect;
    rect.AddRect(s.x, s.y, s.w, s.h);
    m_dev.PushClip(rect, base, FillRule::NonZero);
    try {
        PageRenderer(*nested, m_dev, m_work).DrawPage(0, m, {}, nesting + 1);
    } catch (const BudgetError&) {
        m_dev.PopClip();
        throw;
    } catch (const std::exception&) {
        // A seal document that cannot be drawn is left out.
    }
    m_dev.PopClip();
}

}  // namespace ofd
