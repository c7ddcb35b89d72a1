#include <atomic>
#include <clocale>
#include <cstdlib>
#include <ctime>

#include "FakeService.h"
#include "ServiceFixture.h"
#include "app/Config.h"
#include "service/Xmlprotocol.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Xmlex.h"
#include "support/cipher/AesGcm.h"

namespace {

// A parameter whose Base64 form holds "+" in every alignment.
const std::string kPlusMaker = "~~~~~~";

const std::string kExpectedXml =
    "<REQUEST><REQUEST_PARAM><VERSION>1.0.10720</VERSION><CLIENT>LQPC</CLIENT><TOKEN/>"
    "<ACTION>OFDImgSvg</ACTION><OFD_BYTES>" +
    kPlusMaker +
    " a&lt;b&amp;c 中文</OFD_BYTES>"
    "<EMPTY/></REQUEST_PARAM><USERINFO><YH_BS>1</YH_BS></USERINFO></REQUEST>";

void BuildRequest(XmlProtocol& p) {
    p.RequestEx("OFDImgSvg");
    p.AddParam("OFD_BYTES", kPlusMaker + " a<b&c 中文");
    p.AddParam("EMPTY", "");
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// "Sat, 12 Dec 2026 17:46:14 GMT", one day (give or take two minutes) before now.
void ExpectHttpDateOneDayAgo(const std::string& header) {
    const std::string days = "Mon Tue Wed Thu Fri Sat Sun";
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    ASSERT_EQ(header.size(), 29u) << header;
    EXPECT_NE(days.find(header.substr(0, 3)), std::string::npos) << header;
    EXPECT_NE(months.find(header.substr(8, 3)), std::string::npos) << header;
    EXPECT_EQ(header.substr(25), " GMT") << header;
    std::tm tm{};
    ASSERT_NE(strptime(header.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << header;
    EXPECT_NEAR(std::difftime(std::time(nullptr), timegm(&tm)), 86400, 120);
}

}  // namespace

using XmlProtocolTest = ServiceTest;

TEST_F(XmlProtocolTest, RelayFormReachesTheWireAsDescribed) {
    FakeService service([](const Recorded&) { return Reply{200, RelayReply("0", "", "d")}; });
    XmlProtocol p(Env(0, service.Base()));
    BuildRequest(p);
    ASSERT_EQ(p.Request(), 0) << p.LastError();
    EXPECT_EQ(p.RequestXml(), kExpectedXml);

    auto seen = service.Requests();
    ASSERT_EQ(seen.size(), 1u);
    const Recorded& r = seen[0];
    EXPECT_EQ(r.path, "/transfer/transfer.do");
    EXPECT_EQ(r.Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.Header("accept"), "text/html, */*");
    ASSERT_EQ(r.body.rfind("xml=", 0), 0u);
    EXPECT_NE(r.body.find("%252B"), std::string::npos);
    EXPECT_EQ(r.body.find('+'), std::string::npos);
    EXPECT_EQ(r.RequestXml(), kExpectedXml);

    ExpectHttpDateOneDayAgo(r.Header("expires"));
}

TEST_F(XmlProtocolTest, ExpiresIsAnEnglishHttpDateUnderAChineseLocale) {
    // A Chinese locale compiled from the system's locale sources, as a Chinese
    // desktop sets it for the whole process.
    const fs::path locales = m_tmp / "locales";
    fs::create_directories(locales);
    const std::string compile = "localedef -i zh_CN -f UTF-8 " + (locales / "zh_CN.UTF-8").string();
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "zh_CN.UTF-8"), nullptr);
    char day[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%a", std::localtime(&now));
    EXPECT_GT(static_cast<unsigned char>(day[0]), 0x7F) << "the locale names days in Chinese";

    FakeService service([](const Recorded&) { return Reply{200, RelayReply("0", "", "d")}; });
    XmlProtocol p(Env(0, service.Base()));
    BuildRequest(p);
    EXPECT_EQ(p.Request(), 0) << p.LastError();
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_EQ(service.Requests().size(), 1u);
    ExpectHttpDateOneDayAgo(service.Requests()[0].Header("expires"));
}

TEST_F(XmlProtocolTest, ModuleBodyReachesTheWireEncryptedInGbk) {
    Install({"httplib.so", "httpcurl.so"});
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        std::string rawXml;
        FakeService service([&](const Recorded& r) {
            auto data = envelope::ModuleData(r.body);
            rawXml = data ? cipher::OpenBase64(*data, kRequestKey).value_or("") : "";
            return Reply{200, ModuleReply("0", "", Item("0", "", "d"))};
        });
        XmlProtocol p(Env(mode, service.Base()));
        BuildRequest(p);
        ASSERT_EQ(p.Request(), 0) << p.LastError();
        auto seen = service.Requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, "/rlx-ofdservice/OFDService");
        EXPECT_EQ(seen[0].Header("content-type"), "text/plain; charset=UTF-8");
        EXPECT_TRUE(envelope::IsBase64(seen[0].body));
        EXPECT_EQ(rawXml, Utf8ToGbk(kExpectedXml));  // GBK inside the cipher
    }
}

