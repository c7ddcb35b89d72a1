#include "service/Brthirdinvoice.h"

#include <functional>

#include "FakeService.h"
#include "ServiceFixture.h"
#include "seal/SealParse.h"
#include "support/Base64.h"
#include "support/Xmlex.h"

namespace {

// Parameters of the request as the service saw them, in order.
std::vector<std::pair<std::string, std::string>> Params(const Recorded& r) {
    std::vector<std::pair<std::string, std::string>> out;
    XmlEX doc(r.RequestXml().value_or(""));
    xmlNodePtr param = XmlEX::Child(doc.Find("REQUEST"), "REQUEST_PARAM");
    for (xmlNodePtr n = param ? XmlEX::FirstElement(param->children) : nullptr; n;
         n = XmlEX::NextElement(n))
        out.emplace_back(std::string(XmlEX::Name(n)), XmlEX::Text(n));
    return out;
}

const std::string kSealXml =
    "<seal><companyId>91110000</companyId><name>电子发票专用章</name></seal>";

}  // namespace

class BrThirdInvoiceTest : public ServiceTest {
  protected:
    // Every operation answers from `data` through the relay.
    void Serve(std::string data, std::string code = "0", std::string msg = "") {
        m_service = std::make_unique<FakeService>([=](const Recorded&) {
            return Reply{200, RelayReply(code, msg, data)};
        });
        Env(0, m_service->Base());
    }
    std::unique_ptr<FakeService> m_service;
};

TEST_F(BrThirdInvoiceTest, PageListsKeepServiceOrderWhateverTheNames) {
    Serve("<IMAGELIST><b>p1</b><a>p2+/=</a><page>p3</page></IMAGELIST>");
    BrThirdInvoice svg(*m_env), png(*m_env);
    std::string svgList, pngList;
    EXPECT_EQ(svg.ParseOFDSvg("T0ZE", svgList), 0);
    EXPECT_EQ(
        svgList,
        "<ofd><svg><svgItem>p1</svgItem><svgItem>p2+/=</svgItem><svgItem>p3</svgItem></svg></ofd>");
    EXPECT_EQ(png.ParseOFDPng("T0ZE", pngList), 0);
    EXPECT_EQ(
        pngList,
        "<ofd><png><pngItem>p1</pngItem><pngItem>p2+/=</pngItem><pngItem>p3</pngItem></png></ofd>");

    auto seen = m_service->Requests();
    ASSERT_EQ(seen.size(), 2u);
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Params(seen[0]), (P{{"VERSION", "1.0.10720"},
                                  {"CLIENT", "LQPC"},
                                  {"TOKEN", ""},
                                  {"ACTION", "OFDImgSvg"},
                                  {"OFD_BYTES", "T0ZE"},
                                  {"IMG_TYPE", "0"}}));
    EXPECT_EQ(Params(seen[1]), (P{{"VERSION", "1.0.10720"},
                                  {"CLIENT", "LQPC"},
                                  {"TOKEN", ""},
                                  {"ACTION", "OFDImgSvg"},
                                  {"OFD_BYTES", "T0ZE"},
                                  {"WIDTH", "4960"},
                                  {"HEIGHT", "6968"},
                                  {"IMG_TYPE", "1"}}));
}

// A service that does not know PAGES answers every page and no page count:
// the reader then has the whole document.
TEST_F(BrThirdInvoiceTest, PageRangesAskedOfAnOlderServiceGetEveryPage) {
    Serve("<IMAGELIST><p>p1</p><p>p2</p></IMAGELIST>");
    BrThirdInvoice op(*m_env);
    std::string list;
    int pageCount = -1, firstPage = -1;
    ASSERT_EQ(op.ParseOFDPages("T0ZE", false, "2-3", list, pageCount, firstPage), 0);
    EXPECT_EQ(list, "<ofd><svg><svgItem>p1</svgItem><svgItem>p2</svgItem></svg></ofd>");
    EXPECT_EQ(pageCount, 0);
    EXPECT_EQ(firstPage, 1);
    const auto params = Params(m_service->Requests().at(0));
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.back(), (std::pair<std::string, std::string>{"PAGES", "2-3"}));
}

