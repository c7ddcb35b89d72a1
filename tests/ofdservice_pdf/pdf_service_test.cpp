// PDF documents through the real service on loopback, asked by the reader's
// own client: the answers the reader stores and shows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PageImages.h"
#include "PdfDocument.h"
#include "PdfFixtures.h"
#include "ServerFixture.h"
#include "seal/SealParse.h"
#include "service/Brthirdinvoice.h"
#include "support/Base64.h"
#include "support/Md5.h"
#include "support/Xmlex.h"
#include "tabs/Retrieval.h"
#include "tabs/TabSeal.h"

class PdfServiceTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Env(0, m_server.Base(), std::chrono::milliseconds(60000));
    }
    RunningServer m_server;
};

TEST_F(PdfServiceTest, SvgPagesDecryptToTheDrawnPages) {
    const std::string pdf = pdftest::MakePdf({{595, 842, "第一页"}, {842, 595, "第二页"}});
    BrThirdInvoice op(*m_env);
    std::string list;
    ASSERT_EQ(op.ParseOFDSvg(Base64Encode(pdf), list), 0) << op.ErrorMessage;
    const std::vector<std::string> pages = Items(list, "svg");
    ASSERT_EQ(pages.size(), 2u);
    auto doc = ofd::pdf::PdfDocument::Open(pdf);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(m_aes.aes_decodebase64(pages[static_cast<std::size_t>(i)], kPageKey),
                  doc->RenderSvg(i))
            << "page " << i + 1;
}

TEST_F(PdfServiceTest, PageImagesFitTheReadersBox) {
    const std::string pdf = pdftest::MakePdf({{595, 842, "A4"}, {842, 595, "横向"}});
    BrThirdInvoice op(*m_env);
    std::string list;
    ASSERT_EQ(op.ParseOFDPng(Base64Encode(pdf), list), 0) << op.ErrorMessage;
    const std::vector<std::string> pages = Items(list, "png");
    ASSERT_EQ(pages.size(), 2u);
    const pagetest::PngInfo portrait = pagetest::DecodePng(Base64Decode(pages[0]));
    const pagetest::PngInfo landscape = pagetest::DecodePng(Base64Decode(pages[1]));
    EXPECT_EQ(portrait.width, 4924);  // 6968 high, A4's aspect
    EXPECT_EQ(portrait.height, 6968);
    EXPECT_EQ(landscape.width, 4960);
    EXPECT_EQ(landscape.height, 3505);
    EXPECT_EQ(portrait.At(10, 10), 0xFF0000u);
    EXPECT_EQ(portrait.At(4900, 6900), 0xFFFFFFu);
}

TEST_F(PdfServiceTest, UnreadablePdfsAnswerTheDocumentCode) {
    const std::string good = pdftest::MakePdf({{300, 200, "x"}});
    struct Case {
        const char* name;
        std::string pdf;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"password", pdftest::Qpdf(good, "--encrypt pw owner 256 --"),
              "PDF文件无法打开：文件已加密，需要密码才能打开"},
             {"truncated", good.substr(0, good.size() / 3), "PDF文件无法打开：文件已损坏"}}) {
        SCOPED_TRACE(c.name);
        BrThirdInvoice svg(*m_env), seal(*m_env);
        std::string list, text;
        EXPECT_EQ(svg.ParseOFDSvg(Base64Encode(c.pdf), list), 1003);
        EXPECT_NE(svg.ErrorMessage.find(c.message), std::string::npos) << svg.ErrorMessage;
        EXPECT_EQ(seal.ParseOFDYZ(Base64Encode(c.pdf), text), 1003);
    }
}

