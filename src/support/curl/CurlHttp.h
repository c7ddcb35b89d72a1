// One HTTP exchange over libcurl, set up the same way for every client in the
// program: the built-in exchange of transport mode 0, httpcurl.so and the update
// check.
//
// A fresh handle per call (nothing carries over between calls, so calls on
// several threads at once are safe), no proxy whatever the environment says, no
// signals, only the protocols asked for, a connect time-out and an inactivity
// limit that ends the exchange when no byte has moved for that long. Never throws:
// running out of memory while receiving ends the exchange as an error.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace curlhttp {

struct Request {
    std::string url;   // also an http+unix address (support/UnixUrl.h)
    bool post = true;  // POST `body`, or GET
    std::string_view body;
    std::vector<std::string> headers;  // "Name: value" lines
    const char* protocols = "http";    // libcurl's list, e.g. "http,https"
    std::string userAgent;             // none sent when empty
    bool cookies = false;              // the cookie engine, nothing read from disk
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds inactivity{180000};
};

struct Result {
    bool completed = false;  // an HTTP answer arrived; `status` and `body` are valid
    long status = 0;
    std::string body;
    int curlCode = 0;   // libcurl's code when not completed
    std::string error;  // libcurl's message, or the inactivity or memory reason
};

Result Exchange(const Request& request);

// The header the original clients sent, "Expires: " + one day before now as an
// HTTP date (RFC 7231), in English whatever the process's locale: strftime's
// %a and %b would follow LC_TIME, which a Chinese desktop sets.
std::string ExpiresYesterday();

}  // namespace curlhttp
