#include "HttpHead.h"

#include <cctype>
#include <cstring>

#include "support/AsciiCase.h"
#include "support/Envelope.h"

namespace ofd::server {
namespace {

// A field name: letters, digits and the few marks HTTP allows, no spaces.
bool IsToken(std::string_view name) {
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || std::strchr("!#$%&'*+-.^_`|~", ch)) || ch == 0) return false;
    return !name.empty();
}

// Plain decimal digits (no sign, no spaces), or nothing when not or past 2^63.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return n;
}

HeadResult Refused(int status, const char* message) {
    return {std::nullopt, {status, message}};
}

}  // namespace

bool HasControl(std::string_view line) {
    for (unsigned char ch : line)
        if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return true;
    return false;
}

std::optional<std::uint64_t> ChunkSize(std::string_view line) {
    std::size_t digits = 0;
    std::uint64_t n = 0;
    for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]));
         ++digits) {
        if (digits == 15) return std::nullopt;  // past any body we take
        const char ch = line[digits];
        n = n * 16 + static_cast<std::uint64_t>(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
    }
    if (digits == 0) return std::nullopt;
    std::string_view rest = line.substr(digits);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] != ';' || HasControl(rest))) return std::nullopt;
    return n;
}

HeadResult ParseHttpHead(std::string_view head, std::size_t maxBody) {
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
    const std::string_view version = s2 == std::string_view::npos ? "" : line.substr(s2 + 1);
    if (s1 == std::string_view::npos || s2 <= s1 + 1 || s1 == 0 ||
        (version != "HTTP/1.1" && version != "HTTP/1.0") || HasControl(line))
        return Refused(400, "请求行无效");
    HttpHead result;
    result.method = line.substr(0, s1);
    const std::string_view target = line.substr(s1 + 1, s2 - s1 - 1);
    // "GET /a b HTTP/1.1": where the target ends depends on who reads it.
    if (target.find_first_of(" \t") != std::string_view::npos) return Refused(400, "请求行无效");
    result.path = target.substr(0, target.find('?'));
    result.keepAlive = version == "HTTP/1.1";
    bool chunked = false, hasLength = false, hasType = false;
    for (std::size_t at = lineEnd; at != std::string_view::npos && at < head.size();) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string_view field = head.substr(
            at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
        at = next;
        const std::size_t colon = field.find(':');
        const std::string_view rawName = field.substr(0, colon);
        if (colon == std::string_view::npos || colon == 0 || !IsToken(rawName) || HasControl(field))
            return Refused(400, "请求头无效");
        const std::string name = AsciiLower(rawName);
        const std::string value = AsciiLower(envelope::Trim(field.substr(colon + 1)));
        if (name == "content-length") {
            const std::optional<std::uint64_t> n = Decimal(value);
            if (!n || hasLength) return Refused(400, "Content-Length无效");
            result.length = *n > maxBody ? maxBody + 1 : static_cast<std::size_t>(*n);
            hasLength = true;
        } else if (name == "transfer-encoding") {
            if (value != "chunked" || chunked) return Refused(501, "不支持的Transfer-Encoding");
            chunked = true;
        } else if (name == "connection") {
            if (value.find("close") != std::string::npos) result.keepAlive = false;
            if (value.find("keep-alive") != std::string::npos) result.keepAlive = true;
        } else if (name == "expect") {
            result.expectContinue = value == "100-continue";
        } else if (name == "host") {
            if (result.host) return Refused(400, "Host重复");
            result.host = value;
        } else if (name == "origin") {
            result.origin = true;
        } else if (name == "content-type") {
            if (hasType) return Refused(400, "Content-Type重复");
            hasType = true;
            result.mediaType = envelope::Trim(std::string_view(value).substr(0, value.find(';')));
        }
    }
    if (chunked && hasLength) return Refused(400, "Content-Length与分块编码不能同时使用");
    if (!chunked && result.length > maxBody) return Refused(413, "请求数据过大");
    result.body = chunked     ? HttpHead::Body::Chunked
                  : hasLength ? HttpHead::Body::Length
                              : HttpHead::Body::None;
    if (chunked) result.length = 0;
    return {std::move(result), {}};
}

}  // namespace ofd::server
