#include "service/Xmlprotocol.h"

#include <stdexcept>

#include "service/HttpModule.h"
#include "service/Transports.h"
#include "startup/LocalService.h"
#include "support/Aeslib.h"
#include "support/Codepage.h"
#include "support/Log.h"
#include "support/XmlParse.h"
#include "support/Xmlex.h"

namespace {

constexpr const char* kUrlTitle = "请求URL:";
constexpr const char* kAnswerTitle = "FP返回:";
constexpr const char* kBadFormat = "服务器返回数据格式不正确";
constexpr int kAttempts = 3;

// A code read from the answer document. Unlike ReadCode, a text that is not a
// number is an error here: the tag lookup already read the same code.
int StrictCode(std::string_view text) {
    text = envelope::Trim(text);
    if (auto value = envelope::DecimalInt(text)) return *value;
    throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value");
}

// Whether a transport's failure text names an HTTP status the service sent
// ("...: http 500"): then the service was reached.
bool NamesHttpStatus(const std::string& error) {
    return error.find(": http ") != std::string::npos;
}

}  // namespace

XmlProtocol::XmlProtocol(ServiceEnv& env) : m_env(env) {}

XmlProtocol::~XmlProtocol() = default;

void XmlProtocol::Deactivate() {
    m_param = nullptr;
    m_root = nullptr;
    m_doc.reset();
}

bool XmlProtocol::Load(const std::string& text) {
    Deactivate();
    // An answer is a message: no DOCTYPE, page images of tens of megabytes as
    // text nodes, blank text between elements dropped.
    xmlparse::Error error;
    xmlparse::DocPtr doc = xmlparse::Parse(text, {.noBlanks = true}, &error);
    if (!doc) {
        m_lastError = error.message;
        return false;
    }
    m_doc.reset(doc.release());
    return true;
}

xmlNodePtr XmlProtocol::TopLevel(std::string_view name) const {
    if (!m_doc) return nullptr;
    for (xmlNodePtr n = XmlEX::FirstElement(m_doc->children); n; n = XmlEX::NextElement(n))
        if (XmlEX::Name(n) == name) return n;
    return nullptr;
}

void XmlProtocol::RequestEx(const std::string& action) {
    m_action = action;
    m_param = nullptr;
    std::string text(envelope::kGbkDeclaration);
    text += "<REQUEST><REQUEST_PARAM><VERSION>" + m_env.app.m_Version +
            "</VERSION><CLIENT>LQPC</CLIENT><TOKEN>" + std::string() + "</TOKEN><ACTION>" + action +
            "</ACTION>" + "</REQUEST_PARAM><USERINFO><YH_BS>1</YH_BS></USERINFO></REQUEST>";
    // The pieces are the program's UTF-8; the declaration says GBK, so the text
    // must be GBK before the parser reads it.
    std::string gbk = Utf8ToGbk(text);
    std::string failure;
    if (gbk.empty()) {
        failure = "request text has no GBK form";
    } else if (!Load(gbk)) {
        failure = m_lastError;
    } else {
        m_root = TopLevel("REQUEST");
        m_param = XmlEX::Child(m_root, "REQUEST_PARAM");
        if (!m_param) failure = "REQUEST_PARAM not found";
    }
    if (!failure.empty()) {
        m_lastError = failure;
        WriteLog("XmlProtocol::RequestEx::Exception:e=" + failure);
        Deactivate();
    }
}

xmlNodePtr XmlProtocol::AddParam(const std::string& name, const std::string& value) {
    if (!m_param) return nullptr;
    // xmlNewTextChild escapes the value as element text.
    return xmlNewTextChild(m_param, nullptr, BAD_CAST name.c_str(),
                           value.empty() ? nullptr : BAD_CAST value.c_str());
}

std::string XmlProtocol::ServiceAddress() const {
    std::string url = m_env.app.m_FPURL;
    if (url.empty() || url.back() != '/') url += '/';
    return url.append(envelope::kServicePath);
}

int XmlProtocol::Request() {
    try {
        m_requestXml.clear();
        if (m_root) {
            xmlBufferPtr buf = xmlBufferCreate();
            if (buf) {
                xmlNodeDump(buf, m_doc.get(), m_root, 0, 0);
                m_requestXml.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                    xmlBufferLength(buf));
                xmlBufferFree(buf);
            }
        }
        if (m_requestXml.empty()) {
            // RequestEx failed: nothing to send, its error text stands.
            if (m_lastError.empty()) m_lastError = "no request built";
            WriteLog(m_lastError, kAnswerTitle);
            return -1;
        }

        m_unreachable = false;
        const int mode = m_env.app.m_HttpLib.load();  // one mode for every attempt
        const int result = Send(mode);
        return result != 0 && m_unanswered ? WhenUnanswered(mode, result) : result;
    } catch (const std::exception& e) {
        m_lastError = e.what();
    } catch (...) {
        m_lastError = "unknown error";
    }
    Deactivate();
    WriteLog(m_lastError, kAnswerTitle);
    return -1;
}

int XmlProtocol::Send(int mode) {
    int result = 0;
    if (mode < 1) {
        for (int i = 0; i < kAttempts && (i == 0 || result == -1); ++i) result = SendRelay(mode);
    } else {
        for (int i = 0; i < kAttempts && (i == 0 || result == -9); ++i) result = SendModule(mode);
    }
    return result;
}

