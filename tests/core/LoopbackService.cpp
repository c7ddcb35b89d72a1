#include "LoopbackService.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include "support/Aeslib.h"
#include "support/Envelope.h"
#include "support/cipher/AesGcm.h"

namespace coretest {

namespace {

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    std::size_t a = text.find(open);
    if (a == std::string::npos) return {};
    a += open.size();
    std::size_t b = text.find(close, a);
    return b == std::string::npos ? std::string() : text.substr(a, b - a);
}

}  // namespace

struct LoopbackService::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex lock;
    std::map<Operation, std::string> answers;
    std::map<Operation, std::vector<std::string>> documents;
};

LoopbackService::LoopbackService() : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.server.Post("/transfer/transfer.do", [&d](const httplib::Request& req,
                                                httplib::Response& res) {
        std::optional<std::string> xml;
        if (auto field = envelope::FormField(req.body, "xml")) xml = envelope::RelayXml(*field);
        if (!xml) {
            res.status = 400;
            return;
        }
        Operation op =
            xml->find("<ACTION>OFDSignSeal</ACTION>") != std::string::npos      ? Operation::Seal
            : xml->find("<ACTION>OFDInvoiceData</ACTION>") != std::string::npos ? Operation::Invoice
            : xml->find("<IMG_TYPE>1</IMG_TYPE>") != std::string::npos ? Operation::PageImages
                                                                       : Operation::Pages;
        std::string body;
        {
            std::lock_guard g(d.lock);
            d.documents[op].push_back(Between(*xml, "<OFD_BYTES>", "</OFD_BYTES>"));
            auto it = d.answers.find(op);
            body = it != d.answers.end() ? it->second : RelayAnswer("", "9", "no answer set");
        }
        res.set_content(body, "text/plain; charset=UTF-8");
    });
    d.port = d.server.bind_to_any_port("127.0.0.1");
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
}

LoopbackService::~LoopbackService() {
    m_impl->server.stop();
    m_impl->thread.join();
}

std::string LoopbackService::RelayURL() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/transfer/";
}

void LoopbackService::Answer(Operation op, const std::string& body) {
    std::lock_guard g(m_impl->lock);
    m_impl->answers[op] = body;
}

int LoopbackService::Calls(Operation op) const {
    return static_cast<int>(Documents(op).size());
}

std::vector<std::string> LoopbackService::Documents(Operation op) const {
    std::lock_guard g(m_impl->lock);
    auto it = m_impl->documents.find(op);
    return it == m_impl->documents.end() ? std::vector<std::string>{} : it->second;
}

std::string RelayAnswer(const std::string& data, const std::string& result,
                        const std::string& msg) {
    return "<RESPONSE><RESULT>" + result + "</RESULT><MSG>" + msg + "</MSG><DATA>" + data +
           "</DATA></RESPONSE>";
}

std::string SvgPages(const std::vector<std::string>& svgs) {
    std::string list = "<IMAGELIST>";
    for (const auto& svg : svgs) list += "<p>" + cipher::SealBase64(svg, kPageKey) + "</p>";
    return list + "</IMAGELIST>";
}

std::string ImagePages(const std::vector<std::string>& texts) {
    std::string list = "<IMAGELIST>";
    for (const auto& t : texts) list += "<p>" + t + "</p>";
    return list + "</IMAGELIST>";
}

}  // namespace coretest
