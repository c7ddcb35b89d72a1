#include "HttpServer.h"

#include "HttpHead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/AsciiCase.h"
#include "support/UnixUrl.h"

namespace ofd::server {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection closed after an error answer is read and discarded,
// so that the client sees the answer rather than a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kReadChunk = 64 << 10;
// How long a worker goes on sending its answer before it leaves the rest to the loop.
constexpr std::chrono::milliseconds kWorkerSendTime{100};

constexpr const char* kTooMuchHeld = "服务繁忙：正在接收的请求数据过多，请稍后再试";
constexpr const char* kOtherUser = "本服务只为启动它的用户服务";
constexpr const char* kFromPage = "本服务不接受网页发来的请求";
constexpr const char* kOtherHost = "请求的主机名不是本服务的地址";

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

std::string PeerAddress(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text,
                  sizeof text);
    return text;
}

// Numeric hosts that are this machine, and the wildcards that include it.
bool LoopbackOrAny(const std::string& host) {
    if (host.empty() || host == "0.0.0.0" || host == "::" || host == "::1" || host == "localhost")
        return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// A host as the Host field writes it: an IPv6 address in brackets, lower case.
std::string HostName(const std::string& host) {
    const std::string lower = AsciiLower(host);
    return lower.find(':') != std::string::npos ? "[" + lower + "]" : lower;
}

// An answer on its way out: the head and the body's parts, and what the
// socket has taken so far.
struct Answer {
    std::string parts[4];  // head, then the body as before, body, after
    std::size_t size = 0;
    std::size_t sent = 0;
    bool close = false;   // the connection closes after it
    bool broken = false;  // the peer is gone
    // When a worker sent it whole, which the loop learns a moment later.
    std::chrono::steady_clock::time_point sentAt{};
    bool Done() const { return sent == size; }
};

Answer MakeAnswer(HttpResponse res, bool close) {
    Answer a;
    a.close = close;
    const std::size_t length = res.before.size() + res.body.size() + res.after.size();
    std::string& head = a.parts[0];
    head = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
    if (!res.contentType.empty()) head += "Content-Type: " + res.contentType + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    a.parts[1] = std::move(res.before);
    a.parts[2] = std::move(res.body);
    a.parts[3] = std::move(res.after);
    a.size = head.size() + length;
    return a;
}

// Sends what the non-blocking socket takes now; sets `broken` on an error.
void SendSome(int fd, Answer& a) {
    while (!a.Done() && !a.broken) {
        iovec parts[4];
        int count = 0;
        std::size_t skip = a.sent;
        for (const std::string& part : a.parts) {
            if (skip >= part.size()) {
                skip -= part.size();
                continue;
            }
            parts[count++] = {const_cast<char*>(part.data()) + skip, part.size() - skip};
            skip = 0;
        }
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0)
            a.broken = true;
        else
            a.sent += static_cast<std::size_t>(n);
    }
}

// Sends as SendSome does, waiting for the socket to take more for up to
// kWorkerSendTime: an answer larger than the socket's buffer goes out without
// a trip through the loop, while a slow reader holds a worker no longer.
void SendWhileQuick(int fd, Answer& a) {
    const auto until = std::chrono::steady_clock::now() + kWorkerSendTime;
    SendSome(fd, a);
    while (!a.Done() && !a.broken) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
        SendSome(fd, a);
    }
}

// A complete request for the workers, with what they need to answer it.
struct Job {
    std::uint64_t id = 0;
    int fd = -1;
    bool close = false;
    HttpRequest request;
};

struct Conn {
    enum class State { Idle, Reading, Working, Writing, Lingering };
    enum class Body { None, Length, Chunked, Done };
    enum class Chunk { Size, Data, Crlf, Trailer };

    int fd = -1;
    std::uint64_t id = 0;
    std::string peer;
    State state = State::Idle;
    std::string in;  // received, not yet taken into a request
    // The request being read.
    HttpRequest request;
    Body body = Body::None;
    Chunk chunk = Chunk::Size;
    std::size_t want = 0;  // body bytes still to come (Length), or of this chunk
    bool keepAlive = true;
    Answer out;                  // the answer being written
    std::size_t held = 0;        // bytes counted in Impl::held
    Clock::time_point since;     // request started, or idle since, or linger began
    Clock::time_point lastByte;  // last byte read or written
};

}  // namespace

