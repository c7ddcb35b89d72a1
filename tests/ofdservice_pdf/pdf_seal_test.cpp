// The seal answer for PDF documents: what a signature comes back as, and
// what leaves a document with "no seal".
#include <gtest/gtest.h>

#include "PdfDocument.h"
#include "PdfFixtures.h"
#include "PdfSignatures.h"
#include "TestCa.h"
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
    EXPECT_EQ(seal.Get("signerTrusted"), "unknown");  // no trust anchor on a test machine
    EXPECT_EQ(seal.Get("certValid"), "true");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "PDF签名“Signature1”：验证通过",
                       "PDF签名“Signature1”：证书未验证：没有可信根证书；签名时证书在有效期内"}));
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
// end of the file, must not make the appended revision look signed: no field
// leads to it.
TEST(PdfSeal, ACopiedSignatureValueDoesNotCoverAnAppendedRevision) {
    const std::string genuine = pdftest::SignedPdf(TestSigner());
    const std::string pdf =
        pdftest::WithCopiedValueComment(pdftest::WithRevisionAppended(genuine), genuine);
    const Seal seal = SealOf(pdf);
    EXPECT_EQ(seal.Get("docVerified"), "false") << seal.xml;
    EXPECT_EQ(seal.Get("verifyMessage"), "签名之后文件又追加了内容，追加部分不受签名保护");
}

// The forgery of an appended revision that redraws the page, names the
// genuine signature dictionary from a second field and ends in a copied value
// under a range reaching the end: one signature, valid over the bytes it
// signed, and the change after it named. The page itself shows the forgery.
TEST(PdfSeal, AForgedRevisionWithABorrowedSignatureIsNotVerified) {
    const std::string forged = pdftest::ForgedPdf(pdftest::SignedPdf(TestSigner()));
    std::vector<std::string> log;
    const Seal seal = SealOf(forged, &log);
    EXPECT_EQ(seal.xml.find("<SEAL>", seal.xml.find("</SEAL>")), std::string::npos)
        << "one dictionary, one seal: " << seal.xml;
    EXPECT_EQ(seal.Get("docVerified"), "false");
    EXPECT_EQ(seal.Get("verifyMessage"), "签名之后文件又追加了内容，追加部分不受签名保护");
    EXPECT_EQ(log.back(), "文档：签名之后文件又追加了内容，追加部分不受签名保护");
    const std::string svg = PdfDocument::Open(forged)->RenderSvg(0);
    EXPECT_NE(svg.find("Forged"), std::string::npos);
}

// A signature value that cannot be read, or that does not verify, is a failed
// seal with its reason, never "no seal"; only a file without any signed field
// (and without signature data) has none.
TEST(PdfSeal, DamagedSignaturesFailAndOnlyUnsignedFilesHaveNoSeal) {
    const std::string genuine = pdftest::SignedPdf(TestSigner());
    const std::size_t value = genuine.find("/Contents <") + 11;
    std::string damaged = genuine;
    damaged.replace(value, 8, "DEADBEEF");
    std::string flipped = genuine;  // one byte of the signature itself changed
    const std::size_t lastHex = flipped.find_last_not_of('0', flipped.find('>', value) - 1);
    flipped[lastHex] = flipped[lastHex] == 'A' ? 'B' : 'A';
    std::string notHex = genuine;
    notHex[value + 20] = 'x';
    std::string noRange = genuine;
    noRange.replace(noRange.find("/ByteRange"), 10, "/ByteRangX");
    struct Case {
        const char* name;
        std::string pdf;
        const char* message;  // "" for no seal
    };
    for (const Case& c : std::vector<Case>{
             {"unsigned", pdftest::MakePdf({{300, 200, "无签名"}}), ""},
             {"value not DER", damaged, "签名数据已损坏，无法解码"},
             {"signature bytes changed", flipped, "签章人签名无效"},
             {"gap not a hex string", notHex, "签名范围（/ByteRange）的间隙里不是签名值"},
             {"no /ByteRange", noRange, "签名范围（/ByteRange）缺失或无效，无法确认签名保护的内容"},
             {"an unknown sub-filter over a CMS value",
              pdftest::SignedPdf(TestSigner(), "GB.SES.sm2"), "-verifies-"}}) {
        SCOPED_TRACE(c.name);
        const Seal seal = SealOf(c.pdf);
        if (std::string(c.message).empty()) {
            EXPECT_EQ(seal.xml, "");
        } else if (std::string(c.message) == "-verifies-") {
            EXPECT_EQ(seal.Get("docVerified"), "true") << seal.xml;
        } else {
            EXPECT_EQ(seal.Get("docVerified"), "false") << seal.xml;
            EXPECT_EQ(seal.Get("verifyMessage").rfind(c.message, 0), 0u)
                << seal.Get("verifyMessage");
            EXPECT_FALSE(seal.Get("companyId").empty());
        }
    }
}

// The signer's chain is judged against the anchors given: the certificate bag
// of the signature carries what lies between.
TEST(PdfSeal, TheSignersChainIsJudgedAgainstTheAnchors) {
    const auto& ca = catest::Ca();
    pdftest::Signer rsa;
    rsa.key.reset(EVP_PKEY_dup(ca.rsaSigner.key.get()));
    rsa.cert.reset(X509_dup(ca.rsaSigner.cert.get()));
    const std::string pdf = pdftest::SignedPdf(rsa);
    const auto none = ofd::TrustAnchors::FromCertificates({});
    const auto root = ofd::TrustAnchors::FromCertificates({ca.rsaRoot.Der()});
    const auto wrong = ofd::TrustAnchors::FromCertificates({ca.wrongRoot.Der()});
    EXPECT_EQ(ofd::CertificateVerdict(ofd::pdf::CheckPdfSignatures(pdf, *none)),
              "未验证：没有可信根证书");
    EXPECT_EQ(ofd::CertificateVerdict(ofd::pdf::CheckPdfSignatures(pdf, *root)), "可信");
    EXPECT_EQ(ofd::CertificateVerdict(ofd::pdf::CheckPdfSignatures(pdf, *wrong)),
              "不可信：证书链无法追溯到可信根证书（找不到签发者“CN=Test RSA Root, "
              "O=测试根证书机构, C=CN”）");
    EXPECT_EQ(ofd::ContentVerdict(ofd::pdf::CheckPdfSignatures(pdf, *root)), "验证通过");
}
