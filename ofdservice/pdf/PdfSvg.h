// The parts of a PDF page's SVG that do not need Poppler: fitting cairo's SVG
// into the service's page form, and the selectable text laid over it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"

namespace ofd::pdf {

// One character of a page's text and its box, in points from the top left
// of the page as shown.
struct CharBox {
    std::string_view utf8;  // one character
    double x1, y1, x2, y2;  // x1 <= x2, y1 <= y2
};

// Transparent <text> elements, one per run of characters on one line, each
// character placed at its box; in points. Empty when there is no text.
std::string TextLayerSvg(const std::vector<CharBox>& chars);

// `body` with every element ID, and every reference to one (href="#...",
// url(#...)), replaced by `prefix` and a number in order of first appearance:
// cairo numbers some IDs process-wide, and the same page must give the same SVG.
std::string RenumberIds(std::string_view body, std::string_view prefix);

// cairo's SVG of a page (user space in points) as the service's page: one
// <svg> sized from `boxMm` in CSS pixels at 96 dpi with a viewBox in
// millimetres, a white page, cairo's drawing and then `textLayer` (points).
// Throws RenderError when `cairoSvg` has no <svg> element.
std::string ComposePageSvg(std::string_view cairoSvg, const Rect& boxMm, std::string_view idPrefix,
                           std::string_view textLayer);

}  // namespace ofd::pdf
