#include <atomic>

#include "OfdRender.h"
#include "SealReader.h"
#include "ServerFixture.h"
#include "TestZip.h"
#include "seal/SealParse.h"
#include "service/Brthirdinvoice.h"
#include "service/HttpModule.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/Md5.h"
#include "support/Xmlex.h"
#include "support/cipher/AesGcm.h"
#include "tabs/Retrieval.h"
#include "tabs/TabSeal.h"

namespace {

// What the service should draw: the renderer with the seal pictures on.
std::vector<std::string> ExpectedSvgs(const std::string& bytes) {
    auto doc = ofd::Document::Open(bytes);
    doc->SetSealStamps(ofd::ReadSealStamps(doc->GetPackage()));
    std::vector<std::string> pages;
    for (int i = 0; i < doc->PageCount(); ++i) pages.push_back(doc->RenderSvg(i));
    return pages;
}

std::pair<int, int> PngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        return (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) |
               (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]);
    };
    return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// A copy of the package `ofd` with one byte in the middle of `entry` changed.
std::string WithByteChanged(const std::string& ofd, const std::string& entry) {
    auto package = ofd::Package::Open(ofd);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : package->Names()) {
        std::string data(*package->Read(name));
        if (name == entry) data[data.size() / 2] ^= 0x01;
        files.emplace_back(name, std::move(data));
    }
    return ofdtest::MakeZip(files);
}

}  // namespace

class OfdServerTest : public ServiceTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Install({"httplib.so", "httpcurl.so"});
        Env(GetParam(), m_server.Base(), std::chrono::milliseconds(60000));
    }
    RunningServer m_server;
};

TEST_P(OfdServerTest, SvgPagesDecryptToTheRenderedPages) {
    for (const char* sample : {"invoice-sealed.ofd", "invoice-5pages-sealed.ofd"}) {
        SCOPED_TRACE(sample);
        const std::string bytes = ReadSample(sample);
        ASSERT_FALSE(bytes.empty());
        BrThirdInvoice op(*m_env);
        std::string list;
        ASSERT_EQ(op.ParseOFDSvg(Base64Encode(bytes), list), 0) << op.ErrorMessage;
        std::vector<std::string> pages = Items(list, "svg");
        std::vector<std::string> expected = ExpectedSvgs(bytes);
        ASSERT_EQ(pages.size(), expected.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            std::string svg = m_aes.aes_decodebase64(pages[i], kPageKey);
            EXPECT_EQ(svg.rfind("<svg", 0), 0u) << i;
            EXPECT_EQ(svg, expected[i]) << "page " << i + 1;
        }
    }
}

// A reader asks a long document for a few pages at a time: the pages asked
// for, the same as in the whole list, with the document's page count.
TEST_P(OfdServerTest, PageRangesAnswerThosePagesWithThePageCount) {
    const std::string bytes = ReadSample("invoice-5pages-sealed.ofd");
    const std::vector<std::string> expected = ExpectedSvgs(bytes);
    struct Case {
        const char* pages;
        int first, count;
    } cases[] = {{"2-3", 2, 2}, {"4-", 4, 2}, {"5", 5, 1}, {"1-99", 1, 5}, {" 3 - 3 ", 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        BrThirdInvoice op(*m_env);
        std::string list;
        int pageCount = -1, firstPage = -1;
        ASSERT_EQ(op.ParseOFDPages(Base64Encode(bytes), false, c.pages, list, pageCount, firstPage),
                  0)
            << op.ErrorMessage;
        EXPECT_EQ(pageCount, 5);
        EXPECT_EQ(firstPage, c.first);
        const std::vector<std::string> pages = Items(list, "svg");
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.count));
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(m_aes.aes_decodebase64(pages[i], kPageKey), expected[c.first - 1 + i]) << i;
    }
    // Page images the same way.
    BrThirdInvoice png(*m_env);
    std::string images;
    int pageCount = 0, firstPage = 0;
    ASSERT_EQ(png.ParseOFDPages(Base64Encode(bytes), true, "5", images, pageCount, firstPage), 0)
        << png.ErrorMessage;
    EXPECT_EQ(Items(images, "png").size(), 1u);
    EXPECT_EQ(pageCount, 5);
    EXPECT_EQ(firstPage, 5);
    // Ranges that name no page of the document.
    for (const char* pages : {"6", "0-2", "3-2", "x", "1-y", "-3"}) {
        SCOPED_TRACE(pages);
        BrThirdInvoice op(*m_env);
        std::string list = "untouched";
        EXPECT_EQ(op.ParseOFDPages(Base64Encode(bytes), false, pages, list, pageCount, firstPage),
                  1004);
        EXPECT_NE(op.ErrorMessage.find("PAGES参数"), std::string::npos) << op.ErrorMessage;
        EXPECT_EQ(list, "untouched");
    }
}

