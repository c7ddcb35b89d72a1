#include "OfdServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "HttpServer.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/Log.h"
#include "support/RuntimeFolder.h"
#include "support/cipher/AesGcm.h"

// jemalloc's control entry: set where the program links jemalloc (ofdservice
// does), null where glibc's allocator serves (tests run the server in-process).
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp,
                       std::size_t newlen) __attribute__((weak));

namespace ofd::server {

namespace {

enum : int { kBadBody = 1000 };

// Page images drawn at once: one per two cores, so that the other half stays
// free for small requests; requests past kPageImageQueue are turned away busy.
int PageImageSlots() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
}
constexpr int kWorkers = 16;
// A request that moved more bytes than this leaves memory worth giving back.
constexpr std::size_t kTrimAfterBytes = 1 << 20;
constexpr int kPageImageQueue = 12;  // leaves workers for other requests

// Gives the allocator's free pages back to the system.
void ReturnFreeMemory() {
    if (mallctl)
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // 4096: every arena
    else
        malloc_trim(0);
}

// An answer as the text before DATA's markup, the markup, and the text after.
struct FramedAnswer {
    std::string head, data, tail;
    std::string Joined() && {
        head.reserve(head.size() + data.size() + tail.size());
        return std::move(head.append(data).append(tail));
    }
};

bool IsAscii(std::string_view text) {
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// The module answer in GBK; empty when DATA has no GBK form.
FramedAnswer ModuleAnswerFor(Outcome out) {
    auto frame = envelope::ModuleAnswerFrame("0", "", out.code, out.message);
    if (!frame)  // a message without a GBK form
        frame = envelope::ModuleAnswerFrame("0", "", out.code, "?");
    if (!IsAscii(out.data)) {  // ASCII, as page lists and Base64 are, is already GBK
        out.data = Utf8ToGbk(out.data);
        if (out.data.empty()) return {};
    }
    return {std::move(frame->head), std::move(out.data), std::move(frame->tail)};
}

FramedAnswer RelayAnswerFor(Outcome out) {
    auto frame = envelope::RelayAnswerFrame(out.code, out.message);
    return {std::move(frame.head), std::move(out.data), std::move(frame.tail)};
}

// A worker's buffers for the layers of a request body, kept from one request
// to the next so that each request does not map and fault in fresh memory.
// Each keeps room for a few pages' invoice; one grown past that by a larger
// request is given back when it ends.
constexpr std::size_t kKeptLayerBytes = 256 << 10;
struct Layers {
    std::string wrapped;  // the decoded module body
    std::string sealed;   // the request's sealed bytes
    std::string xml;      // the request XML
};

// The calling thread's layers, emptied (or given back) when the request is done.
class LayersInUse {
  public:
    LayersInUse() : m_layers(Thread()) {}
    ~LayersInUse() {
        for (std::string* s : {&m_layers.wrapped, &m_layers.sealed, &m_layers.xml}) {
            if (s->capacity() > kKeptLayerBytes)
                std::string().swap(*s);
            else
                s->clear();
        }
    }
    LayersInUse(const LayersInUse&) = delete;
    LayersInUse& operator=(const LayersInUse&) = delete;
    Layers* operator->() { return &m_layers; }

  private:
    static Layers& Thread() {
        thread_local Layers layers;
        return layers;
    }
    Layers& m_layers;
};

FramedAnswer ModuleRequest(std::string_view body, const RequestContext& context) {
    try {
        LayersInUse layers;
        if (body.empty() || !Base64DecodeCanonical(body, layers->wrapped))
            return ModuleAnswerFor({kBadBody, "请求数据不是Base64编码", {}});
        auto data = envelope::ModuleDataIn(layers->wrapped);
        if (!data) return ModuleAnswerFor({kBadBody, "请求数据缺少DATA元素", {}});
        // The request XML comes without declaration and in GBK: say so.
        layers->xml.assign(envelope::kGbkDeclaration);
        if (!cipher::OpenBase64Append(*data, kRequestKey, layers->xml, layers->sealed))
            return ModuleAnswerFor({kBadBody, "请求数据无法解密", {}});
        std::string_view xml = layers->xml;
        // ASCII reads the same in GBK and UTF-8: such a request is parsed as
        // the UTF-8 it also is, without converting it from GBK. One that
        // starts with a declaration of its own keeps ours in front, and the
        // parser's answer to two declarations.
        const std::string_view plain = xml.substr(envelope::kGbkDeclaration.size());
        if (IsAscii(plain) && !plain.starts_with("<?xml")) xml = plain;
        return ModuleAnswerFor(HandleRequestXml(xml, context));
    } catch (const std::exception& e) {
        return ModuleAnswerFor({kBadBody, std::string("服务内部错误：") + e.what(), {}});
    }
}

FramedAnswer RelayRequest(std::string_view body, const RequestContext& context) {
    try {
        LayersInUse layers;
        // The field is decoded where it stands in the body, form encoding and all.
        auto field = envelope::FormFieldEncoded(body, envelope::kRelayField);
        if (!field) return RelayAnswerFor({kBadBody, "请求缺少xml表单字段", {}});
        if (!envelope::DecodeRelayValue(*field, true, layers->xml))
            return RelayAnswerFor({kBadBody, "xml字段不是Base64编码的UTF-8文本", {}});
        return RelayAnswerFor(HandleRequestXml(layers->xml, context));
    } catch (const std::exception& e) {
        return RelayAnswerFor({kBadBody, std::string("服务内部错误：") + e.what(), {}});
    }
}

}  // namespace

std::string HandleModuleBody(std::string_view body, const RequestContext& context) {
    return ModuleRequest(body, context).Joined();
}

std::string HandleRelayBody(std::string_view body, const RequestContext& context) {
    return RelayRequest(body, context).Joined();
}

namespace {

// The answer goes out as its frame around DATA, never joined into one text.
HttpResponse Response(const char* contentType, FramedAnswer answer) {
    return {200, contentType, std::move(answer.data), std::move(answer.head),
            std::move(answer.tail)};
}

// The two forms the reader's transports send (httplib.so and httpcurl.so the
// module body as text/plain, the built-in client the relay form); anything
// else is refused before its body is read.
int RequestForm(std::string_view method, std::string_view path, std::string_view mediaType) {
    const bool module = path.size() == envelope::kServicePath.size() + 1 && path[0] == '/' &&
                        path.substr(1) == envelope::kServicePath;
    if (!module && path != envelope::kRelayPath) return 404;
    if (method != "POST") return 405;
    return mediaType == (module ? "text/plain" : "application/x-www-form-urlencoded") ? 0 : 415;
}

}  // namespace

struct OfdServer::Impl {
    std::atomic<bool> stop{false};
    RenderGate pageImages{PageImageSlots(), kPageImageQueue};
    std::atomic<int> inFlight{0};
    std::atomic<bool> trimDue{false};
    HttpServer http;

