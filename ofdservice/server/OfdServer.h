// The HTTP side of the local OFD service: both request forms of the reader,
// the actions "OFDImgSvg", "OFDSignSeal", "OFDInvoiceData" and "OFDToPdf"
// (the document as one PDF, Base64 in DATA).
//
//   POST /rlx-ofdservice/OFDService  module body (raw request body) -> the
//                                    business answer, GBK
//   POST /transfer/transfer.do       relay form (field xml)           -> the
//                                    RESPONSE answer, UTF-8
//
// Errors are answers: a body that is not Base64, XML that does not parse, an
// unknown action or OFD_BYTES that are not a usable package end as a non-zero
// CODE/RESULT with a Chinese message; nothing a client sends stops the server.
// A document that would cost more than its budget (RenderBudget) is answered
// 1005 "文档过大：…" naming the limit; page-image requests past the render
// queue are answered 1006 (busy). Connections are read by HttpServer, which
// bounds time-outs, bodies and connections per peer, and refuses requests
// from web pages, for other hosts, of other users on its socket, and in any
// form but the two above (a POST of text/plain to the module path, of
// application/x-www-form-urlencoded to the relay path), before their bodies.
// Stateless: any number of copies can serve behind a load balancer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ofd::server {

// An action's outcome before it is put into either answer form.
struct Outcome {
    int code = 0;         // 0 success
    std::string message;  // UTF-8, "" on success but for kSealPictureMessage
    std::string data;     // DATA's inner markup, UTF-8
};

// The message of an "OFDSignSeal" answer with an empty DATA (no signature)
// whose document shows a picture like a seal's stamp on one of its first
// kSealPicturePages pages. Readers that do not know it see the empty DATA of
// an unsigned document, as before.
inline constexpr const char* kSealPictureMessage = "seal-picture-only";
inline constexpr int kSealPicturePages = 3;

// Bounds how many page-image renders run at once: `slots` pages are drawn
// together, and at most `queue` requests wait for a slot or hold one; a
// request past that is turned away as busy instead of tying up a worker.
class RenderGate {
  public:
    RenderGate(int slots, int queue) : m_slots(slots), m_queue(queue) {}
    // A request's place in the queue; false when the queue is full.
    bool Enter();
    void Leave();
    // Waits for a slot; false when Stop came first.
    bool Acquire();
    void Release();
    // Wakes every waiter; Acquire fails from now on.
    void Stop();

  private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    int m_slots, m_queue;
    int m_entered = 0;
    bool m_stopped = false;
};

// What the server lends the requests it runs; either may be nullptr.
struct RequestContext {
    const std::atomic<bool>* stop = nullptr;  // raised: end conversions now
    RenderGate* pageImages = nullptr;         // bounds concurrent page-image renders
};

// Runs one request given as its XML document (a REQUEST element).
Outcome HandleRequestXml(std::string_view requestXml, const RequestContext& context = {});

// The two bodies to their answers; never throw.
std::string HandleModuleBody(std::string_view body, const RequestContext& context = {});
std::string HandleRelayBody(std::string_view body, const RequestContext& context = {});

class OfdServer {
  public:
    OfdServer();
    ~OfdServer();
    OfdServer(const OfdServer&) = delete;
    OfdServer& operator=(const OfdServer&) = delete;

    // Binds host:port (port 0 picks a free one); the bound port, or -1.
    int Bind(const std::string& host, int port);
    // Binds the Unix domain socket `path`, served to this user only; false
    // when it cannot be bound (see HttpServer::BindSocket).
    bool BindSocket(const std::string& path);
    // See HttpServer::AcceptHost and HttpServer::StopWhenIdle; before Run.
    void AcceptHost(const std::string& name);
    void StopWhenIdle(std::chrono::milliseconds after, std::function<bool()> mayStop);
    // Serves until Stop(); call after Bind. False when serving failed.
    bool Run();
    // From any thread; Run returns once running requests are done.
    void Stop();
    bool IsRunning() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The serve mode of the ofdservice program. Serves until SIGINT or SIGTERM
// (or, with --idle-exit, until idle); returns the exit code.
//   [--socket PATH] [--idle-exit SECONDS]
//       this user's own service on a Unix domain socket, by default
//       runtime::ServiceSocket(), in a folder only this user may enter. One
//       service a socket: a second one exits 1. With --idle-exit it ends once
//       no connection has been open for SECONDS and no reader of the user
//       runs (none holds runtime::kReadersLock beside the socket).
//   --listen ADDR:PORT [--host NAME]... [--idle-exit SECONDS]
//       TCP, for anyone who reaches the address: instances behind nginx.
//       --host adds a name requests may give as their Host.
int ServeMain(const std::vector<std::string>& args);

}  // namespace ofd::server
