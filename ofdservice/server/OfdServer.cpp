#include "OfdServer.h"

#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "HttpServer.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/Log.h"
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

}  // namespace

struct OfdServer::Impl {
    std::atomic<bool> stop{false};
    RenderGate pageImages{PageImageSlots(), kPageImageQueue};
    std::atomic<int> inFlight{0};
    std::atomic<bool> trimDue{false};
    HttpServer http;

    Impl()
        : http(HttpLimits{.workers = kWorkers},
               [this](const HttpRequest& r) { return Handle(r); }) {}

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

int ServeMain(const std::vector<std::string>& args) {
    std::string host = kDefaultHost;
    int port = kDefaultPort;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--listen" && i + 1 < args.size()) {
            const std::string& addr = args[++i];
            auto colon = addr.rfind(':');
            int parsed =
                colon == std::string::npos ? -1 : envelope::ReadCode(addr.substr(colon + 1));
            if (colon == 0 || parsed <= 0 || parsed > 65535) {
                std::cerr << "--listen 需要 地址:端口，例如 127.0.0.1:18750\n";
                return 2;
            }
            host = addr.substr(0, colon);
            port = parsed;
        } else {
            std::cerr << "未知参数: " << args[i] << "\n";
            return 2;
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
    if (server.Bind(host, port) < 0) {
        std::cerr << "无法监听 " << host << ":" << port << "\n";
        return 1;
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
    std::cerr << "ofdservice 正在监听 " << host << ":" << port << "\n";
    WriteLog("ofdservice listening on " + host + ":" + std::to_string(port));
    bool ok = server.Run();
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
