#include "SvgDevice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <queue>

#include "Fonts.h"
#include "Images.h"
#include "support/Base64.h"
#include "support/Hex.h"
#include "support/XmlEscape.h"

namespace ofd {

void AppendNumber(std::string& out, double v, int decimals) {
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
    static constexpr std::int64_t kIntScale[] = {1, 10, 100, 1000, 10000};
    decimals = std::clamp(decimals, 0, 4);
    if (!std::isfinite(v)) v = 0;
    const double scaled = std::round(v * kScale[decimals]);
    // Below 2^52 the rounded value, divided back, prints exactly as its
    // integer digits would: write those, which costs a fraction of to_chars.
    if (std::fabs(scaled) < 4503599627370496.0) {
        std::int64_t n = static_cast<std::int64_t>(scaled);
        if (n < 0) {
            out += '-';
            n = -n;
        }
        std::int64_t whole = n / kIntScale[decimals], fraction = n % kIntScale[decimals];
        char buf[32];
        char* p = buf + sizeof buf;
        do {
            *--p = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        out.append(p, buf + sizeof buf);
        if (fraction == 0) return;
        int digits = decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out += '.';
        p = buf + sizeof buf;
        for (int i = 0; i < digits; ++i, fraction /= 10)
            *--p = static_cast<char>('0' + fraction % 10);
        out.append(p, buf + sizeof buf);
        return;
    }
    double r = scaled / kScale[decimals];
    if (r == 0) r = 0;  // no "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        out += '0';
        return;
    }
    char* p = end;
    if (decimals > 0) {
        while (p > buf && p[-1] == '0') --p;
        if (p > buf && p[-1] == '.') --p;
    }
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

// A map into glyph units, whose scale is a few thousandths: its scale and
// turn to six significant digits, its offset as any other.
void AppendGlyphSpace(std::string& out, const Matrix& m) {
    out += " transform=\"matrix(";
    for (double v : {m.a, m.b, m.c, m.d}) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::isfinite(v) ? v : 0,
                                       std::chars_format::general, 6);
        out.append(buf, ec == std::errc{} ? end : buf);
        out += ' ';
    }
    AppendNumber(out, m.e);
    out += ' ';
    AppendNumber(out, m.f);
    out += ")\"";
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

// Glyph outlines are stored in thousandths of an em: whole numbers keep a
// glyph's shape to a two-thousandth of its size, and a minus sign separates
// numbers as well as a space does.
constexpr double kGlyphUnits = 1000;

void AppendGlyphPath(std::string& out, const PathData& p) {
    // Relative commands (h and v for level and upright lines), each letter
    // written once for a row of its kind: the steps between points are
    // shorter than the points. Steps are taken between rounded points, so
    // rounding errors do not add up.
    double x = 0, y = 0, startX = 0, startY = 0;                      // in glyph units, rounded
    double exactX = 0, exactY = 0, exactStartX = 0, exactStartY = 0;  // in ems
    char last = 0;
    auto command = [&](char letter) {
        const bool written = letter != last || letter == 'm' || letter == 'z';
        if (written) out += letter;
        last = letter;
        return written;
    };
    auto number = [&](double v, bool first) {
        const std::size_t at = out.size();
        AppendNumber(out, v, 0);
        if (!first && out[at] != '-') out.insert(at, 1, ' ');
    };
    const auto& pts = p.pts;
    std::size_t k = 0;
    for (auto op : p.ops) {
        if (op == PathData::Close) {
            command('z');
            x = startX, y = startY;
            exactX = exactStartX, exactY = exactStartY;
            continue;
        }
        const int n = op == PathData::Cubic ? 6 : 2;
        const double endX = std::round(pts[k + n - 2] * kGlyphUnits);
        const double endY = std::round(pts[k + n - 1] * kGlyphUnits);
        // A cubic raised from a quadratic (TrueType outlines) goes back to
        // its one control point: the same curve in two fewer numbers.
        const double* c = &pts[k];
        const double qx = (3 * c[0] - exactX) / 2, qy = (3 * c[1] - exactY) / 2;
        if (op == PathData::Line && (endY == y || endX == x)) {
            const bool level = endY == y;
            number(level ? endX - x : endY - y, command(level ? 'h' : 'v'));
        } else if (op == PathData::Cubic && std::fabs((3 * c[2] - c[4]) / 2 - qx) < 1e-6 &&
                   std::fabs((3 * c[3] - c[5]) / 2 - qy) < 1e-6) {
            const bool first = command('q');
            number(std::round(qx * kGlyphUnits) - x, first);
            number(std::round(qy * kGlyphUnits) - y, false);
            number(endX - x, false);
            number(endY - y, false);
        } else {
            bool first = command(op == PathData::Move ? 'm' : op == PathData::Line ? 'l' : 'c');
            for (int i = 0; i < n; i += 2) {
                number(std::round(pts[k + i] * kGlyphUnits) - x, first);
                number(std::round(pts[k + i + 1] * kGlyphUnits) - y, false);
                first = false;
            }
        }
        x = endX, y = endY;
        exactX = pts[k + n - 2], exactY = pts[k + n - 1];
        k += n;
        if (op == PathData::Move)
            startX = x, startY = y, exactStartX = exactX, exactStartY = exactY;
    }
}

using Bounds = SvgDevice::Bounds;

// What `path` covers under `m`, widened by `pad` millimetres on every side.
Bounds PathBounds(const PathData& path, const Matrix& m, double pad) {
    Bounds b;
    for (std::size_t i = 0; i + 1 < path.pts.size(); i += 2)
        b.Add(m.ApplyX(path.pts[i], path.pts[i + 1]), m.ApplyY(path.pts[i], path.pts[i + 1]));
    if (!b.Empty()) b.x0 -= pad, b.y0 -= pad, b.x1 += pad, b.y1 += pad;
    return b;
}

// Edges are drawn with a pixel of soft margin: shapes that only touch count as overlapping.
constexpr double kEdgeMm = 0.2;

double StrokeReach(const StrokeStyle& s, const Matrix& m) {
    if (s.width <= 0) return 0.5 + kEdgeMm;  // a hairline, a pixel wide at any zoom
    return s.width * m.Expansion() * std::max(1.0, s.miterLimit) / 2 + kEdgeMm;
}

// Where the glyphs of `run` can paint: from above the ascent to below the
// descent and a little more than an advance past each glyph's origin.
Bounds TextBounds(const TextRun& run, const Matrix& ctm, double strokeReach) {
    const double em = run.size, wide = run.size * std::max(1.0, run.hscale);
    PathData boxes;
    for (const auto& g : run.glyphs) {
        if (run.charRotation)
            boxes.AddRect(g.x - 1.2 * wide, g.y - 1.2 * wide, 2.4 * wide, 2.4 * wide);
        else
            boxes.AddRect(g.x - 0.1 * wide, g.y - 1.1 * em, 1.2 * wide, 1.45 * em);
    }
    return PathBounds(boxes, ctm, strokeReach + kEdgeMm);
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

void SvgDevice::Bounds::Add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
}

void SvgDevice::Bounds::Add(const Bounds& b) {
    if (!b.Empty()) Add(b.x0, b.y0), Add(b.x1, b.y1);
}

bool SvgDevice::Bounds::Overlaps(const Bounds& b) const {
    return !Empty() && !b.Empty() && x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1;
}

void SvgDevice::Placed(std::size_t begin, const Bounds& painted) {
    if (m_depth == 0)
        m_pieces.push_back({begin, m_body.size(), painted});
    else
        m_groupPainted.Add(painted);
}

void SvgDevice::PlacedText(std::size_t begin, const Bounds& painted, const Piece& reading) {
    if (m_depth > 0) return m_groupPainted.Add(painted);
    Piece piece = reading;
    piece.begin = begin, piece.end = m_body.size();
    piece.painted = painted;
    piece.text = true;
    m_pieces.push_back(piece);
}

void SvgDevice::Open() {
    if (m_depth++ == 0) {
        m_groupBegin = m_body.size();
        m_groupPainted = {};
    }
}

void SvgDevice::Close() {
    if (m_depth > 0 && --m_depth == 0)
        m_pieces.push_back({m_groupBegin, m_body.size(), m_groupPainted});
}

void SvgDevice::FillPath(const PathData& path, const Matrix& ctm, FillRule rule, const Rgba& c) {
    const std::size_t begin = m_body.size();
    m_body += "<path";
    AppendMatrix(m_body, ctm);
    AppendColor(m_body, "fill", "fill-opacity", c);
    if (rule == FillRule::EvenOdd) m_body += " fill-rule=\"evenodd\"";
    m_body += " d=\"";
    AppendPathData(m_body, path);
    m_body += "\"/>\n";
    Placed(begin, PathBounds(path, ctm, kEdgeMm));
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
    const std::size_t begin = m_body.size();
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
    Placed(begin, PathBounds(path, ctm, kEdgeMm));
}

void SvgDevice::StrokePath(const PathData& path, const Matrix& ctm, const StrokeStyle& s,
                           const Rgba& c) {
    const std::size_t begin = m_body.size();
    m_body += "<path";
    AppendMatrix(m_body, ctm);
    m_body += " fill=\"none\"";
    AppendColor(m_body, "stroke", "stroke-opacity", c);
    AppendStrokeAttrs(m_body, s);
    m_body += " d=\"";
    AppendPathData(m_body, path);
    m_body += "\"/>\n";
    Placed(begin, PathBounds(path, ctm, StrokeReach(s, ctm)));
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
    auto [it, added] = m_glyphs.try_emplace({font.key, gid});
    if (!added) return it->second;
    FontCache& fc = *font.owner;
    const PathData* outline = fc.Outline(fc.EmbeddedFace(font), gid);
    if (!outline) return {};  // stays empty: asked again, still nothing
    it->second = m_prefix + "g" + std::to_string(m_glyphs.size());
    m_defs += "<path id=\"" + it->second + "\" d=\"";
    AppendGlyphPath(m_defs, *outline);
    m_defs += "\"/>\n";
    return it->second;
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

namespace {

// A glyph's <use>: from the glyph's units to the run's space.
Matrix GlyphUseMatrix(const TextRun& run, const GlyphPos& g) {
    return Matrix::Scale(1 / kGlyphUnits, 1 / kGlyphUnits).Then(GlyphMatrix(run, g, 0));
}

// Where a text element reads from (see SvgDevice::Piece).
void ReadingPlace(const TextRun& run, const Matrix& ctm, const Bounds& box, double& baseline,
                  double& height, double& left) {
    const GlyphPos& first = run.glyphs.front();
    const bool level = !run.charRotation && std::fabs(ctm.b) < 1e-9 && std::fabs(ctm.c) < 1e-9 &&
                       ctm.a > 0 && ctm.d > 0;
    if (level) {
        baseline = ctm.ApplyY(first.x, first.y);
        height = run.size * ctm.d;
        left = ctm.ApplyX(first.x, first.y);
    } else {
        baseline = box.y1, height = box.y1 - box.y0, left = box.x0;
    }
}

}  // namespace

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
    const Bounds painted =
        TextBounds(run, ctm, paint.stroke ? StrokeReach(paint.strokeStyle, ctm) : 0);
    // Outlined glyphs: <use> of shared glyph shapes (see GlyphUseMatrix).
    if (anyOutline && ramp) FillOutlinesWithRamp(run, ctm, *paint.fillGradient, painted);
    if (anyOutline && (!ramp || paint.stroke)) {
        const std::size_t begin = m_body.size();
        // A level run on one baseline is placed in its glyphs' units, each
        // glyph by its x alone; others (turned glyphs, shifted baselines)
        // glyph by glyph.
        bool oneLine = !run.charRotation;
        for (const auto& g : run.glyphs) oneLine = oneLine && g.y == run.glyphs.front().y;
        const double xUnit = run.size * run.hscale / kGlyphUnits;
        const Matrix space = oneLine ? Matrix::Scale(xUnit, run.size / kGlyphUnits)
                                           .Then(Matrix::Translate(0, run.glyphs.front().y))
                                           .Then(ctm)
                                     : ctm;
        m_body += "<g";
        if (oneLine)
            AppendGlyphSpace(m_body, space);
        else
            AppendMatrix(m_body, space);
        paintAttrs(m_body, run.size / kGlyphUnits, paint.fill && !ramp, {});
        // Positions to a hundredth of a millimetre or finer.
        int decimals = 0;
        for (double unit = xUnit; unit > 0.01 && decimals < 4; unit /= 10) ++decimals;
        m_body += ">";
        for (const auto& g : run.glyphs) {
            if (!g.outline || !g.gid) continue;
            std::string id = GlyphId(font, g.gid);
            if (id.empty()) continue;
            m_body += "<use href=\"#" + id + "\"";
            if (oneLine) {
                const std::size_t at = m_body.size();
                m_body += " x=\"";
                AppendNumber(m_body, g.x / xUnit, decimals);
                m_body += '"';
                if (m_body.compare(at, std::string::npos, " x=\"0\"") == 0) m_body.resize(at);
            } else {
                AppendGlyphSpace(m_body, GlyphUseMatrix(run, g));
            }
            m_body += "/>";
        }
        m_body += "</g>\n";
        Placed(begin, painted);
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
    const std::size_t begin = m_body.size();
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
        m_body += " fill-opacity=\"0\"";
    } else {
        paintAttrs(m_body, 1, paint.fill,
                   ramp ? DefineGradient(*paint.fillGradient, run.hscale) : "");
    }
    m_body += '>';
    m_body += chars;
    m_body += "</text>\n";
    m_hasText = true;
    Piece reading;
    ReadingPlace(run, ctm, painted, reading.baseline, reading.height, reading.left);
    PlacedText(begin, invisible ? Bounds{} : painted, reading);
    // Mixed runs draw some glyphs twice as text; acceptable for the rare
    // embedded fonts that miss characters.
}

void SvgDevice::FillOutlinesWithRamp(const TextRun& run, const Matrix& ctm, const Gradient& g,
                                     const Bounds& painted) {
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
        AppendGlyphSpace(clip, GlyphUseMatrix(run, glyph));
        clip += "/>";
        x0 = std::min(x0, glyph.x), x1 = std::max(x1, glyph.x);
        y0 = std::min(y0, glyph.y), y1 = std::max(y1, glyph.y);
    }
    if (x0 > x1) return;
    m_defs += clip + "</clipPath>\n";
    // Glyphs reach up to an em above the baseline and below it, and an em
    // (stretched by HScale) beyond their origin, whichever way they turn.
    const double reach = run.size * std::max(1.0, run.hscale) * 1.5;
    const std::size_t begin = m_body.size();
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
    Placed(begin, painted);
}

