#include "service/HttpExchange.h"

#include <cstdio>
#include <ctime>

#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/curl/CurlPost.h"

namespace {

// The header the original client sent: one day before now, as an HTTP date
// (RFC 7231), in English whatever the process's locale: strftime's %a and %b
// would follow LC_TIME, which a Chinese desktop sets.
std::string ExpiresHeader() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t when = std::time(nullptr) - 24 * 60 * 60;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "Expires: %s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[utc.tm_wday % 7], utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

}  // namespace

bool HttpExchange::Post(const std::string& url, const std::string& name, const std::string& value,
                        const std::string& action, std::string& answer, std::string& error) const {
    const std::string prefix = "访问" + action + "错误: ";
    const std::string body = name + "=" + envelope::FormEncode(value);
    curlpost::Request request;
    request.url = url;
    request.body = body;
    request.headers = {ExpiresHeader(), "Content-Type: application/x-www-form-urlencoded",
                       "Accept: text/html, */*",
                       "Expect:"};  // no "100 Continue" round trip for large bodies
    request.protocols = "http";
    request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    request.cookies = true;
    request.connect = m_timeouts.connect;
    request.inactivity = m_timeouts.read;
    curlpost::Result result = curlpost::Post(request);
    if (!result.completed) {
        error = prefix + result.error;
        return false;
    }
    if (result.status != 200) {
        error = prefix + "http " + std::to_string(result.status);
        return false;
    }
    // The relay answers in UTF-8, the program's own encoding: decoding is a
    // check, and bytes that are not UTF-8 decode to nothing.
    answer = IsUtf8(result.body) ? std::move(result.body) : std::string();
    return true;
}