TEST_F(BrThirdInvoiceTest, NoPagesFailsTheSvgListOnlyAndWritesNothing) {
    for (const char* data : {"<IMAGELIST/>", "", "<OTHER>x</OTHER>"}) {
        SCOPED_TRACE(data);
        Serve(data);
        BrThirdInvoice svg(*m_env), png(*m_env);
        std::string svgList = "untouched", pngList = "untouched";
        EXPECT_EQ(svg.ParseOFDSvg("T0ZE", svgList), -1);
        EXPECT_EQ(svg.ErrorMessage, "");
        EXPECT_EQ(svgList, "untouched");
        EXPECT_EQ(png.ParseOFDPng("T0ZE", pngList), 0);
        EXPECT_EQ(pngList, "untouched");
    }
}

TEST_F(BrThirdInvoiceTest, ServiceCodeAndMessageReachEveryOperation) {
    Serve("", "7", "x");
    std::string out = "untouched";
    BrThirdInvoice a(*m_env), b(*m_env), c(*m_env);
    EXPECT_EQ(a.ParseOFDSvg("T0ZE", out), 7);
    EXPECT_EQ(a.ErrorMessage, "x");
    EXPECT_EQ(b.ParseOFDPng("T0ZE", out), 7);
    EXPECT_EQ(b.ErrorMessage, "x");
    EXPECT_EQ(c.ParseOFDYZ("T0ZE", out), 7);
    EXPECT_EQ(c.ErrorMessage, "x");
    EXPECT_EQ(out, "untouched");
    EXPECT_NE(LogText().find(" imgpng errx\r\n"), std::string::npos);
}

TEST_F(BrThirdInvoiceTest, SealDataDecodesToTheOfdWrappedSealXml) {
    const std::string b64 = Base64Encode(kSealXml);
    auto broken = [&](const std::string& eol) {
        std::string out;
        for (std::size_t i = 0; i < b64.size(); i += 16) out += b64.substr(i, 16) + eol;
        return out;
    };
    struct Case {
        const char* name;
        std::string data;
        int result;
    };
    for (const Case& c :
         std::vector<Case>{{"one line", b64, 0},
                           {"LF lines", broken("\n"), 0},
                           {"no companyId", Base64Encode("<seal><name>x</name></seal>"), -2},
                           {"not UTF-8", Base64Encode("<companyId>\xff\xfe</companyId>"), -2},
                           // A CR that reaches the text (a literal CR LF is normalised
                           // to LF by the XML parser; "&#13;" is not) stays in and
                           // corrupts the decoding.
                           {"CR LF lines", broken("&#13;\n"), -2}}) {
        SCOPED_TRACE(c.name);
        Serve(c.data);
        BrThirdInvoice op(*m_env);
        std::string seal = "untouched";
        EXPECT_EQ(op.ParseOFDYZ("T0ZE", seal), c.result);
        EXPECT_EQ(op.ErrorMessage, c.result == 0 ? "" : "服务返回的印章数据无法识别");
        if (c.result == 0)
            EXPECT_EQ(Base64Decode(seal), "<ofd>" + kSealXml + "</ofd>");
        else
            EXPECT_EQ(seal, "untouched");
    }

    EXPECT_NE(LogText().find(" companyId isnull sData<ofd><seal><name>x</name></seal></ofd>\r\n"),
              std::string::npos);
    EXPECT_NE(LogText().find(" companyId isnull sData<ofd></ofd>\r\n"), std::string::npos);
}