TEST_P(OfdServerTest, SealDataComesBackAsTheSealLibrarySaysOrAsNoSeal) {
    BrThirdInvoice sealed(*m_env);
    std::string text;
    ASSERT_EQ(sealed.ParseOFDYZ(Base64Encode(ReadSample("invoice-sealed.ofd")), text), 0)
        << sealed.ErrorMessage;
    std::string x = Base64Decode(text);
    const auto package = ofd::Package::Open(ReadSample("invoice-sealed.ofd"));
    EXPECT_EQ(x, "<ofd>" + ofd::BuildSealXml(*package) + "</ofd>");

    // No signature at all: an answer of its own, kept like any other; one
    // that shows a red stamp (the invoice's supervision stamp) says so too.
    for (const auto& [sample, kept] :
         {std::pair{"hello.ofd", kNoSealText}, std::pair{"invoice.ofd", kSealPictureText}}) {
        BrThirdInvoice unsealed(*m_env);
        std::string noSeal;
        EXPECT_EQ(unsealed.ParseOFDYZ(Base64Encode(ReadSample(sample)), noSeal), 0) << sample;
        EXPECT_EQ(noSeal, kept) << sample;
    }
}

// The reader's whole seal road: the service's answer through ParseOFDYZ and the
// parse cache into the tab's seal record, as the seal dialog will show it.
TEST_P(OfdServerTest, SealRecordCarriesTheVerdictAndTheSealsRealFields) {
    const std::string genuine = ReadSample("invoice-5pages-sealed.ofd");
    struct Case {
        const char* name;
        std::string bytes;
        const char* verified;
    };
    for (const Case& c :
         {Case{"genuine", genuine, "true"},
          Case{"page 2 changed", WithByteChanged(genuine, "Doc_0/Pages/Page_1/Content.xml"),
               "false"}}) {
        SCOPED_TRACE(c.name);
        __TabData record;
        record.ofdBase64 = Base64Encode(c.bytes);
        record.ofdMd5 = Md5Hex(record.ofdBase64);
        PageRetrieval retrieval(*m_env);
        std::string error;
        ASSERT_EQ(FillTabDataYZ(record, record.ofdMd5, error, retrieval), 0) << error;

        const __SEAL_INFO& seal = record.sealInfo;
        EXPECT_EQ(seal.docVerified, c.verified);
        EXPECT_EQ(seal.companyId, "GOMAIN");
        EXPECT_EQ(seal.sealId, "50011200000323");
        EXPECT_EQ(seal.sealName, "测试全国统一发票监制章国家税务总局重庆市税务局");
        EXPECT_EQ(seal.signTime, "2020-08-17 19:13:29");
        EXPECT_EQ(seal.validEndTime, "2023-07-24 00:00:00");
        EXPECT_EQ(seal.creatorCertificate.subject,
                  "CN=国家税务总局电子印章测试系统, OU=国家税务总局, C=CN");
        EXPECT_EQ(seal.creatorCertificate.serialNumber, "030000002FD5");
        EXPECT_EQ(seal.signerCertificate.serialNumber, "030000006E3D");
        EXPECT_EQ(seal.signerCertificate.validStartDate.size(), 19u);
    }
}

