// The seal XML must be exactly what the reader's seal parsing walks: an `ofd`
// wrapper (added by the service) around SEAL elements found by exact name.
#include "OfdXml.h"
#include "SealFixture.h"
#include "SealReader.h"

#include <gtest/gtest.h>

namespace {

using namespace sealtest;

const char* kSealFields[] = {"companyId",   "createTime",     "signTime",    "signOid",
                             "docVerified", "sealVersion",    "sealId",      "sealType",
                             "sealName",    "validStartTime", "validEndTime"};
const char* kCertFields[] = {"version",      "issuer",        "publicKey", "serialNumber",
                             "sigAlgName",   "sigAlgOID",     "signature", "subject",
                             "validEndDate", "validStartDate"};

// Reads a certificate element the way the reader does: every field a text-only child.
void ExpectCertificate(ofd::xml::Node cert, const ofd::CertificateFields& want) {
    ASSERT_NE(cert, nullptr);
    for (const char* f : kCertFields) {
        ofd::xml::Node n = ofd::xml::Child(cert, f);
        ASSERT_NE(n, nullptr) << f;
        EXPECT_EQ(ofd::xml::FirstElement(n), nullptr) << f;
    }
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(cert, "subject")), want.subject);
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(cert, "serialNumber")), want.serialNumber);
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(cert, "publicKey")), want.publicKey);
}

TEST(SealXml, HasTheElementsTheReaderReads) {
    Signer signer;
    SealSpec spec;
    spec.name = "A&B <章> \"x\"";
    Files files = Sealed(TwoPageDocument(), signer, spec);
    auto pkg = ofd::Package::Open(Zip(files));
    ofd::SealReport report = ofd::CheckSeals(*pkg);
    std::vector<std::string> logged;
    std::string xml = ofd::BuildSealXml(*pkg, [&](const std::string& s) { logged.push_back(s); });
    EXPECT_EQ(xml, ofd::BuildSealXml(report));
    EXPECT_EQ(xml.rfind("<SEAL>", 0), 0u);  // no declaration, no wrapper
    const std::string head = "电子签章(第4版) /Doc_0/Signs/Sign_0/Signature.xml：";
    EXPECT_EQ(logged,
              (std::vector<std::string>{
                  head + "验证通过", head + "证书未验证：没有可信根证书；签名时证书在有效期内"}));

    auto doc = ofd::xml::Doc::Parse("<ofd>" + xml + "</ofd>");
    ASSERT_NE(doc, nullptr);
    ofd::xml::Node seal = ofd::xml::Child(doc->Root(), "SEAL");
    ASSERT_NE(seal, nullptr);
    for (const char* f : kSealFields) EXPECT_NE(ofd::xml::Child(seal, f), nullptr) << f;
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(seal, "sealName")), spec.name);
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(seal, "docVerified")), "true");
    ASSERT_NE(ofd::xml::Child(seal, "verifyMessage"), nullptr);
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(seal, "verifyMessage")), "");
    // The other facts beside the verdict (no trust anchor on a test machine).
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, const char*>>{{"signerTrusted", "unknown"},
                                                          {"trustMessage", "没有可信根证书"},
                                                          {"certValid", "true"},
                                                          {"certMessage", "签名时证书在有效期内"},
                                                          {"certExpiredNow", "false"}})
        EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(seal, name)), value) << name;
    const ofd::SealInfo& info = report.signatures[0].seal;
    ExpectCertificate(ofd::xml::Child(seal, "creatorCertificate"), info.creatorCertificate);
    ExpectCertificate(ofd::xml::Child(seal, "signerCertificate"), info.signerCertificate);

    // Every child node of the list is taken for a certificate, so the list
    // must hold elements only: no whitespace text between them.
    ofd::xml::Node list = ofd::xml::Child(seal, "ownerCertificateList");
    ASSERT_NE(list, nullptr);
    int children = 0;
    for (const xmlNode* c = list->children; c; c = c->next) {
        ++children;
        EXPECT_EQ(c->type, XML_ELEMENT_NODE);
        ExpectCertificate(c, info.ownerCertificates[0]);
    }
    EXPECT_EQ(children, 1);
}

TEST(SealXml, OneSealPerSignatureFirstFirstAndOneVerdict) {
    Signer signer;
    SealSpec first, second;
    second.esId = "ES-0002";
    Files files = Sealed(Sealed(TwoPageDocument(), signer, first), signer, second, 1);
    std::string xml = ofd::BuildSealXml(*ofd::Package::Open(Zip(files)));
    std::size_t a = xml.find("<sealId>ES-0001</sealId>"), b = xml.find("<sealId>ES-0002</sealId>");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    // Document-level verdict: both SEAL elements say "true" or neither does.
    EXPECT_EQ(xml.find("<docVerified>false"), std::string::npos) << xml;
}

// Where each stamp shows, for the reader to know a click on it: the page by
// its number (found from the page ID), the box cut to its Clip. Stamps on
// pages the document does not list, or with boxes that make no sense, are
// left out.
TEST(SealXml, NamesWhereTheStampsAre) {
    Signer signer;
    SealSpec spec;
    spec.stampAnnots =
        "<ofd:StampAnnot ID=\"1\" PageRef=\"7\" Boundary=\"10 20 40 40\"/>"
        "<ofd:StampAnnot ID=\"2\" PageRef=\"3\" Boundary=\"150.5 20 40 40\" Clip=\"20 0 20 40\"/>"
        "<ofd:StampAnnot ID=\"3\" PageRef=\"99\" Boundary=\"10 20 40 40\"/>"
        "<ofd:StampAnnot ID=\"4\" PageRef=\"3\" Boundary=\"10 20 0 40\"/>"
        "<ofd:StampAnnot ID=\"5\" PageRef=\"3\" Boundary=\"10 20 1e300 40\"/>";
    const std::string xml =
        ofd::BuildSealXml(*ofd::Package::Open(Zip(Sealed(TwoPageDocument(), signer, spec))));
    EXPECT_NE(xml.find("<stamps><stamp><page>2</page><box>10 20 40 40</box></stamp>"
                       "<stamp><page>1</page><box>170.5 20 20 40</box></stamp></stamps>"),
              std::string::npos)
        << xml;
    // Elements only inside, as every list of the answer.
    auto doc = ofd::xml::Doc::Parse("<ofd>" + xml + "</ofd>");
    ASSERT_NE(doc, nullptr);
    ofd::xml::Node stamps = ofd::xml::Child(ofd::xml::Child(doc->Root(), "SEAL"), "stamps");
    for (const xmlNode* c = stamps->children; c; c = c->next) EXPECT_EQ(c->type, XML_ELEMENT_NODE);
}

}  // namespace
