#include "support/Envelope.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Hex.h"
#include "support/XmlEscape.h"

namespace envelope {

namespace {

constexpr std::string_view kModuleHead =
    "<REQUEST><DATA_TYPE>1</DATA_TYPE><YH_ZD_BS>PC</YH_ZD_BS><DATA>";
constexpr std::string_view kModuleTail = "</DATA></REQUEST>";

bool IsSpaceOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
         pos = hit + from.size())
        out.append(text, pos, hit - pos).append(to);
    out.append(text, pos);
    text.swap(out);
}

}  // namespace

std::string TagValue(std::string_view text, std::string_view name) {
    return std::string(TagView(text, name));
}

std::string_view TagView(std::string_view text, std::string_view name) {
    if (text.empty()) return {};
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    auto start = text.find(open);
    auto end = text.find(close);
    if (start == std::string_view::npos || end == std::string_view::npos) return {};
    start += open.size();
    if (end < start) return {};
    return text.substr(start, end - start);
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpaceOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpaceOrControl(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> DecimalInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') {  // "+5" is a decimal integer, "+-5" is not
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int ReadCode(std::string_view text) {
    text = Trim(text);
    return text.empty() ? 0 : DecimalInt(text).value_or(-9);
}

std::string FormEncode(std::string_view value) {
    std::string out;
    out.reserve(value.size() + value.size() / 8);
    for (char ch : value) {
        auto b = static_cast<std::uint8_t>(ch);
        bool escape = b < 33 || b > 128 || ch == '*' || ch == '#' || ch == '%' || ch == '<' ||
                      ch == '>' || ch == '[' || ch == ']';
        if (escape) {
            out.push_back('%');
            AppendHex(out, {&ch, 1});
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string FormDecode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
            HexValue(encoded[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2])));
            i += 2;
        } else {
            out.push_back(encoded[i]);
        }
    }
    return out;
}

std::optional<std::string> FormField(std::string_view body, std::string_view name) {
    auto encoded = FormFieldEncoded(body, name);
    if (!encoded) return std::nullopt;
    return FormDecode(*encoded);
}

std::optional<std::string_view> FormFieldEncoded(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        if (key.find('%') == std::string_view::npos ? key == name : FormDecode(key) == name)
            return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        body.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool IsBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

std::string RelayValue(std::string_view xmlUtf8) {
    std::string value = Base64Encode(xmlUtf8);
    ReplaceAll(value, "+", "%2B");
    return value;
}

std::optional<std::string> RelayXml(std::string_view value) {
    std::string xml;
    if (!DecodeRelayValue(value, false, xml)) return std::nullopt;
    return xml;
}

bool DecodeRelayValue(std::string_view value, bool formEncoded, std::string& xml) {
    const std::size_t start = xml.size();
    xml.reserve(start + value.size() / 4 * 3);
    Base64Stream stream(xml);
    // The Base64 text gathers here and is decoded a block at a time.
    char block[4096];
    std::size_t used = 0;
    std::size_t total = 0;
    auto flush = [&] {
        total += used;
        const bool ok = stream.Feed({block, used});
        used = 0;
        return ok;
    };
    // Where the form-decoded text stands in a "%2B": 1 after its "%", 2 after
    // "%2". Any other "%" would stay in the text and make it not Base64.
    int inPlus = 0;
    auto put = [&](char c) {
        if (inPlus == 1 && c != '2') return false;
        if (inPlus == 2 && c != 'B') return false;
        if (inPlus > 0 || c == '%') {
            inPlus = c == 'B' ? 0 : inPlus + 1;
            if (inPlus > 0) return true;
            c = '+';
        }
        block[used++] = c;
        return used < sizeof block || flush();
    };
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t percent = std::min(value.find('%', i), value.size());
        for (; i < percent && inPlus > 0; ++i)
            if (!put(value[i])) return false;
        while (i < percent) {  // a run without "%": copied as it stands
            const std::size_t take = std::min(percent - i, sizeof block - used);
            std::memcpy(block + used, value.data() + i, take);
            used += take;
            i += take;
            if (used == sizeof block && !flush()) return false;
        }
        if (i == value.size()) break;
        char c = '%';
        if (formEncoded && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
            HexValue(value[i + 2]) >= 0) {
            c = static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 3;
        } else {
            i += 1;
        }
        if (!put(c)) return false;
    }
    if (inPlus > 0 || !flush() || !stream.Finish() || total == 0) return false;
    return IsUtf8(std::string_view(xml).substr(start));
}

std::string ModuleBody(std::string_view encrypted) {
    std::string wrapped;
    wrapped.reserve(kModuleHead.size() + encrypted.size() + kModuleTail.size());
    wrapped.append(kModuleHead).append(encrypted).append(kModuleTail);
    return Base64Encode(wrapped);  // the wrapper is ASCII: its UTF-8 form is itself
}

std::optional<std::string> ModuleData(std::string_view body) {
    std::string wrapped;
    if (body.empty() || !Base64DecodeCanonical(body, wrapped)) return std::nullopt;
    auto data = ModuleDataIn(wrapped);
    if (!data) return std::nullopt;
    return std::string(*data);
}

std::optional<std::string_view> ModuleDataIn(std::string_view wrapped) {
    if (!IsUtf8(wrapped)) return std::nullopt;
    if (wrapped.find("<DATA>") == std::string_view::npos) return std::nullopt;
    return TagView(wrapped, "DATA");
}

std::string RelayAnswer(int result, std::string_view message, std::string_view data) {
    AnswerFrame frame = RelayAnswerFrame(result, message);
    frame.head.reserve(frame.head.size() + data.size() + frame.tail.size());
    return frame.head.append(data).append(frame.tail);
}

AnswerFrame RelayAnswerFrame(int result, std::string_view message) {
    AnswerFrame frame;
    frame.head.append("<RESPONSE><RESULT>").append(std::to_string(result)).append("</RESULT><MSG>");
    frame.head.append(XmlEscaped(message)).append("</MSG><DATA>");
    frame.tail = "</DATA></RESPONSE>";
    return frame;
}

std::string ModuleItem(int code, std::string_view message, std::string_view data) {
    std::string out;
    out.reserve(data.size() + 96);
    out.append("<RESPONSE><CODE>").append(std::to_string(code)).append("</CODE><MESSAGE>");
    out.append(XmlEscaped(message)).append("</MESSAGE><DATA>").append(data);
    out.append("</DATA></RESPONSE>");
    return out;
}

std::string ModuleAnswer(std::string_view returncode, std::string_view returnmsg,
                         std::string_view item) {
    std::string out;
    out.reserve(item.size() + 128);
    out.append("<business><body><returncode>").append(returncode).append("</returncode>");
    out.append("<returnmsg>").append(XmlEscaped(returnmsg)).append("</returnmsg>");
    out.append("<returnitem>").append(item).append("</returnitem></body></business>");
    return Utf8ToGbk(out);
}

std::optional<AnswerFrame> ModuleAnswerFrame(std::string_view returncode,
                                             std::string_view returnmsg, int code,
                                             std::string_view message) {
    AnswerFrame frame;
    frame.head = ModuleAnswer(returncode, returnmsg, ModuleItem(code, message, ""));
    const std::string_view tail = "</DATA></RESPONSE></returnitem></body></business>";
    if (frame.head.size() < tail.size()) return std::nullopt;  // no GBK form
    frame.head.resize(frame.head.size() - tail.size());
    frame.tail = tail;
    return frame;
}

}  // namespace envelope
