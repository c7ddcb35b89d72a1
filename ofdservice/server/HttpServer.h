// A small HTTP/1.1 server for the service's POST requests, built so that no
// client can hold it up or make it hold unbounded memory:
//
// - One thread reads and writes every connection without blocking; workers
//   see only complete requests. A client that sends slowly, or reads its
//   answer slowly, costs a socket and its buffer, never a worker.
// - A request's head must arrive within headTimeout of its first byte, the
//   whole request within requestTimeout, and no connection may go silent for
//   readTimeout in the middle of a request or idleTimeout between requests.
// - One peer address holds at most maxPerPeer connections and the server
//   maxConnections: past that a connection without a complete request is
//   closed to make room, one being closed after an answer first, then the
//   longest idle between requests, then the one that has waited longest in
//   the middle of a request (never one being answered).
// - Bodies, with Content-Length or chunked, are capped at maxBody; the
//   request bytes received and held across all connections are capped at
//   maxHeld, and those of one peer's connections together at maxPeerHeld
//   (a declared length reserves nothing). Past either the request is
//   answered 413 or 503 and its connection closed.
// - Framing that two servers could read two ways (Content-Length twice or
//   with chunked, a folded or malformed header line, a chunk size that is
//   not plain hexadecimal) is answered 400 and the connection closed, so
//   nothing sent behind it is taken as a request.
// - No web page can use it: a request with an Origin field, or whose Host
//   does not name the server's own address, is answered 403 before its body
//   is read, and so is one in a form the server does not take (FormCheck).
// - On a Unix domain socket only the user running the server is served: a
//   connection of any other user (its credentials as the kernel gives them)
//   is answered 403 before anything it sends is read. Each process of the
//   user counts as a peer of its own there.
//
// The handler runs on the workers and must not throw.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ofd::server {

// How long running requests get to be answered once Stop is called.
inline constexpr std::chrono::seconds kDrainTime{5};

struct HttpRequest {
    std::string method;
    std::string path;  // without the query
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    // Sent right before and after `body`, as parts of it: an answer wrapped
    // around a large text goes out without the text being copied.
    std::string before{}, after{};
};

struct HttpLimits {
    std::size_t maxBody = std::size_t{256} << 20;
    std::size_t maxHeld = std::size_t{320} << 20;
    std::size_t maxPeerHeld = std::size_t{256} << 20;  // one peer: one largest body
    std::size_t maxHead = 64 << 10;
    std::chrono::milliseconds headTimeout{10'000};
    std::chrono::milliseconds readTimeout{10'000};
    std::chrono::milliseconds idleTimeout{10'000};
    std::chrono::milliseconds requestTimeout{60'000};
    std::chrono::milliseconds writeTimeout{30'000};
    int maxPerPeer = 32;
    int maxConnections = 512;
    int workers = 16;
};

class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // The forms the server takes: 0 to read the body of a request with this
    // method, path and media type (lower-cased, without parameters), or the
    // status it is refused with instead.
    using FormCheck = std::function<int(std::string_view method, std::string_view path,
                                        std::string_view mediaType)>;

    HttpServer(const HttpLimits& limits, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0 picks a free one); the bound port, or -1. The
    // Host a request names must be `host`, or for a loopback or wildcard
    // address one of localhost, 127.0.0.1 and [::1], with this port or none.
    int Bind(const std::string& host, int port);
    // Binds the Unix domain socket `path` (made 0600), which must not exist;
    // the Host requests name is unixurl::kHost. False when it cannot be bound.
    bool BindSocket(const std::string& path);
    // One more name the Host of a request may carry (as a load balancer that
    // names the server so), with the bound port or none. Before Run.
    void AcceptHost(const std::string& name);
    // Before Run; without one every form is taken.
    void SetFormCheck(FormCheck check);
    // Makes Run return once no connection has been open for `after` and
    // `mayStop` agrees (it is asked from the serving thread then, as often as
    // every tenth of a second). Before Run.
    void StopWhenIdle(std::chrono::milliseconds after, std::function<bool()> mayStop);
    // Serves until Stop(); false when it could not serve (not bound). On Stop
    // it takes no new requests, gives running ones a few seconds to be
    // answered, then closes every connection and returns.
    bool Run();
    // From any thread, also before Run.
    void Stop();
    bool IsRunning() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ofd::server
