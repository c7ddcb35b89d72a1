#include "FakeService.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/Aeslib.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/cipher/AesGcm.h"

std::string Recorded::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Recorded::RequestXml() const {
    if (auto field = envelope::FormField(body, "xml")) return envelope::RelayXml(*field);
    auto data = envelope::ModuleData(body);
    if (!data) return std::nullopt;
    auto gbk = cipher::OpenBase64(*data, kRequestKey);
    if (!gbk) return std::nullopt;
    return GbkToUtf8(*gbk);
}

struct FakeService::Impl {
    Handler handler;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<Recorded> requests;
};

FakeService::FakeService(Handler handler) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.handler = std::move(handler);
    auto serve = [&d](const httplib::Request& req, httplib::Response& res, std::string body) {
        Recorded r;
        r.path = req.path;
        r.body = std::move(body);
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers.emplace(lower, value);
        }
        {
            std::lock_guard g(d.lock);
            d.requests.push_back(r);
        }
        Reply reply = d.handler(r);
        auto until = std::chrono::steady_clock::now() + reply.delay;
        while (!d.stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.status = reply.status;
        res.set_content(reply.body, "text/plain");
    };
    d.server.set_payload_max_length(std::size_t(256) << 20);
    // The body is read here, not by the library: it caps urlencoded bodies at 8 KiB.
    d.server.Post(R"(/.*)", [serve](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        serve(req, res, std::move(body));
    });
    d.server.Get(R"(/.*)", [serve](const httplib::Request& req, httplib::Response& res) {
        serve(req, res, {});
    });
    d.port = d.server.bind_to_any_port("127.0.0.1");
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!d.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
    m_impl->stopping = true;
    m_impl->server.stop();
    m_impl->thread.join();
}

int FakeService::Port() const {
    return m_impl->port;
}
std::string FakeService::Base() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/";
}

std::vector<Recorded> FakeService::Requests() const {
    std::lock_guard g(m_impl->lock);
    return m_impl->requests;
}

std::string RelayReply(const std::string& result, const std::string& msg, const std::string& data) {
    return "<RESPONSE><RESULT>" + result + "</RESULT><MSG>" + msg + "</MSG><DATA>" + data +
           "</DATA></RESPONSE>";
}

std::string Item(const std::string& code, const std::string& message, const std::string& data) {
    return "<RESPONSE><CODE>" + code + "</CODE><MESSAGE>" + message + "</MESSAGE><DATA>" + data +
           "</DATA></RESPONSE>";
}

std::string ModuleReply(const std::string& returncode, const std::string& returnmsg,
                        const std::string& item) {
    return Utf8ToGbk("<business><body><returncode>" + returncode + "</returncode><returnmsg>" +
                     returnmsg + "</returnmsg><returnitem>" + item +
                     "</returnitem></body></business>");
}

int DeadPort() {
    // Bound without listen(), read back, closed: a connect there is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
