#include "support/UnixUrl.h"

#include <cctype>

namespace unixurl {

namespace {

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    ch = static_cast<char>(ch | 0x20);
    return ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
}

}  // namespace

std::string ForSocket(std::string_view socketPath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url(kScheme);
    for (unsigned char ch : socketPath) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            url += static_cast<char>(ch);
        } else {
            url += '%';
            url += kHex[ch >> 4];
            url += kHex[ch & 15];
        }
    }
    return url + "/";
}

std::optional<Target> Parse(std::string_view url) {
    if (!url.starts_with(kScheme)) return std::nullopt;
    url.remove_prefix(kScheme.size());
    const std::size_t slash = url.find('/');
    const std::string_view encoded = url.substr(0, slash);
    Target target;
    target.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            target.socket += encoded[i];
            continue;
        }
        const int high = i + 2 < encoded.size() ? HexValue(encoded[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(encoded[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
        target.socket += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (target.socket.empty() || target.socket.front() != '/') return std::nullopt;
    return target;
}

}  // namespace unixurl
