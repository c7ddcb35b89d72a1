// Base64 as the system carries it: the standard alphabet with "=" padding, no
// line breaks on output, and a decoder that validates nothing and skips nothing.
#pragma once

#include <string>
#include <string_view>

// Binary-safe; the output is always 4 * ceil(n / 3) characters.
std::string Base64Encode(const void* data, std::size_t length);
inline std::string Base64Encode(std::string_view bytes) {
    return Base64Encode(bytes.data(), bytes.size());
}

// Decodes group by group. A character outside the alphabet (a line break, a
// space) enters the bit stream as -1 and corrupts the bytes around it; an "="
// in the third or fourth place of a group ends decoding, whatever follows.
// Callers strip line breaks first where the sender may insert them.
std::string Base64Decode(std::string_view text);

// Base64 of a whole file's bytes; empty when it cannot be read (missing, not
// a regular file, a read error, too large for memory). Never blocks on a pipe
// or a device; never throws.
std::string ReadFileBase64(const std::string& path);
