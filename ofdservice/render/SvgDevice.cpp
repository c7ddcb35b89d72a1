#include "SvgDevice.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Fonts.h"
#include "Images.h"
#include "support/Base64.h"
#include "support/Hex.h"
#include "support/XmlEscape.h"

namespace ofd {

void AppendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    double r = std::round(v * 10000) / 10000;
    if (r == 0) r = 0;  // no "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 4);
    if (ec != std::errc{}) {
        out += '0';
        return;
    }
    char* p = end;
    while (p > buf && p[-1] == '0') --p;
    if (p > buf && p[-1] == '.') --p;
    out.append(buf, p);
}

void AppendBase64(std::string& out, std::string_view in) {
    Base64EncodeAppend(out, in.data(), in.size());
}

namespace {

void AppendMatrix(std::string& out, const Matrix& m) {
    out += " transform=\"matrix(";
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        AppendNumber(out, v);
        out += ' ';
    }
    out.back() = ')';
    out += '"';
}

void AppendPathData(std::string& out, const PathData& p) {
    std::size_t k = 0;
    for (auto op : p.ops) {
        int n = 0;
        switch (op) {
            case PathData::Move:
                out += 'M', n = 2;
                break;
            case PathData::Line:
                out += 'L', n = 2;
                break;
            case PathData::Cubic:
                out += 'C', n = 6;
                break;
            case PathData::Close:
                out += 'Z';
                break;
        }
        for (int i = 0; i < n; ++i) {
            if (i) out += ' ';
            AppendNumber(out, p.pts[k++]);
        }
    }
}

void AppendColor(std::string& out, const char* attr, const char* opacityAttr, const Rgba& c) {
    out += ' ';
    out += attr;
    out += "=\"#";
    for (double v : {c.r, c.g, c.b}) {
        const char byte = static_cast<char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        AppendHex(out, {&byte, 1}, HexDigits::Lower);
    }
    out += '"';
    if (c.a < 0.999) {
        out += ' ';
        out += opacityAttr;
        out += "=\"";
        AppendNumber(out, c.a);
        out += '"';
    }
}

void AppendStrokeAttrs(std::string& out, const StrokeStyle& s) {
    if (s.width > 0) {
        out += " stroke-width=\"";
        AppendNumber(out, s.width);
        out += '"';
    } else {
        out += " stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"";  // thinnest line
    }
    if (s.cap == LineCap::Round) out += " stroke-linecap=\"round\"";
    if (s.cap == LineCap::Square) out += " stroke-linecap=\"square\"";
    if (s.join == LineJoin::Round) out += " stroke-linejoin=\"round\"";
    if (s.join == LineJoin::Bevel) out += " stroke-linejoin=\"bevel\"";
    if (s.join == LineJoin::Miter && std::fabs(s.miterLimit - 4) > 1e-9 && s.miterLimit >= 1) {
        out += " stroke-miterlimit=\"";
        AppendNumber(out, s.miterLimit);
        out += '"';
    }
    if (!s.dash.empty()) {
        out += " stroke-dasharray=\"";
        for (double d : s.dash) {
            AppendNumber(out, d);
            out += ' ';
        }
        out.back() = '"';
        if (s.dashOffset != 0) {
            out += " stroke-dashoffset=\"";
            AppendNumber(out, s.dashOffset);
            out += '"';
        }
    }
}

}  // namespace

void SvgDevice::FillPath(const PathData& path, const Matrix& ctm, FillRule rule, const Rgba& c) {
    m_body += "<path";
    AppendMatrix(m_body, ctm);
    AppendColor(m_body, "fill", "fill-opacity", c);
    if (rule == FillRule::EvenOdd) m_body += " fill-rule=\"evenodd\"";
    m_body += " d=\"";
    AppendPathData(m_body, path);
    m_body += "\"/>\n";
}

