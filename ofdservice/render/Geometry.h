// Plane geometry shared by the page interpreter and the drawing devices.
// Page space is in millimetres with y pointing down, as in OFD.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ofd {

// Affine map x' = a*x + c*y + e, y' = b*x + d*y + f (the order OFD's CTM,
// SVG's matrix() and cairo_matrix_t use).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Matrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    // The map that applies *this first and `outer` after it.
    Matrix Then(const Matrix& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d,       c * o.a + d * o.c,
                c * o.b + d * o.d, e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
    }
    double ApplyX(double x, double y) const { return a * x + c * y + e; }
    double ApplyY(double x, double y) const { return b * x + d * y + f; }
    double Det() const { return a * d - b * c; }
    // False for NaN/infinite entries, absurd magnitudes or a singular map:
    // objects under such a CTM are not drawn.
    bool IsUsable() const {
        for (double v : {a, b, c, d, e, f})
            if (!std::isfinite(v) || std::fabs(v) > 1e7) return false;
        return std::fabs(Det()) > 1e-14;
    }
    // The largest factor by which the map stretches a length.
    double Expansion() const { return std::sqrt(std::fabs(Det())); }
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

// A path in some user space: moves, lines, cubic curves and closes.
struct PathData {
    enum Op : std::uint8_t { Move, Line, Cubic, Close };
    std::vector<Op> ops;
    std::vector<double> pts;  // 2 numbers per Move/Line, 6 per Cubic, none per Close

    bool Empty() const { return ops.empty(); }
    void MoveTo(double x, double y) { ops.push_back(Move), pts.insert(pts.end(), {x, y}); }
    void LineTo(double x, double y) { ops.push_back(Line), pts.insert(pts.end(), {x, y}); }
    void CubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
        ops.push_back(Cubic), pts.insert(pts.end(), {x1, y1, x2, y2, x3, y3});
    }
    void ClosePath() { ops.push_back(Close); }
    void Append(const PathData& o) {
        ops.insert(ops.end(), o.ops.begin(), o.ops.end());
        pts.insert(pts.end(), o.pts.begin(), o.pts.end());
    }
    void AddRect(double x, double y, double w, double h) {
        MoveTo(x, y), LineTo(x + w, y), LineTo(x + w, y + h), LineTo(x, y + h), ClosePath();
    }
};

// Parses OFD's AbbreviatedData (S/M, L, Q, B, A, C and also Z) into `out`.
// Stops quietly at the first malformed command: what was read before stays.
// Arcs become cubic curves; quadratic curves become cubics.
PathData ParseAbbreviatedData(const char* text, std::size_t len);

// Length of the path's control polygon (an upper bound of its arc length).
double PolygonLength(const PathData& p);

}  // namespace ofd
