// JBIG2 pictures (the QR code of most electronic invoices) decoded with
// jbig2dec.
//
// Producers write either a JBIG2 file (with its ID string) or the embedded
// organisation that PDF uses: bare segments, the global segments (symbol
// dictionaries and the like, page association 0) ahead of the page's own.
// Both decode here; only the first page is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ofd {

struct Pixels;

// True when `bytes` start with the JBIG2 file ID string.
bool IsJbig2File(std::string_view bytes);

// The first page as opaque pixels (1 bits black, 0 bits white), reduced by
// sampling to at most `maxPixels`. nullptr when nothing usable comes out;
// `why` then says what went wrong, in Chinese with the decoder's own words.
// A page that decodes with warnings (a symbol missing, say) is returned, and
// `why` holds the first warning. The decoder's memory is capped, so a stream
// that declares a huge page fails instead of allocating it. Never throws.
std::unique_ptr<Pixels> DecodeJbig2(std::string_view bytes, std::int64_t maxPixels,
                                    std::string& why);

}  // namespace ofd
