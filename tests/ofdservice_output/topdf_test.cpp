// "OFDToPdf" through the real service on loopback, asked by the reader's own
// client: the whole document as one PDF, every page at its own size, with
// text that can be selected and the seal drawn; a PDF as it came; broken
// documents and a service that does not know the action.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "OfdRender.h"
#include "PdfInvoiceFixture.h"
#include "PdfProbe.h"
#include "SealReader.h"
#include "ServerFixture.h"
#include "service/Brthirdinvoice.h"
#include "support/Base64.h"

namespace {

using namespace outputtest;

class ToPdfTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Env(0, m_server.Base(), std::chrono::milliseconds(60000));
    }
    int Ask(const std::string& bytes, std::string& pdf) {
        BrThirdInvoice op(*m_env);
        const int rc = op.ParseOFDPdf(Base64Encode(bytes), pdf);
        m_error = op.ErrorMessage;
        return rc;
    }
    RunningServer m_server;
    std::string m_error;
};

TEST_F(ToPdfTest, EveryPageAtItsOwnSizeWithTextAndSeal) {
    const std::string ofd = testdata::Read("invoice-5pages-sealed.ofd");
    std::string pdf;
    ASSERT_EQ(Ask(ofd, pdf), 0) << m_error;
    PdfProbe probe(pdf);
    auto doc = ofd::Document::Open(ofd);
    ASSERT_EQ(probe.Pages(), 5);
    for (int i = 0; i < 5; ++i) {
        const ofd::Rect box = doc->PageBox(i);
        auto [w, h] = probe.Size(i);
        EXPECT_NEAR(w, box.w * kPtPerMm, 0.5) << "page " << i + 1;
        EXPECT_NEAR(h, box.h * kPtPerMm, 0.5) << "page " << i + 1;
    }
    EXPECT_NEAR(probe.Size(0).first, 210 * kPtPerMm, 0.5);
    EXPECT_NEAR(probe.Size(0).second, 140 * kPtPerMm, 0.5);
    EXPECT_NE(probe.Text(0).find("12235358"), std::string::npos) << probe.Text(0);
    EXPECT_NE(probe.Text(0).find("财天下科技有限公司"), std::string::npos);
    EXPECT_NE(probe.Text(1).find("餐饮服务"), std::string::npos) << probe.Text(1);

    // The seal's red on the first page, beyond what the page draws itself.
    const Box page{0, 0, 210 * kPtPerMm, 140 * kPtPerMm};
    const int unsealed = PdfProbe(doc->RenderPdf()).RedPixels(0, page);
    EXPECT_GT(probe.RedPixels(0, page), unsealed + 200);
}

TEST_F(ToPdfTest, PdfComesBackAsItCame) {
    const std::string original = invoicetest::MakePdf(invoicetest::DigitalPage());
    std::string pdf;
    ASSERT_EQ(Ask(original, pdf), 0) << m_error;
    EXPECT_EQ(pdf, original);
}

TEST_F(ToPdfTest, UnreadableDocumentsAnswerTheDocumentCode) {
    const std::string good = invoicetest::MakePdf(invoicetest::VatPage());
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {{"not a package", "PK\x03\x04 broken", "OFD文件无法打开"},
                 {"truncated PDF", good.substr(0, good.size() / 3), "PDF文件无法打开"}};
    for (const Case& c : cases) {
        std::string pdf = "untouched";
        EXPECT_EQ(Ask(c.bytes, pdf), 1003) << c.name;
        EXPECT_NE(m_error.find(c.message), std::string::npos) << c.name << ": " << m_error;
        EXPECT_EQ(pdf, "untouched");
    }
}

// An older service answers the action as unknown: the reader is told so, and
// can draw the pages itself.
TEST_F(ServiceTest, OlderServiceSaysItDoesNotKnowTheAction) {
    FakeService older([](const Recorded&) {
        return Reply{200, RelayReply("1002", "不支持的ACTION：OFDToPdf", "")};
    });
    Env(0, older.Base());
    BrThirdInvoice op(*m_env);
    std::string pdf;
    EXPECT_EQ(op.ParseOFDPdf(Base64Encode("PK"), pdf), 1002);
    EXPECT_TRUE(op.UnknownAction);

    FakeService broken([](const Recorded&) {
        return Reply{200, RelayReply("0", "", Base64Encode("<html>not a pdf</html>"))};
    });
    Env(0, broken.Base());
    BrThirdInvoice op2(*m_env);
    EXPECT_EQ(op2.ParseOFDPdf(Base64Encode("PK"), pdf), -2);
    EXPECT_FALSE(op2.UnknownAction);
    EXPECT_TRUE(pdf.empty());
}

}  // namespace
