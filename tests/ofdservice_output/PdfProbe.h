// What Poppler reads in a PDF: pages, their sizes, their text and where a
// text stands, and the pixels of a page drawn at a resolution.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace outputtest {

struct Box {
    double x, y, w, h;  // points from the page's top left
};

class PdfProbe {
  public:
    explicit PdfProbe(const std::string& bytes) : m_bytes(bytes) {
        GBytes* data = g_bytes_new(m_bytes.data(), m_bytes.size());
        m_doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
        g_bytes_unref(data);
    }
    ~PdfProbe() {
        if (m_doc) g_object_unref(m_doc);
    }
    PdfProbe(const PdfProbe&) = delete;
    PdfProbe& operator=(const PdfProbe&) = delete;

    bool Opened() const { return m_doc != nullptr; }
    int Pages() const { return m_doc ? poppler_document_get_n_pages(m_doc) : -1; }
    // Width and height in points.
    std::pair<double, double> Size(int page) const {
        double w = 0, h = 0;
        WithPage(page, [&](PopplerPage* p) { poppler_page_get_size(p, &w, &h); });
        return {w, h};
    }
    std::string Text(int page) const {
        std::string text;
        WithPage(page, [&](PopplerPage* p) {
            char* t = poppler_page_get_text(p);
            if (t) text = t;
            g_free(t);
        });
        return text;
    }
    // Where `needle` first stands on the page.
    std::optional<Box> Find(int page, const std::string& needle) const {
        std::optional<Box> found;
        WithPage(page, [&](PopplerPage* p) {
            double h = 0, w = 0;
            poppler_page_get_size(p, &w, &h);
            GList* hits = poppler_page_find_text(p, needle.c_str());
            if (hits) {
                auto* r = static_cast<PopplerRectangle*>(hits->data);
                // Poppler counts y from the bottom.
                found = Box{r->x1, h - r->y2, r->x2 - r->x1, r->y2 - r->y1};
            }
            for (GList* l = hits; l; l = l->next)
                poppler_rectangle_free(static_cast<PopplerRectangle*>(l->data));
            g_list_free(hits);
        });
        return found;
    }
    // Pixels in `area` (points) that are clearly red, on the page drawn at
    // `dpi` over white.
    int RedPixels(int page, Box area, double dpi = 50) const {
        int red = 0;
        EachPixel(page, area, dpi, [&](int, int, const unsigned char* px) {
            if (px[2] > 150 && px[1] < 100 && px[0] < 100) ++red;
        });
        return red;
    }
    // The smallest box (points) holding every pixel in `area` that is not
    // near white, on the page drawn at `dpi`; nullopt when there is none.
    std::optional<Box> InkBox(int page, Box area, double dpi = 72) const {
        double x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
        EachPixel(page, area, dpi, [&](int x, int y, const unsigned char* px) {
            if (px[0] > 200 && px[1] > 200 && px[2] > 200) return;
            x0 = std::min<double>(x0, x), y0 = std::min<double>(y0, y);
            x1 = std::max<double>(x1, x + 1), y1 = std::max<double>(y1, y + 1);
        });
        if (x1 < 0) return std::nullopt;
        const double pt = 72 / dpi;
        return Box{x0 * pt, y0 * pt, (x1 - x0) * pt, (y1 - y0) * pt};
    }

  private:
    // Calls f(x, y, BGRx pixel) for the pixels of `area` on the page drawn at `dpi`.
    template <typename F>
    void EachPixel(int page, Box area, double dpi, F f) const {
        WithPage(page, [&](PopplerPage* p) {
            double w = 0, h = 0;
            poppler_page_get_size(p, &w, &h);
            const double s = dpi / 72;
            cairo_surface_t* img =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w * s), int(h * s));
            cairo_t* cr = cairo_create(img);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_scale(cr, s, s);
            poppler_page_render(p, cr);
            cairo_destroy(cr);
            cairo_surface_flush(img);
            const unsigned char* data = cairo_image_surface_get_data(img);
            const int stride = cairo_image_surface_get_stride(img);
            for (int y = int(area.y * s); y < int((area.y + area.h) * s) && y < int(h * s); ++y)
                for (int x = int(area.x * s); x < int((area.x + area.w) * s) && x < int(w * s); ++x)
                    f(x, y, data + y * stride + x * 4);
            cairo_surface_destroy(img);
        });
    }

    template <typename F>
    void WithPage(int index, F f) const {
        if (!m_doc) return;
        PopplerPage* page = poppler_document_get_page(m_doc, index);
        if (!page) return;
        f(page);
        g_object_unref(page);
    }

    std::string m_bytes;  // Poppler reads from them while the document lives
    PopplerDocument* m_doc = nullptr;
};

inline constexpr double kPtPerMm = 72 / 25.4;

}  // namespace outputtest
