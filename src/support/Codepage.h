// Conversion between UTF-8, the program's own encoding, and GBK, which the OFD
// service protocol speaks in places. Input that is not valid in its encoding
// gives an empty text, never a partial one.
#pragma once

#include <string>
#include <string_view>

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
// True when `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);
