// Owning pointers for cairo contexts and surfaces, and a write callback that
// collects a stream surface's output (PDF, SVG) in a string.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace ofd {

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// `closure` is the std::string the surface writes into.
inline cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int len) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace ofd
