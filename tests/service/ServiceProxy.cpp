#include "ServiceProxy.h"

#include <httplib.h>

#include "support/Base64.h"

namespace {

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    std::size_t a = text.find(open);
    if (a == std::string::npos) return {};
    a += open.size();
    const std::size_t b = text.find(close, a);
    return b == std::string::npos ? std::string() : text.substr(a, b - a);
}

Asking What(const std::string& xml) {
    const std::string action = Between(xml, "<ACTION>", "</ACTION>");
    if (action == "OFDSignSeal") return Asking::Seal;
    if (action == "OFDInvoiceData") return Asking::Invoice;
    if (action != "OFDImgSvg") return Asking::Other;
    return Between(xml, "<IMG_TYPE>", "</IMG_TYPE>") == "1" ? Asking::PageImages : Asking::Pages;
}

Reply Forward(int port, const Recorded& request) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(300, 0);
    httplib::Headers headers;
    for (const auto& [name, value] : request.headers)
        if (name != "host" && name != "content-length" && name != "content-type")
            headers.emplace(name, value);
    auto answer = client.Post(request.path, headers, request.body, request.Header("content-type"));
    if (!answer) return Reply{502, {}};
    return Reply{answer->status, answer->body};
}

}  // namespace

ServiceProxy::ServiceProxy(std::string service, Change change)
    : m_servicePort(std::stoi(service.substr(service.rfind(':') + 1))),
      m_change(std::move(change)),
      m_fake([this](const Recorded& request) {
          Reply reply = Forward(m_servicePort, request);
          if (m_change) m_change(What(request.RequestXml().value_or("")), reply);
          return reply;
      }) {}

int ServiceProxy::Asked(Asking what, const std::string& bytes) const {
    const std::string document = Base64Encode(bytes);
    int n = 0;
    for (const Recorded& request : m_fake.Requests()) {
        const std::string xml = request.RequestXml().value_or("");
        if (What(xml) == what && Between(xml, "<OFD_BYTES>", "</OFD_BYTES>") == document) ++n;
    }
    return n;
}