TEST_F(XmlProtocolTest, ServiceAddressHasExactlyOneSlash) {
    FakeService service([](const Recorded&) { return Reply{200, RelayReply("0", "", "")}; });
    // A negative mode posts the relay form to the service address itself.
    for (std::string base : {service.Base(), service.Base().substr(0, service.Base().size() - 1)}) {
        XmlProtocol p(Env(-1, base));
        p.RequestEx("OFDImgSvg");
        EXPECT_EQ(p.Request(), 0) << base;
    }
    auto seen = service.Requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) EXPECT_EQ(r.path, "/rlx-ofdservice/OFDService");
}

struct AnswerCase {
    const char* name;
    Reply reply;
    int result;
    std::string lastError;  // exactly
    std::size_t calls;
    std::string logged = {};  // a piece of the log, when the case writes one worth checking
};

// Names the case in test listings; the default would dump the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class RelayAnswers : public ServiceTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RelayAnswers, EndInTheirResultCode) {
    const AnswerCase& c = GetParam();
    FakeService service([&](const Recorded&) { return c.reply; });
    XmlProtocol p(Env(0, service.Base()));
    p.RequestEx("OFDImgSvg");
    EXPECT_EQ(p.Request(), c.result);
    EXPECT_EQ(p.LastError(), c.lastError);
    EXPECT_EQ(service.Requests().size(), c.calls);
    if (c.result != 0) {
        EXPECT_EQ(p.DataNode(), nullptr);
    }
    if (!c.logged.empty()) {
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelayAnswers,
    ::testing::Values(
        AnswerCase{"Success", {200, RelayReply("0", "", "<IMAGELIST/>")}, 0, "", 1},
        AnswerCase{"ServiceCode", {200, RelayReply("5", "x", "")}, 5, "x", 1},
        // The tag lookup and the document read the same code the same way.
        AnswerCase{"ResultWithPlusSign", {200, RelayReply("+0", "", "<IMAGELIST/>")}, 0, "", 1},
        AnswerCase{"ServiceCodeChineseMessage",
                   {200, RelayReply("5", "文件已损坏", "")},
                   5,
                   "文件已损坏",
                   1},
        AnswerCase{"ResultNotANumberIsNotRetried", {200, RelayReply("abc", "m", "")}, -9, "m", 1},
        AnswerCase{"EmptyBody",
                   {200, ""},
                   -2,
                   "服务无响应，可能是指定的服务不存在或服务参数不正确.",
                   1,
                   "FP返回: \r\n服务无响应，可能是指定的服务不存在或服务参数不正确.\r\n"},
        AnswerCase{"MessageTagIsLogged",
                   {200, "<RESPONSE><RESULT>0</RESULT><MESSAGE>转发完成</MESSAGE></RESPONSE>"},
                   0,
                   "",
                   1,
                   "FP返回: \r\n转发完成\r\n"},
        AnswerCase{"BodyNotUtf8",
                   {200, "\xff\xfe<RESPONSE>\xb7\xfe"},
                   -2,
                   "服务无响应，可能是指定的服务不存在或服务参数不正确.",
                   1},
        AnswerCase{"Status500ThreeTimes",
                   {500, "x"},
                   -1,
                   "访问OFDImgSvg错误: http 500",
                   3,
                   "FP返回: \r\n访问OFDImgSvg错误: http 500\r\n"},
        AnswerCase{"NoResponseElement",
                   {200, "<OTHER><RESULT>0</RESULT></OTHER>"},
                   -1,
                   "服务器返回数据格式不正确",
                   3},
        AnswerCase{"EmptyResult",
                   {200, "<RESPONSE><RESULT></RESULT></RESPONSE>"},
                   -1,
                   "服务器返回数据格式不正确",
                   3},
        // The parser's own message.
        AnswerCase{"Unparsable",
                   {200, "<RESPONSE><RESULT>0</RESULT>"},
                   -1,
                   "Premature end of data in tag RESPONSE line 1",
                   3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XmlProtocolTest, AnswersWithPageImagesOfTensOfMegabytesParse) {
    Install({"httplib.so", "httpcurl.so"});
    const std::string image(24 << 20, 'A');
    const std::string data = "<IMAGELIST><p>" + image + "</p></IMAGELIST>";
    for (int mode : {0, 2}) {
        // The answer is made before it is asked for, and the client waits long
        // for it: making and sending 24 MB can pass the usual read time-out
        // on a loaded machine or under ThreadSanitizer, and what is tested
        // here is the parse.
        const Reply reply{
            200, mode == 0 ? RelayReply("0", "", data) : ModuleReply("0", "", Item("0", "", data))};
        FakeService service([&](const Recorded&) { return reply; });
        XmlProtocol p(Env(mode, service.Base(), std::chrono::milliseconds(60000)));
        p.RequestEx("OFDImgSvg");
        ASSERT_EQ(p.Request(), 0) << mode << ": " << p.LastError();
        EXPECT_EQ(XmlEX::ChildText(XmlEX::Child(p.DataNode(), "IMAGELIST"), "p").size(),
                  image.size());
    }
}

TEST_F(XmlProtocolTest, RelaySuccessIsParsedAsUtf8) {
    FakeService service([](const Recorded&) {
        return Reply{200, RelayReply("0", "", "<IMAGELIST><p>发票第一页</p></IMAGELIST>")};
    });
    XmlProtocol p(Env(0, service.Base()));
    p.RequestEx("OFDImgSvg");
    ASSERT_EQ(p.Request(), 0) << p.LastError();
    EXPECT_EQ(p.LastError(), "");
    ASSERT_NE(p.DataNode(), nullptr);
    EXPECT_EQ(XmlEX::Name(p.DataNode()), "DATA");
    EXPECT_EQ(XmlEX::ChildText(XmlEX::Child(p.DataNode(), "IMAGELIST"), "p"), "发票第一页");
}

TEST_F(XmlProtocolTest, SlowRelayAnswerFailsAfterTheReadTimeout) {
    FakeService service([](const Recorded&) {
        return Reply{200, RelayReply("0", "", ""), std::chrono::milliseconds(3000)};
    });
    XmlProtocol p(Env(0, service.Base(), std::chrono::milliseconds(500)));
    p.RequestEx("OFDImgSvg");
    EXPECT_EQ(p.Request(), -1);
    EXPECT_EQ(p.LastError().rfind("访问OFDImgSvg错误: ", 0), 0u) << p.LastError();
    // Whichever notices first: the exact inactivity check or libcurl's low-speed one.
    EXPECT_TRUE(p.LastError().find("timed out") != std::string::npos ||
                p.LastError().find("too slow") != std::string::npos)
        << p.LastError();
    EXPECT_EQ(service.Requests().size(), 3u);
}

class ModuleAnswers : public ServiceTest,
                      public ::testing::WithParamInterface<std::tuple<AnswerCase, int>> {};

TEST_P(ModuleAnswers, EndInTheirResultCode) {
    // Not a structured binding: clang 14 cannot capture one in the lambda below.
    const AnswerCase& c = std::get<0>(GetParam());
    const int mode = std::get<1>(GetParam());
    Install({"httplib.so", "httpcurl.so"});
    FakeService service([&](const Recorded&) { return c.reply; });
    XmlProtocol p(Env(mode, service.Base()));
    p.RequestEx("OFDImgSvg");
    EXPECT_EQ(p.Request(), c.result);
    // A module's own failure names the module after the fixed start.
    const std::string module = mode == 1 ? "httplib.so: " : "httpcurl.so: ";
    std::string expected = c.lastError;
    if (c.reply.status != 200) expected += module + "http " + std::to_string(c.reply.status);
    EXPECT_EQ(p.LastError(), expected);
    EXPECT_EQ(service.Requests().size(), c.calls);
    EXPECT_EQ(m_app.m_HttpLib.load(), mode);  // none of these switches transport
    if (!c.logged.empty()) {
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleAnswers,
    ::testing::Combine(
        ::testing::Values(
            AnswerCase{
                "Success", {200, ModuleReply("0", "", Item("0", "", "<IMAGELIST/>"))}, 0, "", 1},
            AnswerCase{"CodeEmptyThreeCalls",
                       {200, ModuleReply("0", "", Item("", "", ""))},
                       -9,
                       "服务Code为空，请重新试一次！",
                       3,
                       " code为空 sRet<business><body><returncode>0</returncode>"},
            AnswerCase{"ReturnCodeOne",
                       {200, ModuleReply("1", "服务忙", "")},
                       -1,
                       "网络访问异常code[1]服务忙",
                       1,
                       "FP返回: \r\n网络访问异常code[1]服务忙\r\n"},
            AnswerCase{"ServiceCode",
                       {200, ModuleReply("0", "", Item("7", "票据号码有误", ""))},
                       7,
                       "票据号码有误",
                       1},
            AnswerCase{"CodeNotANumberIsRetried",
                       {200, ModuleReply("0", "", Item("x1", "m", ""))},
                       -9,
                       "m",
                       3},
            AnswerCase{"NoResponseInItem",
                       {200, ModuleReply("0", "", "<CODE>0</CODE>")},
                       -1,
                       "服务器返回数据格式不正确",
                       1},
            AnswerCase{"Status500", {500, "x"}, -1, "网络访问异常code[500]", 1}),
        ::testing::Values(1, 2)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_mode" +
               std::to_string(std::get<1>(info.param));
    });

TEST_F(XmlProtocolTest, EmptyModuleAnswerSwitchesToCurlFromTheNextRequestOn) {
    Install({"httplib.so", "httpcurl.so"});
    std::atomic<bool> answer{false};
    FakeService service([&](const Recorded&) {
        return Reply{200, answer ? ModuleReply("0", "", Item("0", "", "")) : ""};
    });
    ServiceEnv& env = Env(1, service.Base());
    XmlProtocol first(env);
    first.RequestEx("OFDImgSvg");
    EXPECT_EQ(first.Request(), -9);
    EXPECT_EQ(first.LastError(), "网络访问异常code[]");
    EXPECT_EQ(m_app.m_HttpLib.load(), 2);
    EXPECT_EQ(IniHttplib(), 2);
    std::string log = LogText();
    EXPECT_EQ(Count(log, "returncode为空，切换httplib..."), 3u);
    EXPECT_EQ(Count(log, "httpcurl模块切换成功，写本地httplib=2"), 1u);

    answer = true;
    XmlProtocol second(env);
    second.RequestEx("OFDImgSvg");
    EXPECT_EQ(second.Request(), 0);
    auto seen = service.Requests();
    ASSERT_EQ(seen.size(), 4u);
    // cpp-httplib names itself; libcurl sends no User-Agent unless told to.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(seen[i].Header("user-agent").rfind("cpp-httplib", 0), 0u) << i;
    EXPECT_EQ(seen[3].Header("user-agent"), "");
}

TEST_F(XmlProtocolTest, MissingModuleIsNamed) {
    FakeService service([](const Recorded&) { return Reply{200, ""}; });
    struct Case {
        int mode;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{{1, "网络模块httplib.so不存在!"},
                                           {2, "网络模块httpcurl.so不存在!"},
                                           {3, "网络模块httplib.so不存在!"}}) {
        m_app.m_HttpLib = c.mode;
        m_app.m_FPURL = service.Base();
        Transports none(m_app);  // nothing loaded
        ServiceEnv env{m_app, m_aes, none};
        XmlProtocol p(env);
        p.RequestEx("OFDImgSvg");
        EXPECT_EQ(p.Request(), -1) << c.mode;
        EXPECT_EQ(p.LastError(), c.error);
    }
    EXPECT_TRUE(service.Requests().empty());
}

// Nothing listens at the service's address and no bundled service can be
// started there: the user reads where the service was looked for, support
// reads the transport's own text in the log.
TEST_F(XmlProtocolTest, NothingListeningIsSaidInPlainWordsInEveryMode) {
    Install({"httplib.so", "httpcurl.so"});
    const std::string port = std::to_string(DeadPort());
    struct Case {
        int mode;
        std::string base;  // where the mode's requests go
        const char* logged;
    };
    for (const bool local : {true, false}) {
        // The user's own service on its socket is started by the reader (there is no
        // ofdservice in this program folder); a port on this machine is somebody's, never
        // started by the reader.
        const std::string url = local ? LocalServiceURL() : "http://127.0.0.1:" + port + "/";
        ASSERT_FALSE(url.empty());
        for (const Case& c : std::vector<Case>{{-1, url, "访问OFDImgSvg错误: "},
                                               {0, url + "transfer/", "访问OFDImgSvg错误: "},
                                               {1, url, "网络访问异常code[2]httplib.so: "},
                                               {2, url, "网络访问异常code[7]httpcurl.so: "}}) {
            XmlProtocol p(Env(c.mode, url));
            p.RequestEx("OFDImgSvg");
            EXPECT_EQ(p.Request(), -1) << c.mode;
            EXPECT_EQ(p.LastError(), "无法连接OFD服务（" + c.base + "），" +
                                         (local ? "本地服务未能启动" : "请检查网络连接和服务地址"))
                << c.mode;
            EXPECT_NE(LogText().find(std::string("无法连接OFD服务：") + c.logged),
                      std::string::npos)
                << c.mode << LogText();
        }
    }
}

TEST_F(XmlProtocolTest, ProxyInTheEnvironmentNeverCapturesTheService) {
    Install({"httplib.so", "httpcurl.so"});
    FakeService service([](const Recorded& r) {
        return Reply{200, r.path == "/transfer/transfer.do"
                              ? RelayReply("0", "", "")
                              : ModuleReply("0", "", Item("0", "", ""))};
    });
    const std::string proxy = "http://127.0.0.1:" + std::to_string(DeadPort());
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    for (int mode : {0, 1, 2}) {
        XmlProtocol p(Env(mode, service.Base()));
        p.RequestEx("OFDImgSvg");
        EXPECT_EQ(p.Request(), 0) << mode << " " << p.LastError();
    }
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(service.Requests().size(), 3u);
}

TEST_F(XmlProtocolTest, LogHoldsTitledEntriesInUtf8) {
    Install({"httplib.so"});
    FakeService service([](const Recorded& r) {
        return Reply{200, r.path == "/transfer/transfer.do"
                              ? RelayReply("0", "", "")
                              : ModuleReply("0", "", Item("7", "票据号码有误", ""))};
    });
    for (int mode : {0, 1}) {
        XmlProtocol p(Env(mode, service.Base()));
        p.RequestEx("OFDImgSvg");
        p.Request();
    }
    std::string log = LogText();
    EXPECT_NE(log.find("请求URL: \r\n" + service.Base() + "transfer/transfer.do\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("请求URL: \r\n" + service.Base() + "rlx-ofdservice/OFDService\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("FP返回: \r\n[code]7[message]票据号码有误\r\n"), std::string::npos) << log;
}

TEST_F(XmlProtocolTest, FailedRequestExEndsAsAResultCode) {
    FakeService service([](const Recorded&) { return Reply{200, RelayReply("0", "", "")}; });
    m_app.m_Version = "<";  // the envelope's pieces go in unescaped: this breaks it
    XmlProtocol p(Env(0, service.Base()));
    p.RequestEx("OFDImgSvg");
    EXPECT_EQ(p.AddParam("OFD_BYTES", "x"), nullptr);
    EXPECT_EQ(p.Request(), -1);
    EXPECT_FALSE(p.LastError().empty());
    EXPECT_NE(LogText().find("XmlProtocol::RequestEx::Exception:e="), std::string::npos);
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(XmlProtocolTest, MegabyteDocumentTravelsIntactInEveryMode) {
    Install({"httplib.so", "httpcurl.so"});
    std::string doc(1 << 20, '\0');
    for (std::size_t i = 0; i < doc.size(); ++i) doc[i] = static_cast<char>((i * 7919) >> 3);
    const std::string b64 = Base64Encode(doc);
    FakeService service([&](const Recorded& r) {
        XmlEX xml(r.RequestXml().value_or(""));
        bool intact = XmlEX::ChildText(XmlEX::Child(xml.Find("REQUEST"), "REQUEST_PARAM"),
                                       "OFD_BYTES") == b64;
        return Reply{200, r.path == "/transfer/transfer.do"
                              ? RelayReply(intact ? "0" : "3", "damaged", "")
                              : ModuleReply("0", "", Item(intact ? "0" : "3", "damaged", ""))};
    });
    for (int mode : {0, 1, 2}) {
        // The fake service reads the whole request before it answers: wait
        // for it as long as a loaded machine or ThreadSanitizer needs.
        XmlProtocol p(Env(mode, service.Base(), std::chrono::milliseconds(60000)));
        p.RequestEx("OFDImgSvg");
        p.AddParam("OFD_BYTES", b64);
        EXPECT_EQ(p.Request(), 0) << mode << " " << p.LastError();
    }
}