void SvgDevice::DrawImage(const ImageResource& image, const Matrix& ctm, double alpha,
                          Blend blend) {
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
    const std::size_t begin = m_body.size();
    m_body += "<use href=\"#" + id + "\"";
    AppendMatrix(m_body, ctm);
    if (alpha < 0.999) {
        m_body += " opacity=\"";
        AppendNumber(m_body, alpha);
        m_body += '"';
    }
    if (blend == Blend::kMultiply) m_body += " style=\"mix-blend-mode:multiply\"";
    m_body += "/>\n";
    PathData unit;
    unit.AddRect(0, 0, 1, 1);
    Placed(begin, PathBounds(unit, ctm, kEdgeMm));
}

void SvgDevice::PushClip(const PathData& path, const Matrix& ctm, FillRule rule) {
    std::string id = m_prefix + "-c" + std::to_string(m_nextId++);
    m_defs += "<clipPath id=\"" + id + "\"><path";
    AppendMatrix(m_defs, ctm);
    if (rule == FillRule::EvenOdd) m_defs += " clip-rule=\"evenodd\"";
    m_defs += " d=\"";
    AppendPathData(m_defs, path);
    m_defs += "\"/></clipPath>\n";
    Open();
    m_body += "<g clip-path=\"url(#" + id + ")\">\n";
}

