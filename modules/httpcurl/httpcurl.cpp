// httpcurl.so: the OFD service transport on libcurl.
//
// HttpSend(url, body, extra, flags) posts the module body as the raw request
// body (text/plain; charset=UTF-8, no form encoding, so Base64's "+" arrives as
// "+") and returns the answer body unchanged: the service's `business` answer,
// GBK. When the exchange itself fails (no connection, a time-out, a status
// other than 200) it returns a `business` answer of its own with a non-zero
// returncode and libcurl's reason in returnmsg. `extra` and `flags` are
// reserved (the reader passes "" and 50). http and https only, never a proxy,
// whatever the environment says; the set-up is the built-in exchange's
// (support/curl). Each call uses its own handle, so calls on several threads
// at once are safe. The result belongs to the module and stays valid until the
// calling thread's next call of the same export. No exception leaves the module.
#include <string>

#include "ModuleExport.h"
#include "support/Envelope.h"
#include "support/curl/CurlHttp.h"

namespace {

constexpr std::chrono::milliseconds kConnect{30000};
constexpr std::chrono::milliseconds kInactivity{180000};

std::string Failure(const std::string& code, const std::string& message) {
    return envelope::ModuleAnswer(code, "httpcurl.so: " + message, "");
}

std::string Exchange(const char* url, const std::string& body) {
    curlhttp::Request request;
    request.url = url ? url : "";
    request.body = body;
    request.headers = {"Content-Type: text/plain; charset=UTF-8", "Expect:"};
    request.protocols = "http,https";
    request.connect = kConnect;
    request.inactivity = kInactivity;
    curlhttp::Result result = curlhttp::Exchange(request);
    if (!result.completed) return Failure(std::to_string(result.curlCode), result.error);
    if (result.status != 200)
        return Failure(std::to_string(result.status), "http " + std::to_string(result.status));
    return std::move(result.body);
}
// A failure inside an export still answers as the module answers its own failures.
template <typename F>
const char* Guarded(F&& produce) {
    return GuardedResult(produce,
                         [](const std::string& message) { return Failure("-1", message); });
}

}  // namespace

LQ_EXPORT const char* HttpSend(const char* url, const char* body, const char* /*extra*/,
                               int /*flags*/) {
    return Guarded([&] { return Exchange(url, body ? body : ""); });
}
