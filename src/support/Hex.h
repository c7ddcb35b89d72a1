// Hexadecimal text of bytes, two digits a byte, high nibble first. Header-only,
// so that the cipher and the modules use it without linking the support library.
#pragma once

#include <string>
#include <string_view>

enum class HexDigits { Upper, Lower };

inline void AppendHex(std::string& out, std::string_view bytes,
                      HexDigits digits = HexDigits::Upper) {
    const char* set = digits == HexDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(set[b >> 4]);
        out.push_back(set[b & 15]);
    }
}

inline std::string HexEncode(std::string_view bytes, HexDigits digits = HexDigits::Upper) {
    std::string out;
    AppendHex(out, bytes, digits);
    return out;
}
