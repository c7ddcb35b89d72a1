// Page images in tests: PNG bytes decoded to pixels, small PNGs painted with cairo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pagetest {

// Holds a decoded picture as `width` times `height` pixel words, row after row from the top; a
// picture that failed to decode is left at 0 by 0 with no pixels.
struct PngInfo {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // cairo RGB24/ARGB32 words
    // Masks off the top byte, so the alpha of ARGB32 and the unused byte of RGB24 never affect a
    // comparison; the result reads as 0xRRGGBB, e.g. pure red is 0xFF0000. x and y must lie inside
    // the picture.
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF;
    }
};

// Hands the string to cairo's PNG stream reader through a cursor; any failure gives an empty
// PngInfo rather than an exception.
inline PngInfo DecodePng(const std::string& png) {
    struct Reader {
        const std::string* s;
        std::size_t pos = 0;
    } r{&png};
    // Refuses a read past the end, so a truncated PNG ends as a cairo read error instead of
    // reading beyond the string.
    auto read = [](void* c, unsigned char* data, unsigned int len) {
        auto* rd = static_cast<Reader*>(c);
        if (rd->pos + len > rd->s->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, rd->s->data() + rd->pos, len);
        rd->pos += len;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read, &r);
    PngInfo info;
    // cairo reports failure through the surface's status, so the size and pixels are taken only on
    // success, while the surface is destroyed in both cases.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        info.width = cairo_image_surface_get_width(s);
        info.height = cairo_image_surface_get_height(s);
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        // Each row starts `stride` bytes after the previous one, which may be more than width * 4,
        // so rows are addressed by stride rather than copied as one block.
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
                info.pixels.push_back(reinterpret_cast<const std::uint32_t*>(
                    d + static_cast<std::size_t>(y) * stride)[x]);
    }
    cairo_surface_destroy(s);
    return info;
}

// A small PNG painted by `paint`; with `alpha`, transparent where nothing is painted.
inline std::string MakePng(int w, int h, const std::function<void(cairo_t*)>& paint,
                           bool alpha = false) {
    // cairo clears a new image surface to zero, so anything `paint` leaves untouched is black in
    // RGB24 and transparent in ARGB32.
    cairo_surface_t* s =
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* c, const unsigned char* d, unsigned n) {
            // cairo may deliver the PNG in several chunks; each one is appended to the string
            // passed as closure.
            static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

}  // namespace pagetest
