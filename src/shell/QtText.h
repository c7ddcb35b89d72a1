// Text from the core (UTF-8 std::string) for Qt widgets.
#pragma once

#include <QString>
#include <string>

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
