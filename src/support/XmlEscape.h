// Text as XML character data or as a double-quoted attribute value. Header-only,
// for the reader, the service and the modules alike.
#pragma once

#include <string>
#include <string_view>

enum class XmlPlace { Text, Attribute };

// Appends `text` with "&", "<" and ">" escaped, and '"' too for an attribute
// value. Control characters that XML 1.0 cannot carry at all (below 0x20 except
// tab, line feed and carriage return) are dropped, so the result always parses.
inline void AppendXmlEscaped(std::string& out, std::string_view text,
                             XmlPlace place = XmlPlace::Text) {
    out.reserve(out.size() + text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += place == XmlPlace::Attribute ? "&quot;" : "\"";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                    out += c;
        }
    }
}

inline std::string XmlEscaped(std::string_view text, XmlPlace place = XmlPlace::Text) {
    std::string out;
    AppendXmlEscaped(out, text, place);
    return out;
}
