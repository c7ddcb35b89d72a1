// Finding the QR codes in a page image.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ofd::invoice {

// The texts of the QR codes in a PNG image, in ZBar's order; none when the
// bytes are no PNG or hold no QR code. Never throws except std::bad_alloc.
std::vector<std::string> DecodeQrCodes(std::string_view png);

}  // namespace ofd::invoice
