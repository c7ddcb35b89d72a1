// The seal answer for PDF documents: what a signature Poppler checks comes
// back as, and what leaves a document with "no seal".
#include <gtest/gtest.h>

#include "PdfDocument.h"
#include "PdfFixtures.h"
#include "support/Xmlex.h"

using ofd::pdf::PdfDocument;

namespace {

// The first SEAL's values by element name, "" when there is no SEAL.
struct Seal {
    std::string xml;
    std::string Get(const char* name) const {
        XmlEX doc("<ofd>" + xml + "</ofd>");
        xmlNodePtr seal = XmlEX::Child(doc.Find("ofd"), "SEAL");
        return seal ? XmlEX::ChildText(seal, name) : "";
    }
    std::string Cert(const char* name) const {
        XmlEX doc("<ofd>" + xml + "</ofd>");
        xmlNodePtr seal = XmlEX::Child(doc.Find("ofd"), "SEAL");
        return seal ? XmlEX::ChildText(XmlEX::Child(seal, "signerCertificate"), name) : "";
    }
};

Seal SealOf(const std::string& pdf, std::vector<std::string>* log = nullptr) {
    auto doc = PdfDocument::Open(pdf);
    return {ofd::pdf::BuildSealXml(*doc, [&](const std::string& line) {
        if (log) log->push_back(line);
    })};
}

const pdftest::Signer& TestSigner() {
    static const pdftest::Signer signer = pdftest::MakeSigner("张三", "测试开票单位");
    return signer;
}

}  // namespace

TEST(PdfSeal, AValidSignatureOverTheWholeFileVerifies) {
    const std::string pdf = pdftest::SignedPdf(TestSigner());
    std::vector<std::string> log;
    const Seal seal = SealOf(pdf, &log);
    EXPECT_EQ(seal.Get("docVerified"), "true") << seal.xml;
    EXPECT_EQ(seal.Get("verifyMessage"), "");
    EXPECT_EQ(seal.Get("companyId"), "测试开票单位");
    EXPECT_EQ(seal.Get("sealName"), "张三");
    EXPECT_EQ(seal.Get("signTime").size(), 19u) << seal.Get("signTime");
    EXPECT_EQ(seal.Get("signOid"), "1.2.840.10045.4.3.2");  // ECDSA with SHA-256
    EXPECT_NE(seal.Cert("subject").find("CN=张三"), std::string::npos) << seal.Cert("subject");
    EXPECT_EQ(seal.Cert("serialNumber"), "5EA1");
    EXPECT_EQ(log, std::vector<std::string>{"PDF签名“Signature1”：验证通过"});
    // The page itself still draws.
    EXPECT_EQ(PdfDocument::Open(pdf)->PageCount(), 1);
}

TEST(PdfSeal, ChangesAreFoundAndNamed) {
    const std::string genuine = pdftest::SignedPdf(TestSigner());
    std::string edited = genuine;
    edited.replace(edited.find("(Signed)"), 8, "(Forged)");
    struct Case {
        const char* name;
        std::string pdf;
        const char* message;
    };
    for (const Case& c :
         std::vector<Case>{{"signed bytes edited", edited, "签名后文档内容被修改"},
                           {"revision appended", pdftest::WithRevisionAppended(genuine),
                            "签名之后文件又追加了内容，追加部分不受签名保护"}}) {
        SCOPED_TRACE(c.name);
        const Seal seal = SealOf(c.pdf);
        EXPECT_EQ(seal.Get("docVerified"), "false") << seal.xml;
        EXPECT_EQ(seal.Get("verifyMessage"), c.message);
        EXPECT_FALSE(seal.Get("companyId").empty());
    }
}

// Stale copies of the signature's dictionary name the same range again: the
// one signature is still one, however many times it is named.
TEST(PdfSeal, ASignatureNamedAgainCountsOnce) {
    for (int copies : {1, 5000}) {
        SCOPED_TRACE(copies);
        const Seal seal = SealOf(pdftest::SignedPdf(TestSigner(), "adbe.pkcs7.detached", copies));
        EXPECT_EQ(seal.Get("docVerified"), "true") << seal.xml;
        EXPECT_EQ(seal.Get("verifyMessage"), "");
    }
}

// A second, well-formed signature dictionary appended in a comment, with a
// copy of the genuine signature value and a /ByteRange that reaches the new
// end of the file, must not make the appended revision look signed.
TEST(PdfSeal, ACopiedSignatureValueDoesNotCoverAnAppendedRevision) {
    const std::string genuine = pdftest::SignedPdf(TestSigner());
    const std::size_t from = genuine.find("/Contents <") + 10;
    const std::string value = genuine.substr(from, genuine.find('>', from) + 1 - from);
    std::string pdf = pdftest::WithRevisionAppended(genuine);
    const std::size_t at = pdf.size();
    pdf += "% /ByteRange [0 ########## ########## ##########] /Contents ";
    const std::size_t gapStart = pdf.size();
    pdf += value;
    const std::size_t gapEnd = pdf.size();
    pdf += "\n";
    std::size_t slot = pdf.find("##########", at);
    for (std::size_t v : {gapStart, gapEnd, pdf.size() - gapEnd}) {
        const std::string n = std::to_string(v);
        pdf.replace(slot, 10, n + std::string(10 - n.size(), ' '));
        slot = pdf.find("##########", at);
    }
    const Seal seal = SealOf(pdf);
    EXPECT_EQ(seal.Get("docVerified"), "false") << seal.xml;
    EXPECT_EQ(seal.Get("verifyMessage"), "文件中的签名数据与签名域对不上，无法确认签名保护的范围");
}

// Poppler tells a damaged signature value from one in a format it does not
// know no better than "cannot check": both leave the document without a seal
// the reader could show, and the log says why.
TEST(PdfSeal, NoSignatureTheLibraryCanCheckIsNoSeal) {
    std::string damaged = pdftest::SignedPdf(TestSigner());
    damaged.replace(damaged.find("/Contents <") + 11, 8, "DEADBEEF");
    struct Case {
        const char* name;
        std::string pdf;
        std::vector<std::string> log;
    };
    for (const Case& c :
         std::vector<Case>{{"unsigned", pdftest::MakePdf({{300, 200, "无签名"}}), {}},
                           {"unknown format", pdftest::SignedPdf(TestSigner(), "GB.SES.sm2"), {}},
                           {"damaged value",
                            damaged,
                            {"文档：签名“Signature1”的格式或算法无法验证，未列入印章"}}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        EXPECT_EQ(SealOf(c.pdf, &log).xml, "");
        EXPECT_EQ(log, c.log);
    }
}