    Impl()
        : http(HttpLimits{.workers = kWorkers},
               [this](const HttpRequest& r) { return Handle(r); }) {
        http.SetFormCheck(RequestForm);
    }

    HttpResponse Handle(const HttpRequest& request) {
        // Both paths read the raw body: a module body's "+" stays "+", and the
        // relay field is decoded by the envelope's own rule.
        const RequestContext context{&stop, &pageImages};
        HttpResponse res{404, {}, {}};
        ++inFlight;
        if (request.method == "POST" && request.path == "/" + std::string(envelope::kServicePath))
            res = Response("text/plain; charset=GBK", ModuleRequest(request.body, context));
        else if (request.method == "POST" && request.path == envelope::kRelayPath)
            res = Response("text/xml; charset=UTF-8", RelayRequest(request.body, context));
        // A heavy request leaves its memory in the allocator's arenas: give
        // it back once nothing else is running.
        if (request.body.size() + res.body.size() > kTrimAfterBytes) trimDue = true;
        if (--inFlight == 0 && trimDue.exchange(false)) ReturnFreeMemory();
        return res;
    }
};

OfdServer::OfdServer() : m_impl(std::make_unique<Impl>()) {}

OfdServer::~OfdServer() {
    Stop();
}

int OfdServer::Bind(const std::string& host, int port) {
    return m_impl->http.Bind(host, port);
}

bool OfdServer::BindSocket(const std::string& path) {
    return m_impl->http.BindSocket(path);
}

void OfdServer::AcceptHost(const std::string& name) {
    m_impl->http.AcceptHost(name);
}

void OfdServer::StopWhenIdle(std::chrono::milliseconds after, std::function<bool()> mayStop) {
    m_impl->http.StopWhenIdle(after, std::move(mayStop));
}

bool OfdServer::Run() {
    return m_impl->http.Run();
}

void OfdServer::Stop() {
    m_impl->stop = true;
    m_impl->pageImages.Stop();
    m_impl->http.Stop();
}

bool OfdServer::IsRunning() const {
    return m_impl->http.IsRunning();
}

namespace {

constexpr const char* kUsage =
    "用法: ofdservice [--socket 套接字路径] [--idle-exit 秒]\n"
    "      ofdservice --listen 地址:端口 [--host 名称]... [--idle-exit 秒]\n";

struct ServeOptions {
    std::string socket;  // the Unix domain socket, when not listening on TCP
    std::string host;
    int port = 0;  // > 0: TCP
    std::vector<std::string> names;
    int idleExit = 0;  // seconds; 0 never
};

// The options, or nullopt with the reason on standard error.
std::optional<ServeOptions> ReadServeOptions(const std::vector<std::string>& args) {
    ServeOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name != "--listen" && name != "--socket" && name != "--host" && name != "--idle-exit") {
            std::cerr << "未知参数: " << name << "\n" << kUsage;
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            std::cerr << name << " 缺少参数值\n" << kUsage;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (name == "--listen") {
            const auto colon = value.rfind(':');
            const int parsed =
                colon == std::string::npos ? -1 : envelope::ReadCode(value.substr(colon + 1));
            if (colon == 0 || parsed <= 0 || parsed > 65535) {
                std::cerr << "--listen 需要 地址:端口，例如 127.0.0.1:18751\n";
                return std::nullopt;
            }
            o.host = value.substr(0, colon);
            o.port = parsed;
        } else if (name == "--socket") {
            o.socket = value;
        } else if (name == "--host") {
            o.names.push_back(value);
        } else {
            o.idleExit = envelope::ReadCode(value);
            if (o.idleExit <= 0) {
                std::cerr << "--idle-exit 需要正整数秒数\n";
                return std::nullopt;
            }
        }
    }
    if (o.port > 0 && !o.socket.empty()) {
        std::cerr << "--listen 与 --socket 只能用一个\n";
        return std::nullopt;
    }
    if (o.port == 0 && !o.names.empty()) {
        std::cerr << "--host 只用于 --listen\n";
        return std::nullopt;
    }
    return o;
}

// The claim of one service on a socket: an exclusive lock beside it, held for
// the service's life, so that a second service never takes over (or
// removes) the socket of a running one; the socket a service left behind when
// it was killed is removed by the next. Empty when the claim failed, with the
// reason on standard error.
class SocketClaim {
  public:
    explicit SocketClaim(const std::string& socket) : m_socket(socket) {
        const std::string folder = runtime::FolderOf(socket);
        if (!runtime::PrivateFolder(folder.substr(0, folder.size() - 1))) {
            std::cerr << "套接字所在目录不是本用户独有的目录（须为0700）: " << folder << "\n";
            return;
        }
        m_lock = Open(folder + runtime::kServiceLock);
        if (m_lock < 0 || flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            std::cerr << "已有ofdservice在 " << socket << " 服务\n";
            return;
        }
        unlink(socket.c_str());
        m_readers = Open(folder + runtime::kReadersLock);
    }
    ~SocketClaim() {
        if (Held()) unlink(m_socket.c_str());
        if (m_readers >= 0) close(m_readers);
        if (m_lock >= 0) close(m_lock);  // the claim ends with the socket gone
    }
    SocketClaim(const SocketClaim&) = delete;
    SocketClaim& operator=(const SocketClaim&) = delete;