// An empty DATA is the service's word that the document has no signature: an
// answer to keep. A service that cannot be reached is told from one that
// answered with an error.
TEST_F(BrThirdInvoiceTest, NoSealAndAnUnreachableServiceAreTheirOwnOutcomes) {
    Serve("");
    BrThirdInvoice none(*m_env);
    std::string seal;
    EXPECT_EQ(none.ParseOFDYZ("T0ZE", seal), 0);
    EXPECT_EQ(seal, kNoSealText);

    m_service = std::make_unique<FakeService>([](const Recorded&) { return Reply{500, "x"}; });
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Install({"httpcurl.so"});
        Env(mode, m_service->Base());
        BrThirdInvoice failing(*m_env);
        EXPECT_NE(failing.ParseOFDYZ("T0ZE", seal), 0);
        EXPECT_FALSE(failing.ServiceUnreachable());
        EXPECT_EQ(failing.ErrorMessage.find(kServiceUnreachableStem), std::string::npos);

        Env(mode, "http://127.0.0.1:" + std::to_string(DeadPort()) + "/");
        BrThirdInvoice dead(*m_env);
        EXPECT_NE(dead.ParseOFDYZ("T0ZE", seal), 0);
        EXPECT_TRUE(dead.ServiceUnreachable());
        EXPECT_EQ(dead.ErrorMessage.rfind(kServiceUnreachableStem, 0), 0u) << dead.ErrorMessage;
        fs::remove(m_app.m_AppPath + "httpcurl.so");
    }
}

// Whichever operation finds the service down says so alike, in words that
// start with kServiceUnreachableStem once (the seal tab tells an unreachable
// service by them); a service that answers with an error is not taken for one.
TEST_F(BrThirdInvoiceTest, EveryOperationSaysAnUnreachableServiceAlike) {
    using Operation = std::function<int(BrThirdInvoice&)>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"svg",
         [](BrThirdInvoice& op) {
             std::string out;
             return op.ParseOFDSvg("T0ZE", out);
         }},
        {"png",
         [](BrThirdInvoice& op) {
             std::string out;
             return op.ParseOFDPng("T0ZE", out);
         }},
        {"pages",
         [](BrThirdInvoice& op) {
             std::string out;
             int count = 0, first = 0;
             return op.ParseOFDPages("T0ZE", true, "1-", out, count, first);
         }},
        {"seal",
         [](BrThirdInvoice& op) {
             std::string out;
             return op.ParseOFDYZ("T0ZE", out);
         }},
        {"invoice",
         [](BrThirdInvoice& op) {
             std::string out;
             return op.ParseOFDInvoice("T0ZE", out);
         }},
        {"pdf",
         [](BrThirdInvoice& op) {
             std::string out;
             return op.ParseOFDPdf("T0ZE", out);
         }},
        {"outline",
         [](BrThirdInvoice& op) {
             std::string out;
             return op.ParseOFDOutline("T0ZE", out);
         }},
    };
    auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    Install({"httpcurl.so"});
    Env(0, "http://127.0.0.1:" + std::to_string(DeadPort()) + "/");
    std::string first;
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        BrThirdInvoice op(*m_env);
        EXPECT_NE(run(op), 0);
        EXPECT_EQ(op.ErrorMessage.rfind(kServiceUnreachableStem, 0), 0u) << op.ErrorMessage;
        EXPECT_EQ(count(op.ErrorMessage, kServiceUnreachableStem), 1u) << op.ErrorMessage;
        if (first.empty()) first = op.ErrorMessage;
        EXPECT_EQ(op.ErrorMessage, first);
    }

    m_service = std::make_unique<FakeService>([](const Recorded&) { return Reply{500, "x"}; });
    Env(0, m_service->Base());
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        BrThirdInvoice op(*m_env);
        EXPECT_NE(run(op), 0);
        EXPECT_FALSE(op.ErrorMessage.empty());
        EXPECT_EQ(op.ErrorMessage.find(kServiceUnreachableStem), std::string::npos)
            << op.ErrorMessage;
    }
}

TEST_F(BrThirdInvoiceTest, ElementsWherePageTextIsExpectedRaise) {
    Serve("<IMAGELIST><p><svg/></p></IMAGELIST>");
    BrThirdInvoice svg(*m_env), seal(*m_env);
    std::string out;
    EXPECT_THROW(svg.ParseOFDSvg("T0ZE", out), XmlTextError);
    EXPECT_THROW(seal.ParseOFDYZ("T0ZE", out), XmlTextError);
}
