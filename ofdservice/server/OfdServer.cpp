#include "OfdServer.h"

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "support/Aeslib.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/Log.h"
#include "support/cipher/AesGcm.h"

namespace ofd::server {

namespace {

enum : int { kBadBody = 1000 };

// Largest request body accepted: a document of about 100 MB in its module form.
constexpr std::size_t kMaxBody = 256u << 20;

std::string ReadBody(const httplib::ContentReader& reader) {
    std::string body;
    reader([&](const char* data, size_t length) {
        body.append(data, length);
        return true;
    });
    return body;
}

std::string ModuleAnswerFor(const Outcome& out) {
    std::string answer =
        envelope::ModuleAnswer("0", "", envelope::ModuleItem(out.code, out.message, out.data));
    if (answer.empty())  // a message without a GBK form
        answer = envelope::ModuleAnswer("0", "", envelope::ModuleItem(out.code, "?", out.data));
    return answer;
}

}  // namespace

std::string HandleModuleBody(std::string_view body) {
    try {
        if (!envelope::IsBase64(body))
            return ModuleAnswerFor({kBadBody, "请求数据不是Base64编码", {}});
        auto data = envelope::ModuleData(body);
        if (!data) return ModuleAnswerFor({kBadBody, "请求数据缺少DATA元素", {}});
        auto gbk = cipher::OpenBase64(*data, kRequestKey);
        if (!gbk) return ModuleAnswerFor({kBadBody, "请求数据无法解密", {}});
        // The request XML comes without declaration and in GBK: say so.
        return ModuleAnswerFor(HandleRequestXml(std::string(envelope::kGbkDeclaration) + *gbk));
    } catch (const std::exception& e) {
        return ModuleAnswerFor({kBadBody, std::string("服务内部错误：") + e.what(), {}});
    }
}

std::string HandleRelayBody(std::string_view body) {
    try {
        auto field = envelope::FormField(body, envelope::kRelayField);
        if (!field) return envelope::RelayAnswer(kBadBody, "请求缺少xml表单字段", "");
        auto xml = envelope::RelayXml(*field);
        if (!xml) return envelope::RelayAnswer(kBadBody, "xml字段不是Base64编码的UTF-8文本", "");
        Outcome out = HandleRequestXml(*xml);
        return envelope::RelayAnswer(out.code, out.message, out.data);
    } catch (const std::exception& e) {
        return envelope::RelayAnswer(kBadBody, std::string("服务内部错误：") + e.what(), "");
    }
}

struct OfdServer::Impl {
    httplib::Server http;
};

OfdServer::OfdServer() : m_impl(std::make_unique<Impl>()) {
    httplib::Server& http = m_impl->http;
    http.set_payload_max_length(kMaxBody);
    // Both paths read the raw body: no form decoding by the HTTP layer, so a
    // module body's "+" stays "+", and the relay field is decoded by the
    // envelope's own rule.
    // (The library would also cap urlencoded bodies at 8 KiB: reading the body
    // here lifts that to kMaxBody.)
    http.Post(
        std::string("/") + std::string(envelope::kServicePath),
        [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
            res.set_content(HandleModuleBody(ReadBody(reader)), "text/plain; charset=GBK");
        });
    http.Post(std::string(envelope::kRelayPath), [](const httplib::Request&, httplib::Response& res,
                                                    const httplib::ContentReader& reader) {
        res.set_content(HandleRelayBody(ReadBody(reader)), "text/xml; charset=UTF-8");
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("服务内部错误", "text/plain; charset=UTF-8");
        });
}

OfdServer::~OfdServer() {
    Stop();
}

int OfdServer::Bind(const std::string& host, int port) {
    if (port == 0) return m_impl->http.bind_to_any_port(host);
    return m_impl->http.bind_to_port(host, port) ? port : -1;
}

bool OfdServer::Run() {
    return m_impl->http.listen_after_bind();
}

void OfdServer::Stop() {
    m_impl->http.stop();
}

bool OfdServer::IsRunning() const {
    return m_impl->http.is_running();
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

    OfdServer server;
    if (server.Bind(host, port) < 0) {
        std::cerr << "无法监听 " << host << ":" << port << "\n";
        return 1;
    }
    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        signalled = true;
        server.Stop();
    });
    std::cerr << "ofdservice 正在监听 " << host << ":" << port << "\n";
    WriteLog("ofdservice listening on " + host + ":" + std::to_string(port));
    bool ok = server.Run();
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);  // Run ended on its own
    stopper.join();
    return ok ? 0 : 1;
}

}  // namespace ofd::server