std::string SvgDevice::DefineGradient(const Gradient& g, double xScale) {
    std::string id = m_prefix + "-g" + std::to_string(m_nextId++);
    m_defs += g.radial ? "<radialGradient" : "<linearGradient";
    m_defs += " id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\"";
    auto attr = [&](const char* name, double v) {
        m_defs += ' ';
        m_defs += name;
        m_defs += "=\"";
        AppendNumber(m_defs, v);
        m_defs += '"';
    };
    if (xScale != 1) {
        m_defs += " gradientTransform=\"scale(";
        AppendNumber(m_defs, 1 / xScale);
        m_defs += " 1)\"";
    }
    if (g.radial) {
        attr("cx", g.x1), attr("cy", g.y1), attr("r", g.r1);
        attr("fx", g.x0), attr("fy", g.y0), attr("fr", g.r0);
    } else {
        attr("x1", g.x0), attr("y1", g.y0), attr("x2", g.x1), attr("y2", g.y1);
    }
    m_defs += '>';
    for (const auto& [pos, c] : g.stops) {
        m_defs += "<stop";
        attr("offset", pos);
        AppendColor(m_defs, "stop-color", "stop-opacity", c);
        m_defs += "/>";
    }
    m_defs += g.radial ? "</radialGradient>\n" : "</linearGradient>\n";
    return id;
}

void SvgDevice::FillPathGradient(const PathData& path, const Matrix& ctm, FillRule rule,
                                 const Gradient& g, double alpha) {
    const std::string id = DefineGradient(g, 1);
    m_body += "<path";
    AppendMatrix(m_body, ctm);
    m_body += " fill=\"url(#" + id + ")\"";
    if (alpha < 0.999) {
        m_body += " fill-opacity=\"";
        AppendNumber(m_body, alpha);
        m_body += '"';
    }
    if (rule == FillRule::EvenOdd) m_body += " fill-rule=\"evenodd\"";
    m_body += " d=\"";
    AppendPathData(m_body, path);
    m_body += "\"/>\n";
}

void SvgDevice::StrokePath(const PathData& path, const Matrix& ctm, const StrokeStyle& s,
                           const Rgba& c) {
    m_body += "<path";
    AppendMatrix(m_body, ctm);
    m_body += " fill=\"none\"";
    AppendColor(m_body, "stroke", "stroke-opacity", c);
    AppendStrokeAttrs(m_body, s);
    m_body += " d=\"";
    AppendPathData(m_body, path);
    m_body += "\"/>\n";
}

void SvgDevice::EnsureFontFace(const FontEntry& font) {
    if (font.webFamily.empty() || !m_defined.insert(font.webFamily).second) return;
    m_style += "@font-face{font-family:'";
    m_style += font.webFamily;
    m_style += "';src:url(data:";
    m_style += font.webMime;
    m_style += ";base64,";
    AppendBase64(m_style, font.embedded);
    m_style += ")}\n";
}

std::string SvgDevice::GlyphId(const FontEntry& font, std::uint32_t gid) {
    std::string id = font.key + "-g" + std::to_string(gid);
    if (m_defined.count(id)) return id;
    FontCache& fc = *font.owner;
    const PathData* outline = fc.Outline(fc.EmbeddedFace(font), gid);
    if (!outline) return {};
    m_defined.insert(id);
    m_defs += "<path id=\"" + id + "\" d=\"";
    AppendPathData(m_defs, *outline);
    m_defs += "\"/>\n";
    return id;
}

Matrix GlyphMatrix(const TextRun& run, const GlyphPos& g, double skew) {
    Matrix m{run.size * run.hscale, 0, skew, run.size, 0, 0};
    switch (run.charRotation) {
        case 90:
            m = m.Then({0, 1, -1, 0, 0, 0});
            break;
        case 180:
            m = m.Then({-1, 0, 0, -1, 0, 0});
            break;
        case 270:
            m = m.Then({0, -1, 1, 0, 0, 0});
            break;
        default:
            break;
    }
    return m.Then(Matrix::Translate(g.x, g.y));
}

