#include "CairoDevice.h"

#include <algorithm>
#include <cmath>

#include "Fonts.h"
#include "Images.h"
#include "RenderBudget.h"

namespace ofd {
namespace {

// The ramp as a cairo pattern in the current user space; the caller destroys it.
cairo_pattern_t* NewPattern(const Gradient& g) {
    cairo_pattern_t* pat = g.radial
                               ? cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1)
                               : cairo_pattern_create_linear(g.x0, g.y0, g.x1, g.y1);
    for (const auto& [pos, c] : g.stops)
        cairo_pattern_add_color_stop_rgba(pat, pos, c.r, c.g, c.b, c.a);
    cairo_pattern_set_extend(pat, g.extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    return pat;
}

}  // namespace

void CairoDevice::SetMatrix(const Matrix& m) {
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.e, m.f};
    cairo_set_matrix(m_cr, &m_base);
    cairo_transform(m_cr, &cm);
}

void CairoDevice::AppendPath(const PathData& p) {
    std::size_t k = 0;
    for (auto op : p.ops) {
        switch (op) {
            case PathData::Move:
                cairo_move_to(m_cr, p.pts[k], p.pts[k + 1]), k += 2;
                break;
            case PathData::Line:
                cairo_line_to(m_cr, p.pts[k], p.pts[k + 1]), k += 2;
                break;
            case PathData::Cubic:
                cairo_curve_to(m_cr, p.pts[k], p.pts[k + 1], p.pts[k + 2], p.pts[k + 3],
                               p.pts[k + 4], p.pts[k + 5]);
                k += 6;
                break;
            case PathData::Close:
                cairo_close_path(m_cr);
                break;
        }
    }
}

