// Text from the core (UTF-8 std::string) for Qt widgets.
#pragma once

#include <QString>
#include <string>

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Tab and menu captions take "&" for a mnemonic marker; a file name shows as it is.
inline QString Caption(const std::string& text) {
    return Q(text).replace('&', "&&");
}
