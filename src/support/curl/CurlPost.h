// One HTTP POST over libcurl, set up the same way for every client in the
// program: the built-in exchange of transport mode 0 and httpcurl.so.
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

namespace curlpost {

struct Request {
    std::string url;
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

Result Post(const Request& request);

}  // namespace curlpost