void CairoDevice::ApplyStroke(const StrokeStyle& s, const Matrix& ctm) {
    // Zero width means the thinnest visible line: one device pixel.
    double w = s.width > 0 ? s.width : 1.0 / std::max(ctm.Expansion(), 1e-9);
    cairo_set_line_width(m_cr, w);
    cairo_set_line_cap(m_cr, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(m_cr, s.miterLimit >= 1 ? s.miterLimit : 10);
    cairo_set_dash(m_cr, s.dash.empty() ? nullptr : s.dash.data(), static_cast<int>(s.dash.size()),
                   s.dashOffset);
}

bool CairoDevice::Charge(const std::vector<double>& pts, const Matrix& m, double grow) {
    if (m_workLeft < 0 && m_width == 0) return true;
    if (m_workLeft <= 0) return false;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
        double x = m.ApplyX(pts[i], pts[i + 1]), y = m.ApplyY(pts[i], pts[i + 1]);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    x0 = std::max(x0 - grow, 0.0), y0 = std::max(y0 - grow, 0.0);
    x1 = std::min(x1 + grow, static_cast<double>(m_width));
    y1 = std::min(y1 + grow, static_cast<double>(m_height));
    if (x1 > x0 && y1 > y0) m_workLeft -= (x1 - x0) * (y1 - y0);
    return true;
}

void CairoDevice::ChargeEdges(const std::vector<double>& pts, const Matrix& m, double extraRows,
                              int sides) {
    if (!m_budget || pts.size() < 4) return;
    // Every pixel row an edge crosses costs a step of the scan converter, and
    // edges sharing rows are re-sorted on each of them: a path of random
    // points costs about its rows times the edges per row.
    const double h = m_height;
    double rows = 0, top = h, bottom = 0;
    double prev = std::clamp(m.ApplyY(pts[0], pts[1]), 0.0, h);
    for (std::size_t i = 2; i + 1 < pts.size(); i += 2) {
        double y = std::clamp(m.ApplyY(pts[i], pts[i + 1]), 0.0, h);
        rows += std::fabs(y - prev) + 1 + extraRows;
        top = std::min(top, y), bottom = std::max(bottom, y);
        prev = y;
    }
    const double edgesPerRow = rows / std::max(1.0, bottom - top + extraRows);
    m_budget->ChargeEdgeWork(sides * rows * (1 + edgesPerRow / 8));
}

void CairoDevice::FillPath(const PathData& path, const Matrix& ctm, FillRule rule, const Rgba& c) {
    if (!Charge(path.pts, ctm, 1)) return;
    ChargeEdges(path.pts, ctm, 0);
    SetMatrix(ctm);
    cairo_new_path(m_cr);
    AppendPath(path);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    cairo_set_fill_rule(
        m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(m_cr);
}

void CairoDevice::FillPathGradient(const PathData& path, const Matrix& ctm, FillRule rule,
                                   const Gradient& g, double alpha) {
    if (!Charge(path.pts, ctm, 1)) return;
    ChargeEdges(path.pts, ctm, 0);
    SetMatrix(ctm);
    cairo_pattern_t* pat = NewPattern(g);
    cairo_new_path(m_cr);
    AppendPath(path);
    cairo_set_fill_rule(
        m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_save(m_cr);
    cairo_clip(m_cr);
    cairo_set_source(m_cr, pat);
    cairo_paint_with_alpha(m_cr, alpha);
    cairo_restore(m_cr);
    cairo_pattern_destroy(pat);
}

void CairoDevice::StrokePath(const PathData& path, const Matrix& ctm, const StrokeStyle& s,
                             const Rgba& c) {
    if (!Charge(path.pts, ctm, s.width * s.miterLimit * ctm.Expansion() + 1)) return;
    // Both sides of the stroke are edges.
    ChargeEdges(path.pts, ctm, s.width * ctm.Expansion(), 2);
    SetMatrix(ctm);
    cairo_new_path(m_cr);
    AppendPath(path);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    ApplyStroke(s, ctm);
    cairo_stroke(m_cr);
}

void CairoDevice::DrawText(const TextRun& run, const Matrix& ctm, const TextPaint& paint) {
    FontCache& fonts = *run.font->owner;
    std::vector<double> box;
    for (const auto& g : run.glyphs)
        box.insert(box.end(), {g.x, g.y - run.size, g.x + run.size, g.y + run.size * 0.3});
    if (!Charge(box, ctm, 1)) return;
    // Glyph outlines do not cross: a few edges on each of a glyph's rows.
    if (m_budget)
        m_budget->ChargeEdgeWork(16.0 * run.glyphs.size() * (run.size * ctm.Expansion() + 1));
    cairo_new_path(m_cr);
    bool any = false;
    for (const auto& g : run.glyphs) {
        FT_Face face;
        std::uint32_t gid;
        if (g.outline) {
            face = fonts.EmbeddedFace(*run.font), gid = g.gid;
        } else {
            auto r = fonts.Resolve(*run.font, g.cp, run.bold);
            face = r.face, gid = r.gid;
        }
        if (!gid) continue;
        const PathData* outline = fonts.Outline(face, gid);
        if (!outline) continue;
        // CJK stand-ins have no italic: slant the upright glyphs instead.
        double skew = run.italic && !g.outline ? -0.2 * run.size : 0;
        Matrix gm = GlyphMatrix(run, g, skew).Then(ctm);
        if (!gm.IsUsable()) continue;
        SetMatrix(gm);
        AppendPath(*outline);
        any = true;
    }
    if (!any) return;
    SetMatrix(ctm);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    if (paint.fill) {
        if (paint.fillGradient) {
            cairo_pattern_t* pat = NewPattern(*paint.fillGradient);
            cairo_set_source(m_cr, pat);
            cairo_pattern_destroy(pat);  // the context holds its own reference
        } else {
            const Rgba& c = paint.fillColor;
            cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
        }
        if (paint.stroke)
            cairo_fill_preserve(m_cr);
        else
            cairo_fill(m_cr);
    }
    if (paint.stroke) {
        const Rgba& c = paint.strokeColor;
        cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
        ApplyStroke(paint.strokeStyle, ctm);
        cairo_stroke(m_cr);
    }
    if (m_width <= 0) LayText(run, ctm);
}

void CairoDevice::LayText(const TextRun& run, const Matrix& ctm) {
    // Just above what cairo drops as clear: kept in the PDF, never seen on paper.
    constexpr double kAlmostClear = 1.0 / 200;
    cairo_save(m_cr);
    cairo_select_font_face(m_cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL,
                           run.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgba(m_cr, 0, 0, 0, kAlmostClear);
    cairo_new_path(m_cr);
    for (const auto& g : run.glyphs) {
        if (g.text.empty()) continue;
        const Matrix gm = GlyphMatrix(run, g, 0).Then(ctm);
        if (!gm.IsUsable()) continue;
        SetMatrix(gm);  // one em per unit, baseline at the origin, as the outlines
        cairo_set_font_size(m_cr, 1);
        cairo_move_to(m_cr, 0, 0);
        cairo_show_text(m_cr, g.text.c_str());
    }
    cairo_restore(m_cr);
}

void CairoDevice::DrawImage(const ImageResource& image, const Matrix& ctm, double alpha,
                            Blend blend) {
    std::shared_ptr<const Pixels> px = image.Decoded();
    if (!px) return;
    cairo_surface_t* surf = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(px->argb.data())),
        CAIRO_FORMAT_ARGB32, px->width, px->height, px->width * 4);
    if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surf);
        return;
    }
    Matrix m = Matrix::Scale(1.0 / px->width, 1.0 / px->height).Then(ctm);
    const std::vector<double> corners = {0, 0, 1, 0, 1, 1, 0, 1};
    if (m.IsUsable() && Charge(corners, ctm, 1)) {
        cairo_save(m_cr);
        SetMatrix(m);
        cairo_set_source_surface(m_cr, surf, 0, 0);
        cairo_pattern_t* pat = cairo_get_source(m_cr);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        // Small pictures blown up (QR codes, seals) stay sharp-edged.
        cairo_pattern_set_filter(pat, m.Expansion() > 3 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, 0, 0, px->width, px->height);
        cairo_clip(m_cr);
        if (blend == Blend::kMultiply) cairo_set_operator(m_cr, CAIRO_OPERATOR_MULTIPLY);
        cairo_paint_with_alpha(m_cr, alpha);
        cairo_restore(m_cr);
    }
    cairo_surface_destroy(surf);
}

