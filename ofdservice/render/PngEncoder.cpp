#include "PngEncoder.h"

#include <algorithm>
#include <cmath>

#include <png.h>

#include <csetjmp>

#include "CairoPtr.h"
#include "RenderBudget.h"

namespace ofd {
namespace {

void Write(png_structp png, png_bytep data, png_size_t len) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), len);
}
void Flush(png_structp) {}

// Runs the libpng calls; kept free of C++ objects because libpng reports
// errors with longjmp.
bool Encode(png_structp png, png_infop info, cairo_surface_t* s, png_uint_32 pxPerMetre,
            std::string* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    png_set_write_fn(png, out, Write, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // The true density: printing takes the page's size from it.
    png_set_pHYs(png, info, pxPerMetre, pxPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // cairo keeps native-endian 0xXXRRGGBB words: B, G, R, X bytes on
    // little-endian machines.
    const unsigned probe = 1;
    if (*reinterpret_cast<const unsigned char*>(&probe) == 1) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < h; ++y) png_write_row(png, data + static_cast<std::size_t>(y) * stride);
    png_write_end(png, info);
    return true;
}

}  // namespace

bool EncodePng(cairo_surface_t* surface, std::string& out, double pxPerMm) {
    cairo_surface_flush(surface);
    cairo_format_t f = cairo_image_surface_get_format(surface);
    if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    const auto pxPerMetre =
        static_cast<png_uint_32>(std::clamp(std::lround(pxPerMm * 1000), 1L, 1L << 30));
    bool ok = info && Encode(png, info, surface, pxPerMetre, &out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

std::string DrawPagePng(int w, int h, double pxPerMm, RenderBudget& budget, std::mutex& lock,
                        const std::function<void(cairo_t*)>& draw) {
    {
        std::lock_guard guard(lock);
        budget.CheckStop();
        budget.ChargeRasterPixels(std::int64_t{w} * h);
    }
    // Owned here so that nothing leaks when drawing throws (allocation failure).
    SurfacePtr surf(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS)
        throw RenderError("页面图像内存不足");
    CairoPtr cr(cairo_create(surf.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    {
        std::lock_guard guard(lock);
        draw(cr.get());
    }
    const cairo_status_t st = cairo_status(cr.get());
    cr.reset();
    if (st != CAIRO_STATUS_SUCCESS)
        throw RenderError(std::string("页面图像绘制失败: ") + cairo_status_to_string(st));
    std::string png;
    if (!EncodePng(surf.get(), png, pxPerMm)) throw RenderError("页面图像编码失败");
    std::lock_guard guard(lock);
    budget.ChargeOutputBytes(static_cast<std::int64_t>(png.size()));
    return png;
}

}  // namespace ofd
