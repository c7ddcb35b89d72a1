// A Device that writes one page as an SVG document fragment for inline use in
// HTML: UTF-8, no XML declaration, exactly one <svg> element. Nested content
// becomes <g> with transforms, <clipPath>s and <use> of definitions.
#pragma once

#include <set>
#include <string>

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
    void DrawImage(const ImageResource& image, const Matrix& ctm, double alpha) override;
    void PushClip(const PathData& path, const Matrix& ctm, FillRule rule) override;
    void PopClip() override;
    void BeginGroup(double opacity) override;
    void EndGroup() override;

  private:
    void EnsureFontFace(const FontEntry& font);
    std::string GlyphId(const FontEntry& font, std::uint32_t gid);
    // Writes the ramp into the definitions and returns its ID; `xScale`
    // stretches the space it is used in horizontally (HScale text).
    std::string DefineGradient(const Gradient& g, double xScale);
    void FillOutlinesWithRamp(const TextRun& run, const Matrix& ctm, const Gradient& g);

    std::string m_prefix;
    std::string m_body, m_defs, m_style;
    std::set<std::string> m_defined;  // fonts, glyphs and images already in m_defs/m_style
    int m_nextId = 0;
};

// Appends `v` with at most 4 decimals and no trailing zeros.
void AppendNumber(std::string& out, double v);
void AppendBase64(std::string& out, std::string_view bytes);

}  // namespace ofd
