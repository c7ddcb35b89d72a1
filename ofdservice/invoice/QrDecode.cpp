#include "QrDecode.h"

#include <cairo.h>
#include <zbar.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ofd::invoice {
namespace {

// zbar.h puts its C interface into namespace zbar when compiled as C++.
using namespace zbar;

struct PngReader {
    std::string_view bytes;
    std::size_t at = 0;

    static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<PngReader*>(closure);
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// The image as 8-bit grey, one byte a pixel, what ZBar scans ("Y800").
std::string Grey(cairo_surface_t* surface, int width, int height) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    std::string grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '\xFF');
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return grey;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t{y} * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
            // Premultiplied on white: what shows where the page is clear.
            const unsigned r = ((p >> 16) & 0xFF) + 255 - a, g = ((p >> 8) & 0xFF) + 255 - a,
                           b = (p & 0xFF) + 255 - a;
            grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] =
                static_cast<char>((r * 299 + g * 587 + b * 114) / 1000);
        }
    }
    return grey;
}

std::vector<std::string> Scan(const std::string& grey, int width, int height) {
    std::vector<std::string> texts;
    if (width <= 0 || height <= 0) return texts;
    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    zbar_image_set_data(image.get(), grey.data(), grey.size(), nullptr);
    if (zbar_scan_image(scanner.get(), image.get()) <= 0) return texts;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image.get()); s; s = zbar_symbol_next(s))
        texts.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
    return texts;
}

}  // namespace

std::vector<std::string> DecodeQrCodes(std::string_view png) {
    PngReader reader{png};
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create_from_png_stream(&PngReader::Read, &reader));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    if (width <= 0 || height <= 0) return {};
    const std::string grey = Grey(surface.get(), width, height);
    surface.reset();
    // Invoices print their code in the top left corner: that quarter is
    // scanned first, a quarter of the work, and the whole page only when it
    // holds none.
    const int qw = width / 2, qh = height / 2;
    std::string corner(static_cast<std::size_t>(qw) * static_cast<std::size_t>(qh), '\0');
    for (int y = 0; y < qh; ++y)
        std::copy_n(grey.begin() + std::ptrdiff_t{y} * width, qw,
                    corner.begin() + std::ptrdiff_t{y} * qw);
    std::vector<std::string> texts = Scan(corner, qw, qh);
    return texts.empty() ? Scan(grey, width, height) : texts;
}

}  // namespace ofd::invoice
