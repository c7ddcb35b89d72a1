#include "service/HttpExchange.h"

#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/curl/CurlHttp.h"

bool HttpExchange::Post(const std::string& url, const std::string& name, const std::string& value,
                        const std::string& action, std::string& answer, std::string& error) const {
    const std::string prefix = "访问" + action + "错误: ";
    const std::string body = name + "=" + envelope::FormEncode(value);
    curlhttp::Request request;
    request.url = url;
    request.body = body;
    request.headers = {curlhttp::ExpiresYesterday(),
                       "Content-Type: application/x-www-form-urlencoded", "Accept: text/html, */*",
                       "Expect:"};  // no "100 Continue" round trip for large bodies
    request.protocols = "http";
    request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    request.cookies = true;
    request.connect = m_timeouts.connect;
    request.inactivity = m_timeouts.read;
    curlhttp::Result result = curlhttp::Exchange(request);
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