// The seal road as the reader walks it: service, parse cache, seal record.
TEST_F(PdfServiceTest, SealRecordShowsThePdfSignaturesVerdict) {
    const pdftest::Signer signer = pdftest::MakeSigner("李四", "某某科技有限公司");
    const std::string genuine = pdftest::SignedPdf(signer);
    struct Case {
        const char* name;
        std::string pdf;
        const char* verified;
    };
    for (const Case& c : {Case{"genuine", genuine, "true"},
                          Case{"appended", pdftest::WithRevisionAppended(genuine), "false"}}) {
        SCOPED_TRACE(c.name);
        __TabData record;
        record.ofdBase64 = Base64Encode(c.pdf);
        record.ofdMd5 = Md5Hex(record.ofdBase64);
        PageRetrieval retrieval(*m_env);
        std::string error;
        ASSERT_EQ(FillTabDataYZ(record, record.ofdMd5, error, retrieval), 0) << error;
        EXPECT_EQ(record.sealInfo.docVerified, c.verified);
        EXPECT_EQ(record.sealInfo.companyId, "某某科技有限公司");
        EXPECT_EQ(record.sealInfo.sealName, "李四");
        EXPECT_NE(record.sealInfo.signerCertificate.subject.find("CN=李四"), std::string::npos);
    }

    // A PDF without a signature: an answer to keep, not a failure.
    BrThirdInvoice unsigned_(*m_env);
    std::string text;
    EXPECT_EQ(unsigned_.ParseOFDYZ(Base64Encode(pdftest::MakePdf({{300, 200, "x"}})), text), 0);
    EXPECT_EQ(text, kNoSealText);
}

// Requests run on the server's threads: PDFs drawn at the same time (Poppler
// documents of their own) all come back whole.
TEST_F(PdfServiceTest, PdfsConvertSideBySide) {
    const std::vector<std::string> pdfs = {
        Base64Encode(pdftest::MakePdf({{595, 842, "甲"}, {300, 200, "乙"}})),
        Base64Encode(pdftest::MakePdf({{200, 300, "丙"}})),
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                const std::size_t which = static_cast<std::size_t>(t + i) % 2;
                BrThirdInvoice op(*m_env);
                std::string list;
                if (op.ParseOFDSvg(pdfs[which], list) != 0 ||
                    Items(list, "svg").size() != (which == 0 ? 2u : 1u))
                    ++wrong;
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(wrong, 0);
}

// The OFD path's budget holds for PDFs too: a request past a limit is refused
// with the limit named, before a page is drawn.
TEST_F(PdfServiceTest, RequestsPastTheBudgetAreRefused) {
    const std::vector<pdftest::Page> many(100, pdftest::Page{595, 842, ""});
    const std::vector<pdftest::Page> tooMany(1001, pdftest::Page{100, 100, ""});
    struct Case {
        const char* name;
        std::string pdf;
        bool images;
        const char* message;
    };
    const std::string hugePicture = pdftest::HandMadePdf(
        "q 200 0 0 200 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
        {pdftest::ImageObject(30000, 30000,
                              "/ImageMask true /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                              "/DecodeParms << /K -1 /Columns 30000 >>",
                              "\x26\xa0")});
    for (const Case& c : std::vector<Case>{
             {"page images of 100 pages", pdftest::MakePdf(many), true, "页面图像总像素超过"},
             {"SVG of a 30000 x 30000 picture", hugePicture, false, "30000×30000"},
             {"page images of a 30000 x 30000 picture", hugePicture, true, "30000×30000"},
             {"1001 pages", pdftest::MakePdf(tooMany), false, "超过每次最多转换1000页的限制"}}) {
        SCOPED_TRACE(c.name);
        BrThirdInvoice op(*m_env);
        std::string list = "untouched";
        const std::string b64 = Base64Encode(c.pdf);
        EXPECT_EQ(c.images ? op.ParseOFDPng(b64, list) : op.ParseOFDSvg(b64, list), 1005);
        EXPECT_NE(op.ErrorMessage.find(c.message), std::string::npos) << op.ErrorMessage;
        EXPECT_EQ(list, "untouched");
    }
}