void SvgDevice::DrawText(const TextRun& run, const Matrix& ctm, const TextPaint& paint) {
    const FontEntry& font = *run.font;
    // `scale`: how much the glyph space in use enlarges the stroke width;
    // `fill`: the fill is drawn here (a ramp is passed as its ID).
    auto paintAttrs = [&](std::string& out, double scale, bool fill, const std::string& ramp) {
        if (fill && !ramp.empty())
            out += " fill=\"url(#" + ramp + ")\"";
        else if (fill)
            AppendColor(out, "fill", "fill-opacity", paint.fillColor);
        else
            out += " fill=\"none\"";
        if (paint.stroke) {
            AppendColor(out, "stroke", "stroke-opacity", paint.strokeColor);
            StrokeStyle s = paint.strokeStyle;
            s.width /= scale;
            AppendStrokeAttrs(out, s);
        }
    };
    bool anyOutline = false, anyText = false;
    for (const auto& g : run.glyphs) (g.outline ? anyOutline : anyText) = true;

    const bool ramp = paint.fill && paint.fillGradient;
    // Outlined glyphs: <use> of shared glyph shapes (in ems) scaled to the run.
    if (anyOutline && ramp) FillOutlinesWithRamp(run, ctm, *paint.fillGradient);
    if (anyOutline && (!ramp || paint.stroke)) {
        m_body += "<g";
        AppendMatrix(m_body, ctm);
        paintAttrs(m_body, run.size, paint.fill && !ramp, {});
        m_body += ">";
        for (const auto& g : run.glyphs) {
            if (!g.outline || !g.gid) continue;
            std::string id = GlyphId(font, g.gid);
            if (id.empty()) continue;
            m_body += "<use href=\"#" + id + "\"";
            AppendMatrix(m_body, GlyphMatrix(run, g, 0));
            m_body += "/>";
        }
        m_body += "</g>\n";
    }
    // Characters: real text, so the reader can select and copy it. Text whose
    // shapes were drawn above stays as invisible text on top of them.
    bool invisible = !anyText;
    std::string chars;
    std::string xs, ys;
    bool sameY = true;
    for (const auto& g : run.glyphs) {
        if (g.text.empty()) continue;
        if (!xs.empty()) xs += ' ', ys += ' ';
        AppendNumber(xs, g.x / run.hscale);  // HScale squeezes the text's space, not its positions
        AppendNumber(ys, g.y);
        if (g.y != run.glyphs.front().y) sameY = false;
        AppendXmlEscaped(chars, g.text);
    }
    if (chars.empty()) return;
    // Invisible text needs no embedded program: the installed stand-in will do.
    if (!invisible && !font.webFamily.empty()) EnsureFontFace(font);
    m_body += "<text";
    AppendMatrix(m_body, run.hscale != 1 ? Matrix::Scale(run.hscale, 1).Then(ctm) : ctm);
    m_body += " x=\"" + xs + "\" y=\"";
    if (sameY)
        AppendNumber(m_body, run.glyphs.front().y);
    else
        m_body += ys;
    m_body += "\" font-size=\"";
    AppendNumber(m_body, run.size);
    m_body += "\" font-family=\"";
    AppendXmlEscaped(m_body, invisible ? font.cssFallback : font.cssFamily, XmlPlace::Attribute);
    m_body += '"';
    if (run.bold) m_body += " font-weight=\"bold\"";
    if (run.italic) m_body += " font-style=\"italic\"";
    if (run.charRotation) m_body += " rotate=\"" + std::to_string(run.charRotation) + "\"";
    if (invisible) {
        m_body += " fill=\"#000\" fill-opacity=\"0\"";
    } else {
        paintAttrs(m_body, 1, paint.fill,
                   ramp ? DefineGradient(*paint.fillGradient, run.hscale) : "");
    }
    // Every character has its own position: the browser must neither collapse
    // spaces nor merge characters into ligatures or kern them.
    m_body +=
        " xml:space=\"preserve\" "
        "style=\"white-space:pre;font-variant-ligatures:none;font-kerning:none\">";
    m_body += chars;
    m_body += "</text>\n";
    // Mixed runs draw some glyphs twice as text; acceptable for the rare
    // embedded fonts that miss characters.
}

