// The drawing interface the page interpreter talks to.
//
// A page is interpreted once and handed to a Device as a sequence of calls,
// the way MuPDF's fz_device works: each call carries the full map from the
// object's own space to page space (millimetres), so a device keeps no
// transform state of its own. Clips and groups nest and are balanced by the
// interpreter: every PushClip has a PopClip, every BeginGroup an EndGroup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Geometry.h"

namespace ofd {

class FontEntry;
class ImageResource;

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

enum class FillRule { NonZero, EvenOdd };
// How a picture meets what lies under it: laid over it, or as ink on paper,
// each pixel multiplying what is under it (white leaves the page as it is).
enum class Blend { kNormal, kMultiply };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
    double width = 0.353;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 4.234;
    std::vector<double> dash;  // empty: solid
    double dashOffset = 0;
};

// One glyph of a text run, positioned in the run's space (the text object's
// space, millimetres). `outline` glyphs name a glyph index of the run's
// embedded font and are drawn as shapes; the others are characters drawn in
// the run's font (or a fallback) by their Unicode value.
struct GlyphPos {
    double x = 0, y = 0;
    char32_t cp = 0;
    std::string text;  // the UTF-8 the glyph stands for (for copying), may be empty
    std::uint32_t gid = 0;
    bool outline = false;
};

struct TextRun {
    const FontEntry* font = nullptr;
    double size = 3.528;  // em size in millimetres
    double hscale = 1;    // horizontal glyph scale
    bool bold = false;    // the object's Weight (or its font) asks for bold
    bool italic = false;
    int charRotation = 0;  // CharDirection: each glyph turned clockwise by 0, 90, 180 or 270
    std::vector<GlyphPos> glyphs;
};

// Map from a glyph's outline space (ems, y down) to the run's space: size,
// HScale, an optional slant (`skew`, for italic stand-ins) and CharDirection.
Matrix GlyphMatrix(const TextRun& run, const GlyphPos& g, double skew);

// A colour ramp between two points (axial) or two circles (radial), in the
// same space as the path it fills.
struct Gradient {
    bool radial = false;
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    std::vector<std::pair<double, Rgba>> stops;  // position 0..1, ascending
    bool extend = true;                          // colour continues beyond the ends
};

struct TextPaint {
    bool fill = true;
    Rgba fillColor;
    // When set, the glyphs are filled with this ramp (in the run's space,
    // its stops' alpha already multiplied by the object's) instead of fillColor.
    std::optional<Gradient> fillGradient;
    bool stroke = false;
    Rgba strokeColor;
    StrokeStyle strokeStyle;
};

class Device {
  public:
    virtual ~Device() = default;
    virtual void FillPath(const PathData& path, const Matrix& ctm, FillRule rule,
                          const Rgba& color) = 0;
    // Fills with a gradient; devices without gradients use its first stop.
    virtual void FillPathGradient(const PathData& path, const Matrix& ctm, FillRule rule,
                                  const Gradient& g, double alpha) {
        Rgba c = g.stops.empty() ? Rgba{} : g.stops.front().second;
        c.a *= alpha;
        FillPath(path, ctm, rule, c);
    }
    virtual void StrokePath(const PathData& path, const Matrix& ctm, const StrokeStyle& style,
                            const Rgba& color) = 0;
    virtual void DrawText(const TextRun& run, const Matrix& ctm, const TextPaint& paint) = 0;
    // Draws the image into the unit square (0,0)-(1,1) of `ctm`'s source
    // space, the image's top row at y = 0.
    virtual void DrawImage(const ImageResource& image, const Matrix& ctm, double alpha,
                           Blend blend) = 0;
    virtual void PushClip(const PathData& path, const Matrix& ctm, FillRule rule) = 0;
    virtual void PopClip() = 0;
    // Everything until EndGroup is composed, then laid on the page with `opacity`.
    virtual void BeginGroup(double opacity) = 0;
    virtual void EndGroup() = 0;
};

}  // namespace ofd
