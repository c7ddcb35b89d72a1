#include <charconv>
#include <cmath>

#include "Geometry.h"

namespace ofd {
namespace {

class Tokens {
  public:
    Tokens(const char* p, std::size_t n) : m_p(p), m_end(p + n) {}
    void SkipSpace() {
        while (m_p < m_end &&
               (*m_p == ' ' || *m_p == ',' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool AtEnd() {
        SkipSpace();
        return m_p >= m_end;
    }
    // A command letter, or 0 when the next token is not one.
    char Command() {
        SkipSpace();
        if (m_p < m_end && ((*m_p >= 'A' && *m_p <= 'Z') || (*m_p >= 'a' && *m_p <= 'z')))
            return *m_p++;
        return 0;
    }
    bool Number(double& v) {
        SkipSpace();
        if (m_p < m_end && *m_p == '+') ++m_p;
        auto [next, ec] = std::from_chars(m_p, m_end, v);
        if (ec != std::errc{} || !std::isfinite(v)) return false;
        m_p = next;
        return true;
    }
    bool Numbers(double* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!Number(v[i])) return false;
        return true;
    }

  private:
    const char* m_p;
    const char* m_end;
};

// Endpoint-parameterised elliptical arc (as in SVG) to cubic curves.
void ArcTo(PathData& out, double x0, double y0, double rx, double ry, double angleDeg, bool large,
           bool sweep, double x, double y) {
    if ((x0 == x && y0 == y)) return;
    rx = std::fabs(rx), ry = std::fabs(ry);
    if (rx < 1e-12 || ry < 1e-12) {
        out.LineTo(x, y);
        return;
    }
    const double phi = angleDeg * M_PI / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) coef = -coef;
    const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    const double cx = cs * cx1 - sn * cy1 + (x0 + x) / 2, cy = sn * cx1 + cs * cy1 + (y0 + y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double t1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && dt > 0) dt -= 2 * M_PI;
    if (sweep && dt < 0) dt += 2 * M_PI;
    int segs = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9)));
    double step = dt / segs;
    double k = 4.0 / 3.0 * std::tan(step / 4);
    auto pt = [&](double t, double& px, double& py, double& tx, double& ty) {
        double ex = rx * std::cos(t), ey = ry * std::sin(t);
        px = cs * ex - sn * ey + cx, py = sn * ex + cs * ey + cy;
        double dxt = -rx * std::sin(t), dyt = ry * std::cos(t);
        tx = cs * dxt - sn * dyt, ty = sn * dxt + cs * dyt;
    };
    double px, py, tx, ty;
    pt(t1, px, py, tx, ty);
    for (int i = 0; i < segs; ++i) {
        double t2 = t1 + step;
        double qx, qy, ux, uy;
        pt(t2, qx, qy, ux, uy);
        if (i == segs - 1) qx = x, qy = y;
        out.CubicTo(px + k * tx, py + k * ty, qx - k * ux, qy - k * uy, qx, qy);
        px = qx, py = qy, tx = ux, ty = uy, t1 = t2;
    }
}

}  // namespace

PathData ParseAbbreviatedData(const char* text, std::size_t len) {
    PathData out;
    Tokens t(text, len);
    double cx = 0, cy = 0, sx = 0, sy = 0;
    bool open = false;
    auto ensureStart = [&] {
        if (!open) out.MoveTo(cx, cy), open = true;
    };
    while (!t.AtEnd()) {
        char cmd = t.Command();
        double v[7];
        switch (cmd) {
            case 'S':
            case 'M':
            case 'm':
                if (!t.Numbers(v, 2)) return out;
                cx = sx = v[0], cy = sy = v[1];
                out.MoveTo(cx, cy), open = true;
                break;
            case 'L':
            case 'l':
                if (!t.Numbers(v, 2)) return out;
                ensureStart();
                out.LineTo(v[0], v[1]), cx = v[0], cy = v[1];
                break;
            case 'Q':
            case 'q':
                if (!t.Numbers(v, 4)) return out;
                ensureStart();
                out.CubicTo(cx + 2.0 / 3 * (v[0] - cx), cy + 2.0 / 3 * (v[1] - cy),
                            v[2] + 2.0 / 3 * (v[0] - v[2]), v[3] + 2.0 / 3 * (v[1] - v[3]), v[2],
                            v[3]);
                cx = v[2], cy = v[3];
                break;
            case 'B':
            case 'b':
                if (!t.Numbers(v, 6)) return out;
                ensureStart();
                out.CubicTo(v[0], v[1], v[2], v[3], v[4], v[5]), cx = v[4], cy = v[5];
                break;
            case 'A':
            case 'a':
                if (!t.Numbers(v, 7)) return out;
                ensureStart();
                ArcTo(out, cx, cy, v[0], v[1], v[2], v[3] != 0, v[4] != 0, v[5], v[6]);
                cx = v[5], cy = v[6];
                break;
            case 'C':
            case 'c':
            case 'Z':
            case 'z':
                if (open) out.ClosePath();
                open = false, cx = sx, cy = sy;
                break;
            default:
                return out;  // unknown command or a stray number
        }
    }
    return out;
}

double PolygonLength(const PathData& p) {
    double len = 0, cx = 0, cy = 0, sx = 0, sy = 0;
    std::size_t k = 0;
    for (auto op : p.ops) {
        int n = op == PathData::Move || op == PathData::Line ? 1 : op == PathData::Cubic ? 3 : 0;
        if (op == PathData::Close) {
            len += std::hypot(sx - cx, sy - cy), cx = sx, cy = sy;
            continue;
        }
        for (int i = 0; i < n; ++i, k += 2) {
            double x = p.pts[k], y = p.pts[k + 1];
            if (op != PathData::Move) len += std::hypot(x - cx, y - cy);
            cx = x, cy = y;
        }
        if (op == PathData::Move) sx = cx, sy = cy;
    }
    return len;
}

}  // namespace ofd
