#include "OfdServer.h"

#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "HttpServer.h"
#include "support/Aeslib.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/Log.h"
#include "support/cipher/AesGcm.h"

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

std::string ModuleAnswerFor(const Outcome& out) {
    std::string answer =
        envelope::ModuleAnswer("0", "", envelope::ModuleItem(out.code, out.message, out.data));
    if (answer.empty())  // a message without a GBK form
        answer = envelope::ModuleAnswer("0", "", envelope::ModuleItem(out.code, "?", out.data));
    return answer;
}

}  // namespace

std::string HandleModuleBody(std::string_view body, const RequestContext& context) {
    try {
        if (!envelope::IsBase64(body))
            return ModuleAnswerFor({kBadBody, "请求数据不是Base64编码", {}});
        auto data = envelope::ModuleData(body);
        if (!data) return ModuleAnswerFor({kBadBody, "请求数据缺少DATA元素", {}});
        auto gbk = cipher::OpenBase64(*data, kRequestKey);
        if (!gbk) return ModuleAnswerFor({kBadBody, "请求数据无法解密", {}});
        // The request XML comes without declaration and in GBK: say so.
        return ModuleAnswerFor(
            HandleRequestXml(std::string(envelope::kGbkDeclaration) + *gbk, context));
    } catch (const std::exception& e) {
        return ModuleAnswerFor({kBadBody, std::string("服务内部错误：") + e.what(), {}});
    }
}

std::string HandleRelayBody(std::string_view body, const RequestContext& context) {
    try {
        auto field = envelope::FormField(body, envelope::kRelayField);
        if (!field) return envelope::RelayAnswer(kBadBody, "请求缺少xml表单字段", "");
        auto xml = envelope::RelayXml(*field);
        if (!xml) return envelope::RelayAnswer(kBadBody, "xml字段不是Base64编码的UTF-8文本", "");
        Outcome out = HandleRequestXml(*xml, context);
        return envelope::RelayAnswer(out.code, out.message, out.data);
    } catch (const std::exception& e) {
        return envelope::RelayAnswer(kBadBody, std::string("服务内部错误：") + e.what(), "");
    }
}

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
            res = {200, "text/plain; charset=GBK", HandleModuleBody(request.body, context)};
        else if (request.method == "POST" && request.path == envelope::kRelayPath)
            res = {200, "text/xml; charset=UTF-8", HandleRelayBody(request.body, context)};
        // A heavy request leaves its memory in the allocator's arenas: give
        // it back once nothing else is running.
        if (request.body.size() + res.body.size() > kTrimAfterBytes) trimDue = true;
        if (--inFlight == 0 && trimDue.exchange(false)) malloc_trim(0);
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