TEST_P(OfdServerTest, BrokenRequestsGetAnExplainingCode) {
    const std::string good = Base64Encode(ReadSample("hello.ofd"));
    std::string damaged = ReadSample("invoice.ofd");
    damaged.resize(damaged.size() / 2);
    struct Case {
        const char* name;
        std::string action;
        std::vector<std::pair<std::string, std::string>> params;
        int code;
        const char* message;  // a part of it
    };
    for (const Case& c :
         std::vector<Case>{{"unknown action",
                            "OFDPrint",
                            {{"OFD_BYTES", good}},
                            1002,
                            "不支持的ACTION：OFDPrint"},
                           {"no document", "OFDImgSvg", {{"IMG_TYPE", "0"}}, 1003, "OFD_BYTES为空"},
                           {"not Base64",
                            "OFDImgSvg",
                            {{"OFD_BYTES", "%%%%"}, {"IMG_TYPE", "0"}},
                            1003,
                            "不是Base64编码"},
                           {"not a package",
                            "OFDSignSeal",
                            {{"OFD_BYTES", Base64Encode("plain text")}},
                            1003,
                            "OFD文件无法打开："},
                           {"damaged package",
                            "OFDImgSvg",
                            {{"OFD_BYTES", Base64Encode(damaged)}, {"IMG_TYPE", "0"}},
                            1003,
                            "OFD文件无法打开："},
                           {"bad image type",
                            "OFDImgSvg",
                            {{"OFD_BYTES", good}, {"IMG_TYPE", "7"}},
                            1004,
                            "IMG_TYPE参数无效"},
                           {"no size",
                            "OFDImgSvg",
                            {{"OFD_BYTES", good}, {"IMG_TYPE", "1"}, {"WIDTH", "0"}},
                            1004,
                            "WIDTH或HEIGHT"}}) {
        SCOPED_TRACE(c.name);
        XmlProtocol p(*m_env);
        p.RequestEx(c.action);
        for (const auto& [name, value] : c.params) p.AddParam(name, value);
        EXPECT_EQ(p.Request(), c.code);
        EXPECT_NE(p.LastError().find(c.message), std::string::npos) << p.LastError();
    }
}

TEST_P(OfdServerTest, PageImagesFitTheAskedBoxKeepingTheAspect) {
    XmlProtocol p(*m_env);
    p.RequestEx("OFDImgSvg");
    p.AddParam("OFD_BYTES", Base64Encode(ReadSample("invoice.ofd")));  // 210 x 140 mm
    p.AddParam("WIDTH", "600");
    p.AddParam("HEIGHT", "600");
    p.AddParam("IMG_TYPE", "1");
    ASSERT_EQ(p.Request(), 0) << p.LastError();
    xmlNodePtr page = XmlEX::FirstElement(XmlEX::Child(p.DataNode(), "IMAGELIST")->children);
    ASSERT_NE(page, nullptr);
    auto [w, h] = PngSize(Base64Decode(XmlEX::Text(page)));
    EXPECT_EQ(w, 600);
    EXPECT_NEAR(h, 400, 1);
}

