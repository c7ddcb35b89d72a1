#include "support/curl/CurlHttp.h"

#include <curl/curl.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

#include "support/UnixUrl.h"

namespace curlhttp {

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

int CheckInactivity(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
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

struct Received {
    std::string body;
    bool outOfMemory = false;
};

// Called from C: nothing may be thrown through libcurl. Returning less than
// given ends the transfer with CURLE_WRITE_ERROR.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    try {
        received->body.append(data, size * count);
    } catch (const std::bad_alloc&) {
        received->outOfMemory = true;
        return 0;
    }
    return size * count;
}

Result Failed(int code, std::string error) {
    Result r;
    r.curlCode = code;
    r.error = std::move(error);
    return r;
}

}  // namespace

std::string ExpiresYesterday() {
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

Result Exchange(const Request& request) {
    try {
        GlobalInit();
        std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
        if (!curl) return Failed(CURLE_FAILED_INIT, "curl_easy_init failed");
        std::unique_ptr<curl_slist, SlistFree> headers;
        for (const std::string& h : request.headers) {
            curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
            if (!grown) return Failed(CURLE_OUT_OF_MEMORY, "out of memory");
            (void)headers.release();
            headers.reset(grown);
        }

        Received received;
        char message[CURL_ERROR_SIZE] = {};
        Inactivity inactivity{request.inactivity};
        CURL* c = curl.get();
        // A service on a socket is asked as the host it takes, through the socket.
        const std::optional<unixurl::Target> local = unixurl::Parse(request.url);
        const std::string url =
            local ? "http://" + std::string(unixurl::kHost) + local->path : request.url;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        if (local) curl_easy_setopt(c, CURLOPT_UNIX_SOCKET_PATH, local->socket.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (request.cookies) curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
        if (!request.userAgent.empty())
            curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        if (request.post) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        }
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect.count()));
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(request.inactivity).count();
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckInactivity);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &inactivity);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

        const CURLcode rc = curl_easy_perform(c);
        if (inactivity.expired)
            return Failed(CURLE_OPERATION_TIMEDOUT, "Operation timed out: no data for " +
                                                        std::to_string(request.inactivity.count()) +
                                                        " ms");
        if (received.outOfMemory) return Failed(CURLE_OUT_OF_MEMORY, "out of memory");
        if (rc != CURLE_OK) return Failed(rc, message[0] ? message : curl_easy_strerror(rc));
        Result r;
        r.completed = true;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        r.body = std::move(received.body);
        return r;
    } catch (const std::bad_alloc&) {
        return Failed(CURLE_OUT_OF_MEMORY, "out of memory");
    }
}

}  // namespace curlhttp