struct HttpServer::Impl {
    HttpLimits limits;
    Handler handler;
    FormCheck formCheck;
    int listenFd = -1;
    bool onSocket = false;  // a Unix domain socket: peers are told apart by their credentials
    // Names the Host of a request may carry, and the port it may add (none on a socket).
    std::vector<std::string> hosts;
    int port = -1;
    // StopWhenIdle's settings, and since when no connection has been open.
    std::chrono::milliseconds idleStop{0};
    std::function<bool()> mayStop;
    Clock::time_point idleSince = Clock::now();
    int wakeFd = -1;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};

    std::unordered_map<std::uint64_t, std::unique_ptr<Conn>> conns;
    std::map<std::string, int> perPeer;
    std::map<std::string, std::size_t> peerHeld;
    std::uint64_t nextId = 1;
    std::size_t held = 0;
    // Out of descriptors: the listening socket rests until then instead of
    // waking every poll.
    Clock::time_point acceptRestsUntil{};

    // Complete requests for the workers, and their answers back.
    std::mutex mutex;
    std::deque<Job> jobs;
    std::vector<std::pair<std::uint64_t, Answer>> done;
    bool workersQuit = false;
    std::vector<std::thread> workers;
    // Idle workers, the most recently idle last, which takes the next job:
    // its caches (the allocator's, the processor's) are the warmest, where
    // waking any waiter takes the workers in turn and starts each job cold.
    struct IdleWorker {
        std::condition_variable wake;
        bool woken = false;
    };
    std::vector<IdleWorker*> idle;

    // Under `mutex`. The worker cannot leave its wait, and take its
    // IdleWorker with it, before the lock is let go.
    void WakeIdleWorker() {
        if (idle.empty()) return;
        IdleWorker* w = idle.back();
        idle.pop_back();
        w->woken = true;
        w->wake.notify_one();
    }

    void Wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
    }

    // Runs requests; a worker sends what the socket takes of the answer at
    // once (the loop does not touch a connection while it is being worked
    // on) and leaves the rest, and what follows, to the loop.
    void WorkerLoop() {
        IdleWorker self;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                while (!workersQuit && jobs.empty()) {
                    self.woken = false;
                    idle.push_back(&self);
                    self.wake.wait(lock, [&] { return self.woken || workersQuit; });
                    std::erase(idle, &self);
                }
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            HttpResponse res;
            try {
                res = handler(job.request);
            } catch (...) {
                res = {500, "text/plain; charset=UTF-8", "服务内部错误"};
            }
            job.request = {};  // the request body goes before the answer waits to be sent
            Answer answer = MakeAnswer(std::move(res), job.close || stopping);
            SendWhileQuick(job.fd, answer);
            if (answer.Done()) answer.sentAt = Clock::now();
            {
                std::lock_guard lock(mutex);
                done.emplace_back(job.id, std::move(answer));
            }
            Wake();
        }
    }

    // Sets the bytes `c` holds to `bytes`; false (nothing changed) when that
    // would pass maxHeld, or the share of its peer's connections together.
    bool Hold(Conn& c, std::size_t bytes) {
        std::size_t& peer = peerHeld[c.peer];
        if (bytes > c.held &&
            (held - c.held + bytes > limits.maxHeld || peer - c.held + bytes > limits.maxPeerHeld))
            return false;
        held = held - c.held + bytes;
        peer = peer - c.held + bytes;
        if (peer == 0) peerHeld.erase(c.peer);
        c.held = bytes;
        return true;
    }

    void Close(Conn& c) {
        Hold(c, 0);
        close(c.fd);
        if (--perPeer[c.peer] <= 0) perPeer.erase(c.peer);
        conns.erase(c.id);  // c is gone from here on
    }

    // Whether `c` may be closed to make room: not while it is being answered.
    static bool Evictable(const Conn& c) {
        return c.state == Conn::State::Idle || c.state == Conn::State::Reading ||
               c.state == Conn::State::Lingering;
    }

    // The order connections are given up in: one being closed after an
    // answer, then one idle between requests, then one in the middle of a request.
    static int EvictionRank(const Conn& c) {
        return c.state == Conn::State::Lingering ? 0 : c.state == Conn::State::Idle ? 1 : 2;
    }

    // Closes one connection of `peer` (any peer when empty) without a
    // complete request, the first by EvictionRank and then the one that has
    // waited longest; false when there is none.
    bool EvictOldest(const std::string& peer) {
        Conn* first = nullptr;
        for (auto& [id, c] : conns) {
            if (!Evictable(*c) || (!peer.empty() && c->peer != peer)) continue;
            if (!first || EvictionRank(*c) < EvictionRank(*first) ||
                (EvictionRank(*c) == EvictionRank(*first) && c->since < first->since))
                first = c.get();
        }
        if (!first) return false;
        Close(*first);
        return true;
    }

    // Whom a new connection comes from: its address, or on a socket its
    // process; `foreign` (and "uid N") for another user than the server's own.
    std::string Peer(int fd, const sockaddr_storage& addr, bool& foreign) const {
        foreign = false;
        if (!onSocket) return PeerAddress(addr);
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) cred.uid = uid_t(-1);
        foreign = cred.uid != geteuid();
        return foreign ? "uid " + std::to_string(cred.uid) : "pid " + std::to_string(cred.pid);
    }

    // Whether a request's Host names this server.
    bool HostAccepted(const std::optional<std::string>& host) const {
        if (!host) return false;
        std::string_view name = *host, portText;
        const std::size_t colon = name.rfind(':');
        if (colon != std::string_view::npos && name.find(']', colon) == std::string_view::npos) {
            portText = name.substr(colon + 1);
            name = name.substr(0, colon);
            if (port < 0 || portText != std::to_string(port)) return false;
        }
        return std::find(hosts.begin(), hosts.end(), name) != hosts.end();
    }

    void Accept() {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    acceptRestsUntil = Clock::now() + std::chrono::milliseconds(100);
                return;  // EAGAIN, or a connection that went away before it was taken
            }
            bool foreign = false;
            const std::string peer = Peer(fd, addr, foreign);
            bool room = true;
            // Connections whose answers the workers have finished are idle
            // ones: taken back before choosing one to close.
            if (perPeer[peer] >= limits.maxPerPeer ||
                static_cast<int>(conns.size()) >= limits.maxConnections)
                TakeAnswers();
            if (perPeer[peer] >= limits.maxPerPeer) room = EvictOldest(peer);
            if (room && static_cast<int>(conns.size()) >= limits.maxConnections)
                room = EvictOldest({});
            if (!room) {
                close(fd);
                if (perPeer[peer] == 0) perPeer.erase(peer);
                continue;
            }
            // Answers go out whole, head and body in one call: the end of one
            // must not wait for the peer to acknowledge its start.
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->id = nextId++;
            c->peer = peer;
            c->since = c->lastByte = Clock::now();
            ++perPeer[peer];
            Conn& added = *c;
            conns.emplace(c->id, std::move(c));
            // Nothing another user sends is read: the answer says why, and
            // what comes is discarded until the connection closes.
            if (foreign) Refuse(added, 403, kOtherUser);
        }
    }

    void StartAnswer(Conn& c, Answer answer) {
        c.out = std::move(answer);
        c.state = Conn::State::Writing;
        c.lastByte = Clock::now();
        Write(c);
    }

    // An answer to a request that is not read to its end: the connection closes after it.
    void Refuse(Conn& c, int status, const std::string& message) {
        c.request = {};
        c.in.clear();
        c.body = Conn::Body::None;
        Hold(c, 0);
        StartAnswer(c, MakeAnswer({status, "text/plain; charset=UTF-8", message}, true));
    }

    // Parses the head at the start of c.in; false when it is not complete yet
    // or was refused (answered, the connection closing; see ParseHttpHead).
    bool ReadHead(Conn& c) {
        std::size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (c.in.size() > limits.maxHead) Refuse(c, 431, "请求头过大");
            return false;
        }
        if (end > limits.maxHead) {
            Refuse(c, 431, "请求头过大");
            return false;
        }
        HeadResult parsed = ParseHttpHead(std::string_view(c.in).substr(0, end), limits.maxBody);
        c.in.erase(0, end + 4);
        if (!parsed.head) {
            Refuse(c, parsed.refusal.status, parsed.refusal.message);
            return false;
        }
        HttpHead& head = *parsed.head;
        // Who sent it and in what form, before a byte of the body is taken.
        if (head.origin) {
            Refuse(c, 403, kFromPage);
            return false;
        }
        if (!HostAccepted(head.host)) {
            Refuse(c, 403, kOtherHost);
            return false;
        }
        if (formCheck) {
            if (const int status = formCheck(head.method, head.path, head.mediaType)) {
                Refuse(c, status,
                       status == 404   ? "没有这个服务地址"
                       : status == 405 ? "只接受POST请求"
                                       : "请求数据的类型不对");
                return false;
            }
        }
        c.request.method = std::move(head.method);
        c.request.path = std::move(head.path);
        c.keepAlive = head.keepAlive;
        // Only bytes that arrived are held: a declared length reserves nothing.
        if (!Hold(c, c.in.size())) {
            Refuse(c, 503, kTooMuchHeld);
            return false;
        }
        c.body = head.body == HttpHead::Body::Chunked                     ? Conn::Body::Chunked
                 : head.body == HttpHead::Body::Length && head.length > 0 ? Conn::Body::Length
                                                                          : Conn::Body::Done;
        c.chunk = Conn::Chunk::Size;
        c.want = head.length;
        if (head.expectContinue && c.body != Conn::Body::Done) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] auto n = send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
        }
        return true;
    }

    // Takes body bytes from c.in; false on a broken or too large body (answered).
    bool ReadBody(Conn& c) {
        std::string& body = c.request.body;
        std::size_t pos = 0;
        while (c.body == Conn::Body::Length || c.body == Conn::Body::Chunked) {
            if (c.body == Conn::Body::Length || c.chunk == Conn::Chunk::Data) {
                std::size_t take = std::min(c.want, c.in.size() - pos);
                body.append(c.in, pos, take);
                pos += take;
                c.want -= take;
                if (c.want > 0) break;
                if (c.body == Conn::Body::Length)
                    c.body = Conn::Body::Done;
                else
                    c.chunk = Conn::Chunk::Crlf;
                continue;
            }
            std::size_t eol = c.in.find("\r\n", pos);
            if (eol == std::string::npos) {
                if (c.in.size() - pos > 4096) {
                    Refuse(c, 400, "分块编码无效");
                    return false;
                }
                break;
            }
            std::string line = c.in.substr(pos, eol - pos);
            pos = eol + 2;
            if (c.chunk == Conn::Chunk::Crlf) {
                if (!line.empty()) {
                    Refuse(c, 400, "分块编码无效");
                    return false;
                }
                c.chunk = Conn::Chunk::Size;
            } else if (c.chunk == Conn::Chunk::Trailer) {
                if (line.empty()) {
                    c.body = Conn::Body::Done;
                } else if (line[0] == ' ' || line[0] == '\t' || HasControl(line)) {
                    Refuse(c, 400, "分块编码无效");  // trailers are skipped, but never folded
                    return false;
                }
            } else {
                auto n = ChunkSize(line);
                if (!n) {
                    Refuse(c, 400, "分块编码无效");
                    return false;
                }
                if (*n > limits.maxBody - body.size()) {
                    Refuse(c, 413, "请求数据过大");
                    return false;
                }
                c.want = static_cast<std::size_t>(*n);
                c.chunk = *n == 0 ? Conn::Chunk::Trailer : Conn::Chunk::Data;
            }
        }
        c.in.erase(0, pos);
        return true;
    }

    void Dispatch(Conn& c) {
        c.state = Conn::State::Working;
        {
            std::lock_guard lock(mutex);
            jobs.push_back({c.id, c.fd, !c.keepAlive, std::move(c.request)});
            WakeIdleWorker();
        }
        c.request = {};
        c.body = Conn::Body::None;
    }

    // Moves `c` on with what it has received: a head, body bytes, a request.
    void Advance(Conn& c) {
        while (c.state == Conn::State::Idle || c.state == Conn::State::Reading) {
            if (c.in.empty() && c.body == Conn::Body::None) return;
            if (c.state == Conn::State::Idle) {
                c.state = Conn::State::Reading;
                c.since = Clock::now();
            }
            if (c.body == Conn::Body::None && !ReadHead(c)) return;
            if (c.state != Conn::State::Reading || !ReadBody(c)) return;
            if (!Hold(c, c.in.size() + c.request.body.size())) {
                Refuse(c, 503, kTooMuchHeld);
                return;
            }
            if (c.body != Conn::Body::Done) return;
            Dispatch(c);
        }
    }

    // Reads what has arrived; false when the connection was closed.
    bool Read(Conn& c) {
        char buf[kReadChunk];
        for (;;) {
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.lastByte = Clock::now();
                if (c.state == Conn::State::Lingering) continue;
                c.in.append(buf, static_cast<std::size_t>(n));
                if (c.in.size() >= kReadChunk) break;  // let the others have a turn
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0 && errno == EINTR) continue;
            Close(c);  // end of stream or error
            return false;
        }
        Advance(c);
        return true;
    }

    // Writes what the socket takes; closes or returns the connection to reading when done.
    void Write(Conn& c) {
        const std::size_t before = c.out.sent;
        SendSome(c.fd, c.out);
        if (c.out.broken) {
            Close(c);
            return;
        }
        if (c.out.sent != before) c.lastByte = Clock::now();
        if (!c.out.Done()) return;
        const bool closeAfter = c.out.close;
        // Idle (or lingering) since the answer went out, however much later
        // the loop took it back from the worker that sent it.
        const Clock::time_point sent =
            c.out.sentAt != Clock::time_point{} ? c.out.sentAt : Clock::now();
        c.out = {};
        if (closeAfter) {
            shutdown(c.fd, SHUT_WR);
            c.in.clear();
            Hold(c, 0);
            c.state = Conn::State::Lingering;
            c.since = sent;
            return;
        }
        c.state = Conn::State::Idle;
        c.since = sent;
        Hold(c, c.in.size());
        Advance(c);  // a request sent right behind the last one
    }

    void TakeAnswers() {
        std::uint64_t count;
        [[maybe_unused]] auto n = read(wakeFd, &count, sizeof count);
        std::vector<std::pair<std::uint64_t, Answer>> answers;
        {
            std::lock_guard lock(mutex);
            answers.swap(done);
        }
        for (auto& [id, answer] : answers) {
            auto it = conns.find(id);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            Hold(c, c.in.size());
            StartAnswer(c, std::move(answer));
        }
    }

    // Closes connections past their time-outs.
    void Sweep() {
        const auto now = Clock::now();
        std::vector<Conn*> expired;
        for (auto& [id, p] : conns) {
            Conn& c = *p;
            bool over = false;
            switch (c.state) {
                case Conn::State::Idle:
                    over = now - c.since > limits.idleTimeout || stopping;
                    break;
                case Conn::State::Reading:
                    over = now - c.lastByte > limits.readTimeout ||
                           now - c.since > limits.requestTimeout ||
                           (c.body == Conn::Body::None && now - c.since > limits.headTimeout) ||
                           stopping;
                    break;
                case Conn::State::Writing:
                    over = now - c.lastByte > limits.writeTimeout;
                    break;
                case Conn::State::Lingering:
                    over = now - c.since > kLingerTime;
                    break;
                case Conn::State::Working:
                    break;
            }
            if (over) expired.push_back(&c);
        }
        for (Conn* c : expired) Close(*c);
    }

    bool Busy() const {
        for (auto& [id, c] : conns)
            if (c->state == Conn::State::Working || c->state == Conn::State::Writing) return true;
        return false;
    }

    void Loop() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        Clock::time_point drainUntil{};
        for (;;) {
            if (stopping && listenFd >= 0) {
                close(listenFd);
                listenFd = -1;
                drainUntil = Clock::now() + kDrainTime;
            }
            if (stopping && (!Busy() || Clock::now() > drainUntil)) return;
            if (!conns.empty()) idleSince = Clock::now();
            if (idleStop.count() > 0 && conns.empty() && Clock::now() - idleSince >= idleStop &&
                (!mayStop || mayStop()))
                stopping = true;
            fds.clear(), ids.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            const bool accepting = listenFd >= 0 && Clock::now() >= acceptRestsUntil;
            if (accepting) fds.push_back({listenFd, POLLIN, 0});
            for (auto& [id, c] : conns) {
                short events = c->state == Conn::State::Writing   ? POLLOUT
                               : c->state == Conn::State::Working ? 0
                                                                  : POLLIN;
                if (!events) continue;
                fds.push_back({c->fd, events, 0});
                ids.push_back(id);
            }
            int ready = poll(fds.data(), fds.size(), 100);
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents) TakeAnswers();
            std::size_t first = accepting ? 2 : 1;
            if (accepting && fds[1].revents) Accept();
            for (std::size_t i = first; ready > 0 && i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                auto it = conns.find(ids[i - first]);
                if (it == conns.end()) continue;  // closed to make room meanwhile
                Conn& c = *it->second;
                if (c.state == Conn::State::Writing)
                    Write(c);
                else
                    Read(c);
            }
            Sweep();
        }
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex);
            workersQuit = true;
            jobs.clear();
            while (!idle.empty()) WakeIdleWorker();
        }
        for (auto& t : workers) t.join();
        workers.clear();
    }
};

