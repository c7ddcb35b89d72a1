// A Device drawing with cairo: PNG page images (image surface) and PDF.
// Text is drawn as FreeType glyph outlines (embedded programs loaded from the
// package, installed stand-ins otherwise), so embedded fonts look as their
// authors made them. On vector output the characters are laid over their
// glyphs as well, all but transparent, so that a PDF's text can be selected,
// searched and copied.
#pragma once

#include <cairo.h>

#include <vector>

#include "Geometry.h"

#include "Device.h"

namespace ofd {

class RenderBudget;

class CairoDevice : public Device {
  public:
    // Draws into `cr` (not owned), vector output. Matrices handed to the
    // device map to the user space `cr` has now.
    explicit CairoDevice(cairo_t* cr) : m_cr(cr) { cairo_get_matrix(cr, &m_base); }
    // Same, for a raster of width x height pixels: once the painted areas add
    // up to `pagesOfWork` times the raster, further drawing is dropped, so a
    // page of endless overlapping fills ends in bounded time. The scan
    // conversion of paths and text and the compositing of groups are charged
    // to `budget`'s edge work (when given), whose BudgetError ends the page:
    // a path of many crossing edges costs far more than its area shows.
    CairoDevice(cairo_t* cr, int width, int height, double pagesOfWork,
                RenderBudget* budget = nullptr)
        : m_cr(cr),
          m_width(width),
          m_height(height),
          m_workLeft(pagesOfWork * width * height),
          m_budget(budget) {
        cairo_get_matrix(cr, &m_base);
    }

    // Leaves `cr` in the user space it had.
    ~CairoDevice() override { cairo_set_matrix(m_cr, &m_base); }
    CairoDevice(const CairoDevice&) = delete;
    CairoDevice& operator=(const CairoDevice&) = delete;

    // Groups nested deeper than this are drawn straight onto the one around
    // them, without their opacity: each level holds a surface of the page's size.
    static constexpr int kMaxGroupDepth = 4;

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

  private:
    void SetMatrix(const Matrix& m);
    void AppendPath(const PathData& p);
    void ApplyStroke(const StrokeStyle& s, const Matrix& ctm);
    // The run's characters as text over its glyphs (vector output only).
    void LayText(const TextRun& run, const Matrix& ctm);

    // Charges the device-space box of `pts` under `m` (grown by `grow` device
    // pixels) to the work budget; false once the budget is spent.
    bool Charge(const std::vector<double>& pts, const Matrix& m, double grow);
    // Charges scan converting the edges through `pts` under `m`, each edge
    // `extraRows` taller (a stroke's width), to the budget.
    // `sides`: edges per path segment (a stroke has two).
    void ChargeEdges(const std::vector<double>& pts, const Matrix& m, double extraRows,
                     int sides = 1);

    cairo_t* m_cr;
    cairo_matrix_t m_base;  // the caller's user space
    int m_width = 0, m_height = 0;
    double m_workLeft = -1;  // negative: no budget (vector output)
    RenderBudget* m_budget = nullptr;
    std::vector<double> m_groupOpacity;
    int m_flatGroups = 0;  // open groups past kMaxGroupDepth
};

}  // namespace ofd