int XmlProtocol::WhenUnanswered(int mode, int result) {
    const std::string base = mode == 0 ? m_env.app.m_RelayURL : m_env.app.m_FPURL;
    const std::optional<startup::ServiceAddress> address = startup::UrlAddress(base);
    // Something listens: the transport's text says what went wrong.
    if (address && startup::Answers(*address, std::chrono::seconds(3))) return result;
    const bool local = startup::IsOwnLocalService(base);
    if (local && startup::ReviveLocalService(m_env.app)) {
        WriteLog("OFD服务无响应，本地服务已重新启动，再试一次");
        result = Send(mode);
        if (result == 0 || !m_unanswered) return result;
    }
    WriteLog("无法连接OFD服务：" + m_lastError);
    m_lastError = "无法连接OFD服务（" + (base.empty() ? std::string("未设置服务地址") : base) +
                  "），" + (local ? "本地服务未能启动" : "请检查网络连接和服务地址");
    return result;
}

int XmlProtocol::SendRelay(int mode) {
    const std::string url = mode == 0 ? m_env.transports.RelayEndpoint() : ServiceAddress();
    WriteLog(url, kUrlTitle);
    const std::string value = envelope::RelayValue(m_requestXml);
    m_lastError.clear();

    std::string answer, error;
    bool ok = m_env.transports.Exchange().Post(url, std::string(envelope::kRelayField), value,
                                               m_action, answer, error);
    Deactivate();
    m_unanswered = !ok;
    if (!ok) {
        m_lastError = error;
        m_unreachable = !NamesHttpStatus(error);
        WriteLog(m_lastError, kAnswerTitle);
        return -1;
    }
    if (answer.empty()) {
        m_lastError = "服务无响应，可能是指定的服务不存在或服务参数不正确.";
        WriteLog(m_lastError, kAnswerTitle);
        return -2;
    }
    WriteLog(envelope::TagValue(answer, "MESSAGE"), kAnswerTitle);
    int code = envelope::ReadCode(envelope::TagValue(answer, "RESULT"));
    if (code != 0) {
        m_lastError = envelope::TagValue(answer, "MSG");
        return code;
    }

    try {
        // The relay answers in UTF-8, so the declaration says so.
        if (!Load(std::string(envelope::kUtf8Declaration) + answer)) return -1;
        xmlNodePtr response = TopLevel("RESPONSE");
        if (!response) {
            Deactivate();
            m_lastError = kBadFormat;
            return -1;
        }
        std::string resultText = XmlEX::ChildText(response, "RESULT");
        if (resultText.empty()) {
            m_lastError = kBadFormat;
            return -1;
        }
        int result = StrictCode(resultText);
        // Also on success, as MESSAGE of the module answer: a service may say more.
        m_lastError = XmlEX::ChildText(response, "MSG");
        m_param = XmlEX::Child(response, "DATA");
        return result;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        return -1;
    }
}

int XmlProtocol::SendModule(int mode) {
    const std::string url = ServiceAddress();
    WriteLog(url, kUrlTitle);
    const std::string body =
        envelope::ModuleBody(m_env.aes.aes_encodebase64(Utf8ToGbk(m_requestXml), kRequestKey));

    m_unanswered = false;
    std::shared_ptr<const HttpModule> module = m_env.transports.Module(mode);
    if (!module) {
        m_lastError = std::string("网络模块") + Transports::ModuleFileName(mode) + "不存在!";
        return -1;
    }
    // GBK, or "" on a failed call. Texts read from it by tag become UTF-8, the
    // program's own encoding, before they reach LastError or the log.
    const std::string answer = module->HttpSend(url, body);

    const std::string returncode = envelope::TagValue(answer, "returncode");
    m_unanswered = returncode != "0";
    if (returncode != "0") {
        m_lastError = "网络访问异常code[" + GbkToUtf8(returncode) + "]" +
                      GbkToUtf8(envelope::TagValue(answer, "returnmsg"));
        m_unreachable = !NamesHttpStatus(m_lastError);
        if (returncode.empty()) {
            WriteLog("returncode为空，切换httplib...");
            m_env.transports.SwitchToCurl();  // from the next request on
            return -9;
        }
        WriteLog(m_lastError, kAnswerTitle);
        return -1;
    }

    const std::string item = envelope::TagValue(answer, "returnitem");
    const std::string code(envelope::Trim(envelope::TagValue(item, "CODE")));
    Deactivate();
    WriteLog(
        "[code]" + GbkToUtf8(code) + "[message]" + GbkToUtf8(envelope::TagValue(item, "MESSAGE")),
        kAnswerTitle);
    if (code.empty()) {
        WriteLog("code为空 sRet" + GbkToUtf8(answer));
        m_lastError = "服务Code为空，请重新试一次！";
        return -9;
    }

    try {
        // The item is GBK, and its declaration says so.
        if (!Load(std::string(envelope::kGbkDeclaration) + item)) return -1;
        xmlNodePtr response = TopLevel("RESPONSE");
        if (!response) {
            Deactivate();
            m_lastError = kBadFormat;
            return -1;
        }
        int result = envelope::ReadCode(XmlEX::ChildText(response, "CODE"));
        m_lastError = XmlEX::ChildText(response, "MESSAGE");
        m_param = XmlEX::Child(response, "DATA");
        return result;
    } catch (const std::exception& e) {
        m_lastError = e.what();
        return -1;
    }
}