void SvgDevice::FillOutlinesWithRamp(const TextRun& run, const Matrix& ctm, const Gradient& g) {
    // A fill inherited through <use> would lie in each glyph's em space: the
    // ramp fills a box around the run instead, clipped to the glyphs.
    const std::string clipId = m_prefix + "-c" + std::to_string(m_nextId++);
    std::string clip = "<clipPath id=\"" + clipId + "\">";
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& glyph : run.glyphs) {
        if (!glyph.outline || !glyph.gid) continue;
        std::string id = GlyphId(*run.font, glyph.gid);
        if (id.empty()) continue;
        clip += "<use href=\"#" + id + "\"";
        AppendMatrix(clip, GlyphMatrix(run, glyph, 0));
        clip += "/>";
        x0 = std::min(x0, glyph.x), x1 = std::max(x1, glyph.x);
        y0 = std::min(y0, glyph.y), y1 = std::max(y1, glyph.y);
    }
    if (x0 > x1) return;
    m_defs += clip + "</clipPath>\n";
    // Glyphs reach up to an em above the baseline and below it, and an em
    // (stretched by HScale) beyond their origin, whichever way they turn.
    const double reach = run.size * std::max(1.0, run.hscale) * 1.5;
    m_body += "<g";
    AppendMatrix(m_body, ctm);
    m_body += " clip-path=\"url(#" + clipId + ")\"><rect";
    for (auto [name, v] : {std::pair{"x", x0 - reach},
                           {"y", y0 - reach},
                           {"width", x1 - x0 + 2 * reach},
                           {"height", y1 - y0 + 2 * reach}}) {
        m_body += ' ';
        m_body += name;
        m_body += "=\"";
        AppendNumber(m_body, v);
        m_body += '"';
    }
    m_body += " fill=\"url(#" + DefineGradient(g, 1) + ")\"/></g>\n";
}

void SvgDevice::DrawImage(const ImageResource& image, const Matrix& ctm, double alpha) {
    std::string_view mime, data;
    const std::string& id = image.Key();
    if (!m_defined.count(id)) {
        if (!image.WebData(mime, data)) return;
        m_defined.insert(id);
        m_defs += "<image id=\"" + id + "\" width=\"1\" height=\"1\" preserveAspectRatio=\"none\"";
        // A code blown up from a few pixels a module must keep sharp edges to scan.
        if (image.Bilevel()) m_defs += " style=\"image-rendering:pixelated\"";
        m_defs += " href=\"data:";
        m_defs += mime;
        m_defs += ";base64,";
        AppendBase64(m_defs, data);
        m_defs += "\"/>\n";
    }
    m_body += "<use href=\"#" + id + "\"";
    AppendMatrix(m_body, ctm);
    if (alpha < 0.999) {
        m_body += " opacity=\"";
        AppendNumber(m_body, alpha);
        m_body += '"';
    }
    m_body += "/>\n";
}

void SvgDevice::PushClip(const PathData& path, const Matrix& ctm, FillRule rule) {
    std::string id = m_prefix + "-c" + std::to_string(m_nextId++);
    m_defs += "<clipPath id=\"" + id + "\"><path";
    AppendMatrix(m_defs, ctm);
    if (rule == FillRule::EvenOdd) m_defs += " clip-rule=\"evenodd\"";
    m_defs += " d=\"";
    AppendPathData(m_defs, path);
    m_defs += "\"/></clipPath>\n";
    m_body += "<g clip-path=\"url(#" + id + ")\">\n";
}

void SvgDevice::PopClip() {
    m_body += "</g>\n";
}

void SvgDevice::BeginGroup(double opacity) {
    m_body += "<g opacity=\"";
    AppendNumber(m_body, opacity);
    m_body += "\">\n";
}

void SvgDevice::EndGroup() {
    m_body += "</g>\n";
}

std::string SvgDevice::Finish(const Rect& box) {
    std::string out;
    out.reserve(m_body.size() + m_defs.size() + m_style.size() + 512);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendNumber(out, box.w / 25.4 * 96);
    out += "\" height=\"";
    AppendNumber(out, box.h / 25.4 * 96);
    out += "\" viewBox=\"";
    for (double v : {box.x, box.y, box.w, box.h}) {
        AppendNumber(out, v);
        out += ' ';
    }
    out.back() = '"';
    out += ">\n";
    if (!m_style.empty() || !m_defs.empty()) {
        out += "<defs>\n";
        if (!m_style.empty()) out += "<style>\n" + m_style + "</style>\n";
        out += m_defs;
        out += "</defs>\n";
    }
    out += "<rect x=\"";
    AppendNumber(out, box.x);
    out += "\" y=\"";
    AppendNumber(out, box.y);
    out += "\" width=\"";
    AppendNumber(out, box.w);
    out += "\" height=\"";
    AppendNumber(out, box.h);
    out += "\" fill=\"#fff\"/>\n";
    out += m_body;
    out += "</svg>\n";
    return out;
}

}  // namespace ofd
