// PNG encoding of page images, tuned for speed: pages are large and mostly
// paper, so fast deflate and a cheap filter cost little in size.
#pragma once

#include <cairo.h>

#include <functional>
#include <mutex>
#include <string>

namespace ofd {

class RenderBudget;

// Appends the PNG of an RGB24 or ARGB32 image surface (alpha dropped) to
// `out`, stating `pxPerMm` as its density, so that a printer knows the page's
// true size. Returns false when libpng fails; `out` is then unspecified.
bool EncodePng(cairo_surface_t* surface, std::string& out, double pxPerMm = 96 / 25.4);

// A w x h page image at `pxPerMm` painted white, drawn on by `draw` with
// `lock` held, as PNG. Its pixels are charged to `budget` before and its bytes after, under
// `lock` too. Throws RenderError when memory lacks or drawing or encoding
// fails, BudgetError past the budget.
std::string DrawPagePng(int w, int h, double pxPerMm, RenderBudget& budget, std::mutex& lock,
                        const std::function<void(cairo_t*)>& draw);

}  // namespace ofd