void SvgDevice::PopClip() {
    m_body += "</g>\n";
    Close();
}

void SvgDevice::BeginGroup(double opacity) {
    Open();
    m_body += "<g opacity=\"";
    AppendNumber(m_body, opacity);
    m_body += "\">\n";
}

void SvgDevice::EndGroup() {
    m_body += "</g>\n";
    Close();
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
    // Every character has its own position: neither spaces collapsed (by XML
    // readers or browsers) nor characters merged into ligatures or kerned.
    if (m_hasText) {
        out += " xml:space=\"preserve\"";
        m_style += "text{white-space:pre;font-variant-ligatures:none;font-kerning:none}\n";
    }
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
    if (m_depth > 0) m_pieces.push_back({m_groupBegin, m_body.size(), {}});  // left open
    for (const Piece* piece : ReadingOrder())
        out.append(m_body, piece->begin, piece->end - piece->begin);
    out += "</svg>\n";
    return out;
}

std::vector<const SvgDevice::Piece*> SvgDevice::ReadingOrder() const {
    const std::size_t n = m_pieces.size();
    std::vector<const Piece*> out;
    out.reserve(n);
    std::vector<std::uint32_t> texts;
    for (std::size_t i = 0; i < n; ++i)
        if (m_pieces[i].text) texts.push_back(static_cast<std::uint32_t>(i));
    // Past this many overlap tests a page keeps the order it was drawn in.
    if (texts.size() < 2 || static_cast<double>(texts.size()) * n > 2e7) {
        for (const Piece& p : m_pieces) out.push_back(&p);
        return out;
    }
    // Reading rank: lines by baseline, a text joining the line of the first
    // text above it when their baselines are within half a height of each
    // other; within a line, left to right.
    std::stable_sort(texts.begin(), texts.end(), [&](std::uint32_t a, std::uint32_t b) {
        return m_pieces[a].baseline < m_pieces[b].baseline;
    });
    std::vector<std::pair<std::size_t, double>> key(n);  // (line, left)
    std::size_t line = 0;
    for (std::size_t k = 0, head = 0; k < texts.size(); ++k) {
        const Piece &first = m_pieces[texts[head]], &t = m_pieces[texts[k]];
        if (t.baseline - first.baseline > 0.5 * std::min(first.height, t.height)) ++line, head = k;
        key[texts[k]] = {line, t.left};
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    std::vector<std::uint32_t> rank(n);
    for (std::size_t k = 0; k < texts.size(); ++k) rank[texts[k]] = static_cast<std::uint32_t>(k);

    // What must stay in order: painted elements among themselves, and a text
    // and any element it overlaps.
    std::vector<std::vector<std::uint32_t>> after(n);
    std::vector<std::uint32_t> waiting(n, 0);
    auto order = [&](std::uint32_t a, std::uint32_t b) { after[a].push_back(b), ++waiting[b]; };
    for (std::uint32_t t : texts)
        for (std::uint32_t j = 0; j < n; ++j)
            if (j != t && m_pieces[t].painted.Overlaps(m_pieces[j].painted) &&
                (!m_pieces[j].text || j > t))
                j < t ? order(j, t) : order(t, j);
    std::vector<std::uint32_t> drawn;  // the painted elements, in order
    for (std::uint32_t i = 0; i < n; ++i)
        if (!m_pieces[i].text) {
            if (!drawn.empty()) order(drawn.back(), i);
            drawn.push_back(i);
        }
    // Painted elements go out as soon as they may, texts by their rank.
    auto later = [&](std::uint32_t a, std::uint32_t b) { return rank[a] > rank[b]; };
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(later)> ready(later);
    for (std::uint32_t t : texts)
        if (!waiting[t]) ready.push(t);
    auto emit = [&](std::uint32_t i) {
        out.push_back(&m_pieces[i]);
        for (std::uint32_t j : after[i])
            if (--waiting[j] == 0 && m_pieces[j].text) ready.push(j);
    };
    for (std::size_t next = 0; out.size() < n;) {
        if (next < drawn.size() && !waiting[drawn[next]]) {
            emit(drawn[next++]);
        } else if (!ready.empty()) {
            const std::uint32_t t = ready.top();
            ready.pop();
            emit(t);
        } else {
            break;  // cannot happen: every constraint points forward in drawing order
        }
    }
    if (out.size() < n) {
        out.clear();
        for (const Piece& p : m_pieces) out.push_back(&p);
    }
    return out;
}

}  // namespace ofd
