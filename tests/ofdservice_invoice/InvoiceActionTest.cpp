// "OFDInvoiceData" through the real service on loopback, asked by the
// reader's own envelope code over both request forms.
#include <gtest/gtest.h>

#include "InvoiceFixture.h"
#include "OfdXml.h"
#include "PdfInvoiceFixture.h"
#include "ServerFixture.h"
#include "service/Xmlprotocol.h"
#include "support/Base64.h"
#include "support/Xmlex.h"

namespace {

class InvoiceActionTest : public ServiceTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Install({"httplib.so", "httpcurl.so"});
        Env(GetParam(), m_server.Base(), std::chrono::milliseconds(60000));
    }

    int Ask(const std::string& ofd, std::string& answer, std::string& message) {
        XmlProtocol p(*m_env);
        p.RequestEx("OFDInvoiceData");
        p.AddParam("OFD_BYTES", Base64Encode(ofd));
        const int code = p.Request();
        message = p.LastError();
        if (code == 0) answer = Base64Decode(XmlEX::Text(p.DataNode()));
        return code;
    }

    RunningServer m_server;
};

TEST_P(InvoiceActionTest, AnswersTheInvoiceXml) {
    std::string answer, message;
    ASSERT_EQ(Ask(ReadSample("invoice-5pages-sealed.ofd"), answer, message), 0) << message;
    auto doc = ofd::xml::Doc::Parse(answer);
    ASSERT_NE(doc, nullptr) << answer;
    ofd::xml::Node root = doc->Root();
    EXPECT_EQ(ofd::xml::LocalName(root), "INVOICE");
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(root, "invoiceNo")), "12235358");
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(root, "sellerName")), "财天下科技有限公司");
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(root, "totalWithTax")), "10600.00");
    int items = 0;
    for (auto n = ofd::xml::FirstElement(ofd::xml::Child(root, "items")); n;
         n = ofd::xml::NextElement(n))
        ++items;
    EXPECT_EQ(items, 100);
}

// A PDF is read off its page and witnessed by its QR code; the invoice XML
// file is a document of its own.
TEST_P(InvoiceActionTest, PdfAndXmlInvoicesAreAnsweredToo) {
    const struct {
        const char* name;
        std::string bytes;
        std::string number, totalWithTax, qrChecked, qrDisagree;
    } cases[] = {
        {"PDF", invoicetest::MakePdf(invoicetest::VatPage()), "12345678", "318.00", "true",
         "(none)"},
        {"PDF whose QR code says another amount",
         invoicetest::MakePdf(invoicetest::VatPage(
             "01,10,031001900111,12345678,300.01,20201010,14754822929856772523,E400")),
         "12345678", "318.00", "true", "true"},
        {"fully digital XML", invoicetest::DigitalXml(), "24312000000012345678", "212.00", "(none)",
         "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer, message;
        ASSERT_EQ(Ask(c.bytes, answer, message), 0) << message;
        auto doc = ofd::xml::Doc::Parse(answer);
        ASSERT_NE(doc, nullptr) << answer;
        ofd::xml::Node root = doc->Root();
        EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(root, "invoiceNo")), c.number);
        EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(root, "totalWithTax")), c.totalWithTax);
        ofd::xml::Node qr = ofd::xml::Child(root, "qrCode");
        ASSERT_NE(qr, nullptr) << answer;
        EXPECT_EQ(ofd::xml::Attr(qr, "checked").value_or("(none)"), c.qrChecked);
        EXPECT_EQ(ofd::xml::Attr(qr, "disagree").value_or("(none)"), c.qrDisagree);
    }
}

TEST_P(InvoiceActionTest, RefusalsHaveTheirOwnCodes) {
    const struct {
        const char* name;
        std::string ofd;
        int code;
        std::string message;
    } cases[] = {
        {"no invoice", ReadSample("hello.ofd"), 1007, "不是发票文件"},
        {"XML that is no invoice", "<note>请报销</note>", 1007, "不是发票文件"},
        {"a damaged PDF", "%PDF-1.4\n1 0 obj", 1003, "PDF文件无法打开："},
        {"not a package", "plain text", 1003, "OFD文件无法打开："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer, message;
        EXPECT_EQ(Ask(c.ofd, answer, message), c.code);
        EXPECT_EQ(message.find(c.message), 0u) << message;
        EXPECT_EQ(answer, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, InvoiceActionTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "relay" : "httplib"; });

}  // namespace
