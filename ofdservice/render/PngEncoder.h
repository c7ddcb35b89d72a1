// PNG encoding of page images, tuned for speed: pages are large and mostly
// paper, so fast deflate and a cheap filter cost little in size.
#pragma once

#include <cairo.h>

#include <string>

namespace ofd {

// Appends the PNG of an RGB24 or ARGB32 image surface (alpha dropped) to
// `out`. Returns false when libpng fails; `out` is then unspecified.
bool EncodePng(cairo_surface_t* surface, std::string& out);

}  // namespace ofd
