#include "service/HttpExchange.h"

#include <curl/curl.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "support/Codepage.h"
#include "support/Envelope.h"

namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl_global_init is not thread-safe; every user in the process goes through here.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's low-speed check averages over a window of several seconds, so right
// after an upload it lets a silent server go on for longer than the limit. This
// tracks the last byte moved in either direction and ends the exchange exactly
// when the inactivity limit passes; the low-speed check stays as a backstop.
struct Inactivity {
    std::chrono::milliseconds limit;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    curl_off_t moved = 0;
    bool expired = false;
};

int CheckInactivity(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                    curl_off_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* state = static_cast<Inactivity*>(user);
    auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != state->moved) {
        state->moved = dlnow + ulnow;
        state->last = now;
    } else if (now - state->last >= state->limit) {
        state->expired = true;
        return 1;  // abort the transfer
    }
    return 0;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The header the original client sent: one day before now, as an HTTP date.
std::string ExpiresHeader() {
    std::time_t when = std::time(nullptr) - 24 * 60 * 60;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char buf[64];
    std::strftime(buf, sizeof buf, "Expires: %a, %d %b %Y %H:%M:%S GMT", &utc);
    return buf;
}

}  // namespace

bool HttpExchange::Post(const std::string& url, const std::string& name, const std::string& value,
                        const std::string& action, std::string& answer, std::string& error) const {
    GlobalInit();
    const std::string prefix = "访问" + action + "错误: ";
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        error = prefix + "curl_easy_init failed";
        return false;
    }
    const std::string body = name + "=" + envelope::FormEncode(value);
    std::unique_ptr<curl_slist, SlistFree> headers;
    for (const std::string& h :
         {ExpiresHeader(), std::string("Content-Type: application/x-www-form-urlencoded"),
          std::string("Accept: text/html, */*"),
          std::string("Expect:")}) {  // no "100 Continue" round trip for large bodies
        curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
        if (!grown) {
            error = prefix + "out of memory";
            return false;
        }
        (void)headers.release();
        headers.reset(grown);
    }

    std::string received;
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    // Inactivity, not a deadline: fail when no byte moves for the read time-out.
    Inactivity inactivity{m_timeouts.read};
    const auto readSeconds = std::chrono::ceil<std::chrono::seconds>(m_timeouts.read).count();
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(readSeconds));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckInactivity);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &inactivity);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

    CURLcode rc = curl_easy_perform(c);
    if (inactivity.expired) {
        error = prefix + "Operation timed out: no data for " +
                std::to_string(m_timeouts.read.count()) + " ms";
        return false;
    }
    if (rc != CURLE_OK) {
        error = prefix + (message[0] ? message : curl_easy_strerror(rc));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        error = prefix + "http " + std::to_string(status);
        return false;
    }
    // The relay answers in UTF-8, the program's own encoding: decoding is a
    // check, and bytes that are not UTF-8 decode to nothing.
    answer = IsUtf8(received) ? std::move(received) : std::string();
    return true;
}