void CairoDevice::PushClip(const PathData& path, const Matrix& ctm, FillRule rule) {
    ChargeEdges(path.pts, ctm, 0);  // a clip path is scan converted like a fill
    cairo_save(m_cr);
    SetMatrix(ctm);
    cairo_new_path(m_cr);
    AppendPath(path);
    cairo_set_fill_rule(
        m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
}

void CairoDevice::PopClip() {
    cairo_restore(m_cr);
}

void CairoDevice::BeginGroup(double opacity) {
    if (m_groupOpacity.size() >= static_cast<std::size_t>(kMaxGroupDepth) && m_width > 0) {
        ++m_flatGroups;
        return;
    }
    // A group is a surface of the page's size, composed onto the one below.
    if (m_budget) m_budget->ChargeEdgeWork(static_cast<double>(m_width) * m_height);
    m_groupOpacity.push_back(opacity);
    cairo_push_group(m_cr);
}

void CairoDevice::EndGroup() {
    if (m_flatGroups > 0) {
        --m_flatGroups;
        return;
    }
    if (m_groupOpacity.empty()) return;
    double o = m_groupOpacity.back();
    m_groupOpacity.pop_back();
    cairo_pop_group_to_source(m_cr);
    cairo_set_matrix(m_cr, &m_base);
    cairo_paint_with_alpha(m_cr, o);
}

}  // namespace ofd
