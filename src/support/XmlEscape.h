// Text as XML character data or as a double-quoted attribute value. Header-only,
// for the reader, the service and the modules alike.
#pragma once

#include <string>
#include <string_view>

enum class XmlPlace { Text, Attribute };

// Appends `text` with "&", "<" and ">" escaped, and for an attribute value '"'
// too, and tab, line feed and carriage return as character references, which
// a parser's attribute normalisation would otherwise turn into spaces. Control
// characters that XML 1.0 cannot carry at all (below 0x20 except those three)
// are dropped, so the result always parses.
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
            case '\t':
                out += place == XmlPlace::Attribute ? "&#9;" : "\t";
                break;
            case '\n':
                out += place == XmlPlace::Attribute ? "&#10;" : "\n";
                break;
            case '\r':
                out += place == XmlPlace::Attribute ? "&#13;" : "\r";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
}

inline std::string XmlEscaped(std::string_view text, XmlPlace place = XmlPlace::Text) {
    std::string out;
    AppendXmlEscaped(out, text, place);
    return out;
}