    bool Held() const { return m_lock >= 0 && m_readers >= 0; }

    // Whether no reader of the user runs: none holds the readers' lock shared.
    bool NoReaderRuns() const {
        if (flock(m_readers, LOCK_EX | LOCK_NB) != 0) return false;
        flock(m_readers, LOCK_UN);
        return true;
    }

  private:
    static int Open(const std::string& file) {
        return open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }

    std::string m_socket;
    int m_lock = -1;
    int m_readers = -1;
};

}  // namespace

int ServeMain(const std::vector<std::string>& args) {
    std::optional<ServeOptions> options = ReadServeOptions(args);
    if (!options) return 2;
    if (options->port == 0 && options->socket.empty()) {
        options->socket = runtime::ServiceSocket();
        if (options->socket.empty()) {
            std::cerr << "没有本用户独有的运行目录（$XDG_RUNTIME_DIR 或临时目录）\n";
            return 1;
        }
    }

    // SIGINT/SIGTERM are taken by a thread of their own, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Few allocator arenas: each worker thread would otherwise keep one of
    // its own, and with it the peak of the largest request it ran.
    mallopt(M_ARENA_MAX, 2);

    OfdServer server;
    std::unique_ptr<SocketClaim> claim;
    std::string where;
    if (options->port > 0) {
        where = options->host + ":" + std::to_string(options->port);
        if (server.Bind(options->host, options->port) < 0) {
            std::cerr << "无法监听 " << where << "\n";
            return 1;
        }
        for (const std::string& name : options->names) server.AcceptHost(name);
    } else {
        where = options->socket;
        claim = std::make_unique<SocketClaim>(options->socket);
        if (!claim->Held()) return 1;
        if (!server.BindSocket(options->socket)) {
            std::cerr << "无法监听 " << where << "\n";
            return 1;
        }
    }
    if (options->idleExit > 0) {
        std::function<bool()> mayStop;
        if (claim)
            mayStop = [&claim, told = false]() mutable {
                if (claim->NoReaderRuns()) return true;
                if (!std::exchange(told, true)) WriteLog("ofdservice 已空闲，仍有阅读器在运行");
                return false;
            };
        server.StopWhenIdle(std::chrono::seconds(options->idleExit), std::move(mayStop));
    }
    std::atomic<bool> signalled{false};
    std::mutex runMutex;
    std::condition_variable runEnded;
    bool finished = false;
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        signalled = true;
        server.Stop();
        // Run returns once running requests are answered, or the drain time
        // is over and the workers are joined. A request stuck in work that
        // does not look at the stop flag must not keep the process: past the
        // drain time and a grace, it exits without joining.
        std::unique_lock lock(runMutex);
        if (!runEnded.wait_for(lock, kDrainTime + std::chrono::seconds(3),
                               [&] { return finished; })) {
            WriteLog("ofdservice 停止时仍有请求未结束，不再等待");
            std::_Exit(0);
        }
    });
    std::cerr << "ofdservice 正在监听 " << where << "\n";
    WriteLog("ofdservice listening on " + where);
    bool ok = server.Run();
    if (ok && !signalled && options->idleExit > 0)
        WriteLog("ofdservice 已空闲" + std::to_string(options->idleExit) +
                 "秒且没有阅读器在运行，退出");
    {
        std::lock_guard lock(runMutex);
        finished = true;
    }
    runEnded.notify_all();
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);  // Run ended on its own
    stopper.join();
    return ok ? 0 : 1;
}

}  // namespace ofd::server