HttpServer::HttpServer(const HttpLimits& limits, Handler handler)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->limits = limits;
    m_impl->handler = std::move(handler);
    m_impl->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpServer::~HttpServer() {
    Stop();
    if (m_impl->listenFd >= 0) close(m_impl->listenFd);
    for (auto& [id, c] : m_impl->conns) close(c->fd);
    if (m_impl->wakeFd >= 0) close(m_impl->wakeFd);
}

int HttpServer::Bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        m_impl->listenFd = fd;
        m_impl->port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        m_impl->hosts.push_back(HostName(host));
        if (LoopbackOrAny(host))
            for (const char* name : {"localhost", "127.0.0.1", "[::1]"})
                m_impl->hosts.push_back(name);
        return m_impl->port;
    }
    return -1;
}

bool HttpServer::BindSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    path.copy(addr.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 128) != 0) {
        close(fd);
        return false;
    }
    m_impl->listenFd = fd;
    m_impl->onSocket = true;
    m_impl->port = -1;
    m_impl->hosts.push_back(unixurl::kHost);
    return true;
}

void HttpServer::AcceptHost(const std::string& name) {
    m_impl->hosts.push_back(HostName(name));
}

void HttpServer::SetFormCheck(FormCheck check) {
    m_impl->formCheck = std::move(check);
}

void HttpServer::StopWhenIdle(std::chrono::milliseconds after, std::function<bool()> mayStop) {
    m_impl->idleStop = after;
    m_impl->mayStop = std::move(mayStop);
}

bool HttpServer::Run() {
    Impl& s = *m_impl;
    if (s.listenFd < 0 || s.wakeFd < 0 || s.stopping) return false;
    s.workersQuit = false;
    for (int i = 0; i < std::max(1, s.limits.workers); ++i)
        s.workers.emplace_back([&s] { s.WorkerLoop(); });
    s.running = true;
    s.idleSince = Clock::now();
    s.Loop();
    s.running = false;
    s.StopWorkers();
    for (auto& [id, c] : s.conns) close(c->fd);
    s.conns.clear();
    s.perPeer.clear();
    s.peerHeld.clear();
    s.held = 0;
    if (s.listenFd >= 0) close(s.listenFd);
    s.listenFd = -1;
    return true;
}

void HttpServer::Stop() {
    m_impl->stopping = true;
    if (m_impl->wakeFd >= 0) m_impl->Wake();
}

bool HttpServer::IsRunning() const {
    return m_impl->running;
}

}  // namespace ofd::server
