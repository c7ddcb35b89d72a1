// A Device drawing with cairo: PNG page images (image surface) and PDF.
// Text is drawn as FreeType glyph outlines (embedded programs loaded from the
// package, installed stand-ins otherwise), so embedded fonts look as their
// authors made them.
#pragma once

#include <cairo.h>

#include <vector>

#include "Device.h"

namespace ofd {

class CairoDevice : public Device {
  public:
    // Draws into `cr` (not owned). Matrices handed to the device map to cr's
    // device space.
    explicit CairoDevice(cairo_t* cr) : m_cr(cr) {}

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
    void SetMatrix(const Matrix& m);
    void AppendPath(const PathData& p);
    void ApplyStroke(const StrokeStyle& s, const Matrix& ctm);

    cairo_t* m_cr;
    std::vector<double> m_groupOpacity;
};

}  // namespace ofd
