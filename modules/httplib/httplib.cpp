// httplib.so: the OFD service transport on cpp-httplib's client.
//
// HttpSend(url, body, extra) posts the module body as the raw request body
// (text/plain; charset=UTF-8, no form encoding, so Base64's "+" arrives as "+")
// and returns the answer body unchanged: the service's `business` answer, GBK.
// When the exchange itself fails (no connection, a time-out, a status other
// than 200) it returns a `business` answer of its own with a non-zero
// returncode and the reason in returnmsg. `extra` is reserved (the reader
// passes ""). http, https with the system's certificates, and http+unix (a
// service on a Unix domain socket, support/UnixUrl.h); no proxy. Each call uses its own
// client, so calls on several threads at once are safe. The result belongs to the module and stays
// valid until the calling thread's next call of the same export. No exception leaves the module.
#include <httplib.h>

#include <string>

#include "ModuleExport.h"
#include "support/Envelope.h"
#include "support/UnixUrl.h"

namespace {

constexpr time_t kConnectSeconds = 30;
constexpr time_t kReadSeconds = 180;  // per read: an inactivity limit, not a deadline

std::string Failure(const std::string& code, const std::string& message) {
    return envelope::ModuleAnswer(code, "httplib.so: " + message, "");
}

// "http://host:port/path" -> {"http://host:port", "/path"}.
bool SplitUrl(const std::string& url, std::string& origin, std::string& path) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string name = url.substr(0, scheme);
    if (name != "http" && name != "https") return false;
    auto slash = url.find('/', scheme + 3);
    origin = url.substr(0, slash);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    return origin.size() > scheme + 3;
}

httplib::Result Post(httplib::Client& client, const std::string& path,
                     const httplib::Headers& headers, const std::string& body) {
    client.set_connection_timeout(kConnectSeconds);
    client.set_read_timeout(kReadSeconds);
    client.set_write_timeout(kReadSeconds);
    client.set_keep_alive(false);
    return client.Post(path.c_str(), headers, body, "text/plain; charset=UTF-8");
}

// The service's answer, or the module's own for a failed exchange.
std::string Answer(const httplib::Result& res) {
    if (!res) {
        auto error = res.error();
        return Failure(std::to_string(static_cast<int>(error)), httplib::to_string(error));
    }
    if (res->status != 200)
        return Failure(std::to_string(res->status), "http " + std::to_string(res->status));
    return res->body;
}

std::string Exchange(const char* url, const std::string& body) {
    if (const auto local = unixurl::Parse(url ? url : "")) {
        // cpp-httplib would name the socket's path as the host.
        httplib::Client client(local->socket);
        client.set_address_family(AF_UNIX);
        return Answer(Post(client, local->path, {{"Host", unixurl::kHost}}, body));
    }
    std::string origin, path;
    if (!url || !SplitUrl(url, origin, path))
        return Failure("-1", std::string("unsupported address: ") + (url ? url : ""));
    httplib::Client client(origin);
    return Answer(Post(client, path, {}, body));
}

// A failure inside an export still answers as the module answers its own failures.
template <typename F>
const char* Guarded(F&& produce) {
    return GuardedResult(produce,
                         [](const std::string& message) { return Failure("-1", message); });
}

}  // namespace

LQ_EXPORT const char* HttpSend(const char* url, const char* body, const char* /*extra*/) {
    return Guarded([&] { return Exchange(url, body ? body : ""); });
}
