// The picture of an electronic seal, placed on a page by a signature's stamp
// annotation. The seal reader finds these; the page renderer draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Geometry.h"

namespace ofd {

struct SealStamp {
    std::uint64_t pageId = 0;           // ID of the page object (Document.xml's Page ID)
    double x = 0, y = 0, w = 0, h = 0;  // Boundary on that page, in millimetres
    std::string format;                 // "png", "jpg", "ofd" (an OFD document) or as the seal says
    // The picture's bytes, shared by the stamps of one seal; never nullptr.
    std::shared_ptr<const std::string> data;
    // The StampAnnot's Clip: the part of the box (x y w h from the box's
    // top-left, millimetres) this page shows, when a seal rides across the
    // edge of several pages.
    std::optional<Rect> clip;
};

}  // namespace ofd
