// A Device that writes one page as an SVG document fragment for inline use in
// HTML: UTF-8, no XML declaration, exactly one <svg> element. Nested content
// becomes <g> with transforms, <clipPath>s and <use> of definitions.
//
// Glyph outlines are defined once per page in thousandths of an em and placed
// by a <use> per glyph inside one <g> per run. The selectable text elements
// come in reading order (lines top to bottom, left to right): a browser
// selects and copies in element order. Painted elements move only past
// elements they do not overlap, so the page looks as drawn.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Device.h"

namespace ofd {

class SvgDevice : public Device {
  public:
    // `idPrefix` keeps element IDs unique among the pages of one HTML page.
    explicit SvgDevice(std::string idPrefix) : m_prefix(std::move(idPrefix)) {}

    // The whole SVG for a page whose PhysicalBox is `box` (millimetres): the
    // outer element is sized in CSS pixels at 96 dpi with a viewBox in mm.
    std::string Finish(const Rect& box);

    void FillPath(const PathData& path, const Matrix& ctm, FillRule rule,
                  const Rgba& color) override;
    void FillPathGradient(const PathData& path, const Matrix& ctm, FillRule rule, const Gradient& g,
                          double alpha) override;
    void StrokePath(const PathData& path, const Matrix& ctm, const StrokeStyle& style,
                    const Rgba& color) override;
    void DrawText(const TextRun& run, const Matrix& ctm, const TextPaint& paint) override;
    void DrawImage(const ImageResource& image, const Matrix& ctm, double alpha,
                   Blend blend) override;
    void PushClip(const PathData& path, const Matrix& ctm, FillRule rule) override;
    void PopClip() override;
    void BeginGroup(double opacity) override;
    void EndGroup() override;

    // An area of the page (millimetres) that grows to hold what is painted.
    struct Bounds {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        void Add(double x, double y);
        void Add(const Bounds& b);
        bool Empty() const { return x0 > x1; }
        bool Overlaps(const Bounds& b) const;
    };

  private:
    // One element at the top level of the page's body: m_body[begin, end).
    struct Piece {
        std::size_t begin = 0, end = 0;
        Bounds painted;     // empty for what paints nothing (invisible text)
        bool text = false;  // selectable text, ordered by reading
        // Where a text element reads: its first baseline, its height and its
        // left edge on the page (for turned or slanted text, its box's).
        double baseline = 0, height = 0, left = 0;
    };
    // Ends the element written since `begin`: a piece at the top level, part
    // of the open clip or group below it.
    void Placed(std::size_t begin, const Bounds& painted);
    void PlacedText(std::size_t begin, const Bounds& painted, const Piece& reading);
    void Open();
    void Close();
    // m_body's pieces in the order they go out (see the class comment).
    std::vector<const Piece*> ReadingOrder() const;

    void EnsureFontFace(const FontEntry& font);
    std::string GlyphId(const FontEntry& font, std::uint32_t gid);
    // Writes the ramp into the definitions and returns its ID; `xScale`
    // stretches the space it is used in horizontally (HScale text).
    std::string DefineGradient(const Gradient& g, double xScale);
    void FillOutlinesWithRamp(const TextRun& run, const Matrix& ctm, const Gradient& g,
                              const Bounds& painted);

    std::string m_prefix;
    std::string m_body, m_defs, m_style;
    std::set<std::string> m_defined;  // fonts and images already in m_defs/m_style
    std::map<std::pair<std::string, std::uint32_t>, std::string> m_glyphs;  // defined glyphs' IDs
    int m_nextId = 0;
    std::vector<Piece> m_pieces;
    bool m_hasText = false;
    int m_depth = 0;               // clips and groups open
    std::size_t m_groupBegin = 0;  // where the outermost open one starts
    Bounds m_groupPainted;
};

// Appends `v` with at most `decimals` (0 to 4) decimals and no trailing zeros.
void AppendNumber(std::string& out, double v, int decimals = 4);
void AppendBase64(std::string& out, std::string_view bytes);

}  // namespace ofd
