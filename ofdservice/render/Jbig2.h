// JBIG2 pictures (the QR code of most electronic invoices) decoded with
// jbig2dec.
//
// Producers write either a JBIG2 file (with its ID string) or the embedded
// organisation that PDF uses: bare segments, the global segments (symbol
// dictionaries and the like, page association 0) ahead of the page's own.
// Both decode here; only the first page is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ofd {

struct Pixels;

// The most a JBIG2 decode may allocate: a page of 25 million pixels in bits,
// a region as large, and symbol dictionaries.
inline constexpr std::size_t kJbig2MaxMemory = std::size_t{64} << 20;

// True when `bytes` start with the JBIG2 file ID string.
bool IsJbig2File(std::string_view bytes);

// The page size that the first page-information segment declares, read
// from the segment headers without decoding anything (a file in either
// organisation, or embedded segments). False when there is none, or the
// height is left open (striped pages); w and h are then 0.
bool Jbig2PageSize(std::string_view bytes, std::int64_t& w, std::int64_t& h);

// The first page as opaque pixels (1 bits black, 0 bits white), reduced by
// sampling to at most `maxPixels`. nullptr when nothing usable comes out;
// `why` then says what went wrong, in Chinese with the decoder's own words.
// A page that decodes with warnings (a symbol missing, say) is returned, and
// `why` holds the first warning. The decoder's memory is capped at
// `memoryCap` bytes, so a stream whose regions outgrow what it declared fails
// instead of allocating them. Never throws.
std::unique_ptr<Pixels> DecodeJbig2(std::string_view bytes, std::int64_t maxPixels,
                                    std::string& why, std::size_t memoryCap = kJbig2MaxMemory);

}  // namespace ofd
