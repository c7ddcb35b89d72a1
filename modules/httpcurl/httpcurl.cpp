// httpcurl.so: the OFD service transport on libcurl.
//
// HttpSend(url, body, extra, flags) posts the module body as the raw request
// body (text/plain; charset=UTF-8, no form encoding, so Base64's "+" arrives as
// "+") and returns the answer body unchanged: the service's `business` answer,
// GBK. When the exchange itself fails (no connection, a time-out, a status
// other than 200) it returns a `business` answer of its own with a non-zero
// returncode and libcurl's reason in returnmsg. `extra` and `flags` are
// reserved (the reader passes "" and 50). Never uses a proxy, whatever the
// environment says. Each call uses its own handle, so calls on several threads
// at once are safe. The result belongs to the module and stays valid until the
// calling thread's next call of the same export. No exception leaves the module.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "ModuleExport.h"
#include "support/Envelope.h"


namespace {

constexpr long kConnectMs = 30000;
constexpr long kInactivitySeconds = 180;

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string Failure(const std::string& code, const std::string& message) {
    return envelope::ModuleAnswer(code, "httpcurl.so: " + message, "");
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string Exchange(const char* url, const std::string& body) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return Failure("-1", "curl_easy_init failed");
    CURL* c = curl.get();
    std::unique_ptr<curl_slist, SlistFree> headers(
        curl_slist_append(nullptr, "Content-Type: text/plain; charset=UTF-8"));
    if (headers) curl_slist_append(headers.get(), "Expect:");

    std::string received;
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url ? url : "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kInactivitySeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        return Failure(std::to_string(static_cast<int>(rc)),
                       message[0] ? message : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return Failure(std::to_string(status), "http " + std::to_string(status));
    return received;
}

// A failure inside an export still answers as the module answers its own failures.
template <typename F>
const char* Guarded(F&& produce) {
    return GuardedResult(produce, [](const std::string& message) { return Failure("-1", message); });
}

}  // namespace

LQ_EXPORT const char* HttpSend(const char* url, const char* body, const char* /*extra*/,
                               int /*flags*/) {
    return Guarded([&] { return Exchange(url, body ? body : ""); });
}