TEST_P(OfdServerTest, KeepsServingWhileOthersSendGarbage) {
    const std::string doc = Base64Encode(ReadSample("invoice.ofd"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                BrThirdInvoice op(*m_env);
                std::string list;
                bool garbage = (t + i) % 2 == 1;
                int rc = op.ParseOFDSvg(garbage ? Base64Encode("garbage") : doc, list);
                if (garbage ? rc != 1003 : rc != 0 || Items(list, "svg").size() != 1) ++wrong;
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, OfdServerTest, ::testing::Values(0, 1, 2), [](const auto& info) {
        return std::string(info.param == 0 ? "relay" : info.param == 1 ? "httplib" : "httpcurl");
    });

// Bodies the reader never sends, straight at the wire.
TEST(OfdServerWire, MalformedBodiesAreAnsweredNotFatal) {
    RunningServer server;
    THttpCurl curl(kBuiltModules);
    ASSERT_TRUE(curl.Loaded());
    const std::string moduleUrl = server.Base() + "rlx-ofdservice/OFDService";
    auto moduleCode = [&](const std::string& body) {
        std::string answer = curl.HttpSend(moduleUrl, body);
        EXPECT_EQ(envelope::TagValue(answer, "returncode"), "0");
        std::string item = envelope::TagValue(answer, "returnitem");
        return std::make_pair(envelope::TagValue(item, "CODE"),
                              GbkToUtf8(envelope::TagValue(item, "MESSAGE")));
    };
    auto sealed = [](const std::string& xml) {
        return envelope::ModuleBody(cipher::SealBase64(Utf8ToGbk(xml), kRequestKey));
    };
    // Nested entities in an attribute: a few hundred bytes that expand to
    // gigabytes where entities are expanded.
    std::string entities = "<!DOCTYPE REQUEST [<!ENTITY a \"" + std::string(40, 'a') + "\">";
    for (char c = 'b'; c <= 'g'; ++c) {
        entities += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) entities += std::string("&") + static_cast<char>(c - 1) + ";";
        entities += "\">";
    }
    entities +=
        "]><REQUEST><REQUEST_PARAM><ACTION x=\"&g;\">OFDImgSvg</ACTION></REQUEST_PARAM></REQUEST>";
    struct Case {
        const char* name;
        std::string body;
        const char* code;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"not Base64", "<REQUEST>", "1000", "不是Base64编码"},
             {"no DATA", Base64Encode("<REQUEST></REQUEST>"), "1000", "缺少DATA"},
             {"wrong key", envelope::ModuleBody(cipher::SealBase64("<REQUEST/>", "other key")),
              "1000", "无法解密"},
             {"XML does not parse", sealed("<REQUEST><REQUEST_PARAM>"), "1001", "请求XML格式错误"},
             {"no REQUEST_PARAM", sealed("<REQUEST/>"), "1001", "REQUEST_PARAM"},
             {"DOCTYPE with entities", sealed(entities), "1001", "DOCTYPE"},
             {"a declaration of its own", sealed("<?xml version=\"1.0\"?><REQUEST/>"), "1001",
              "请求XML格式错误"},
             {"Chinese read as GBK",
              sealed("<REQUEST><REQUEST_PARAM><ACTION>打印</ACTION></REQUEST_PARAM></REQUEST>"),
              "1002", "不支持的ACTION：打印"}}) {
        auto [code, message] = moduleCode(c.body);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
    // Relay form: the raw body is decoded by the envelope's rule.
    HttpExchange exchange;
    std::string answer, error;
    for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
             {"!!!", "xml字段不是Base64编码"},
             {envelope::RelayValue("<REQUEST>"), "请求XML格式错误"}}) {
        ASSERT_TRUE(
            exchange.Post(server.Base() + "transfer/transfer.do", "xml", value, "t", answer, error))
            << error;
        EXPECT_NE(envelope::TagValue(answer, "RESULT"), "0");
        EXPECT_NE(envelope::TagValue(answer, "MSG").find(message), std::string::npos) << answer;
    }
}

TEST(OfdServerMain, RejectsArgumentsItCannotServe) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--listen"},
                                               {"--listen", "127.0.0.1"},
                                               {"--listen", ":18750"},
                                               {"--listen", "127.0.0.1:0"},
                                               {"--listen", "127.0.0.1:99999"},
                                               {"--listen", "127.0.0.1:80x"},
                                               {"--socket"},
                                               {"--idle-exit", "0"},
                                               {"--idle-exit", "x"},
                                               {"--host", "ofdservice"},
                                               {"--listen", "127.0.0.1:1", "--socket", "/s"},
                                               {"--bogus"}}) {
        EXPECT_EQ(ofd::server::ServeMain(args), 2) << ::testing::PrintToString(args);
    }
}
