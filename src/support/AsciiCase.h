// ASCII lower case for names that are compared without case: file
// extensions, HTTP header names, XML formats. Other bytes stay as they are,
// so UTF-8 text passes unchanged. Header-only.
#pragma once

#include <string>
#include <string_view>

inline std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
