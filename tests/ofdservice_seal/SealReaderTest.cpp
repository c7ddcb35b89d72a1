/*
 * Checks the seal reader end to end: each test loads or builds an OFD package as a map of file
 * names to bytes, zips it, opens it as ofd::Package and inspects what CheckSeals, ReadSealStamps,
 * BuildSealXml, ContentVerdict and LogSealReport report. Public samples pin the fields of real
 * seals; seals made by SealFixture change one thing at a time and compare reason strings, often
 * exactly, through AllReasons. The OwnSeal suite shares one Signer made once per suite, and the
 * PlainSignature tests sign Signature.xml with CMS or with hand-built GM/T 0010 signed data
 * instead of a seal.
 */
#include "ForgedOfd.h"
#include "RenderBudget.h"
#include "SealFixture.h"
#include "SealReader.h"
#include "SignatureFiles.h"
#include "TestData.h"

#include <gtest/gtest.h>
#include <openssl/cms.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace sealtest;

// Every test goes through a real zip, so the reader sees the package as it would from a file.
std::unique_ptr<ofd::Package> Open(const Files& files) {
    return ofd::Package::Open(Zip(files));
}

std::string ReadSample(const std::string& name) {
    return testdata::Read(name);
}

// Unzips a sample into an editable map; passing it back through Open gives the same package with
// chosen entries changed.
Files SampleFiles(const std::string& name) {
    auto pkg = ofd::Package::Open(ReadSample(name));
    Files files;
    for (const auto& n : pkg->Names()) files[n] = std::string(*pkg->Read(n));
    return files;
}

// Per-signature reasons come first, in signature order, then document-level ones, each ending in a
// newline, which is why exact comparisons end in "\n".
std::string AllReasons(const ofd::SealReport& r) {
    std::string out;
    for (const auto& v : r.signatures)
        for (const auto& s : v.reasons) out += s + "\n";
    for (const auto& s : r.documentReasons) out += s + "\n";
    return out;
}

// --- the public samples ------------------------------------------------------

TEST(SealSamples, InvoiceSealedReadsTheRealSeal) {
    auto pkg = ofd::Package::Open(ReadSample("invoice-sealed.ofd"));
    ofd::SealReport r = ofd::CheckSeals(*pkg);
    ASSERT_EQ(r.signatures.size(), 1u);
    const ofd::SignatureVerdict& v = r.signatures[0];
    EXPECT_EQ(v.format, ofd::SignatureFormat::kSealV4);
    const ofd::SealInfo& s = v.seal;
    EXPECT_EQ(s.companyId, "GOMAIN");
    EXPECT_EQ(s.sealVersion, "4");
    EXPECT_EQ(s.sealId, "50011200000399");
    EXPECT_EQ(s.sealType, "3");
    EXPECT_EQ(s.sealName, "测试全国统一发票监制章国家税务总局重庆市税务局");
    EXPECT_EQ(s.createTime, "2020-10-08 00:00:50");
    EXPECT_EQ(s.validStartTime, "2020-10-08 00:00:00");
    EXPECT_EQ(s.validEndTime, "2023-10-08 00:00:00");
    EXPECT_EQ(s.signTime, "2020-10-10 15:11:20");  // SignatureDateTime says 20201010151120
    EXPECT_EQ(s.signOid, "1.2.156.10197.1.501");
    EXPECT_EQ(s.creatorCertificate.subject,
              "CN=国家税务总局电子印章测试系统, OU=国家税务总局, C=CN");
    EXPECT_EQ(s.creatorCertificate.issuer, "CN=税务测试CA2(SM2), C=CN");
    EXPECT_EQ(s.creatorCertificate.serialNumber, "030000002FD5");
    EXPECT_EQ(s.signerCertificate.serialNumber, "0300000112D1");
    EXPECT_EQ(s.signerCertificate.version, "3");
    EXPECT_EQ(s.signerCertificate.sigAlgName, "SM2-with-SM3");
    EXPECT_EQ(s.signerCertificate.validStartDate, "2020-10-10 08:00:00");
    ASSERT_EQ(s.ownerCertificates.size(), 1u);
    // The seal's certificate list names exactly the signer's certificate.
    EXPECT_EQ(s.ownerCertificates[0], s.signerCertificate);

    // The signer's and the maker's signatures, the signed hash of Signature.xml
    // and twelve of its thirteen digests hold. Document.xml as shipped is not
    // the file that was signed (its SM3 differs from the CheckValue), so the
    // honest verdict is "false" with exactly that reason.
    EXPECT_FALSE(v.verified);
    // An exact match leaves no room for any other reason.
    EXPECT_EQ(AllReasons(r), "文件“/Doc_0/Document.xml”与签名不符\n");
    EXPECT_FALSE(r.DocumentVerified());
}

TEST(SealSamples, FivePageInvoiceVerifiesAndChangedPageDoesNot) {
    Files files = SampleFiles("invoice-5pages-sealed.ofd");
    ofd::SealReport r = ofd::CheckSeals(*Open(files));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_TRUE(r.DocumentVerified()) << AllReasons(r);
    EXPECT_EQ(r.signatures[0].seal.sealId, "50011200000323");

    std::string& page = files["Doc_0/Pages/Page_1/Content.xml"];
    // Flipping the lowest bit of one middle byte keeps the size but changes the digest; reasons
    // number pages from 1, so Page_1 is reported as the second page.
    page[page.size() / 2] ^= 0x01;
    r = ofd::CheckSeals(*Open(files));
    EXPECT_FALSE(r.DocumentVerified());
    EXPECT_EQ(AllReasons(r), "第2页内容“/Doc_0/Pages/Page_1/Content.xml”与签名不符\n");
}

// The entry file rewritten to be the document and its page, every signed
// entry untouched: the five-page invoice does not sign its entry file, the
// one-page invoice does.
TEST(SealSamples, AForgedEntryFileIsNeverVerified) {
    auto forged =
        ofd::Package::Open(ofdtest::ForgedFivePageInvoice(ReadSample("invoice-5pages-sealed.ofd")));
    ofd::SealReport r = ofd::CheckSeals(*forged);
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_TRUE(r.signatures[0].verified) << "every signed entry is as it was signed";
    EXPECT_FALSE(r.DocumentVerified());
    // The signature itself holds, yet the document fails because OFD.xml is read as page content
    // while no signature covers it.
    EXPECT_EQ(ofd::ContentVerdict(r),
              "验证未通过：内容未被签名保护。未受签名保护的部分：/OFD.xml（页面内容）");
    EXPECT_NE(AllReasons(r).find("文件“/OFD.xml”同时用作页面内容、文档和入口文件，其内容不可信"),
              std::string::npos);
    EXPECT_NE(ofd::BuildSealXml(r).find("<docVerified>false</docVerified>"), std::string::npos);

    // The one-page invoice does reference OFD.xml, so any rewrite of it shows up as a digest
    // mismatch instead.
    auto sealed = ofd::Package::Open(
        ofdtest::ForgedEntryFile(ReadSample("invoice-sealed.ofd"), "¥", "¥9", "重庆", "北京"));
    const std::string reasons = AllReasons(ofd::CheckSeals(*sealed));
    EXPECT_NE(reasons.find("“/OFD.xml”与签名不符"), std::string::npos) << reasons;
}

TEST(SealSamples, VersionOneSealIsReadAndItsResavedFilesAreReported) {
    auto pkg = ofd::Package::Open(ReadSample("seal-v1-2pages.ofd"));
    ofd::SealReport r = ofd::CheckSeals(*pkg);
    ASSERT_EQ(r.signatures.size(), 1u);
    const ofd::SignatureVerdict& v = r.signatures[0];
    EXPECT_EQ(v.format, ofd::SignatureFormat::kSealV1);
    EXPECT_EQ(v.seal.companyId, "dms360.cn");
    EXPECT_EQ(v.seal.sealVersion, "1");
    EXPECT_EQ(v.seal.sealName, "某某省人力资源和社会测试章");
    EXPECT_EQ(v.seal.signTime, "2020-01-25 15:31:56");
    EXPECT_EQ(v.seal.creatorCertificate.subject,
              "CN=www.dms360.cn, OU=OrgUnit3, OU=OrgUnit2, OU=OrgUnit1, O=Org, C=CN");
    // Its XML files were rewritten after signing; the untouched seal file
    // (CheckMethod 1.2.156.10197.1.401.2, SM3 with the signer's key) matches,
    // and the certificate list holds a placeholder instead of certificates.
    std::string reasons = AllReasons(r);
    EXPECT_NE(reasons.find("第1页内容“/Doc_0/Pages/Page_0/Content.xml”与签名不符"),
              std::string::npos);
    EXPECT_NE(reasons.find("第2页内容“/Doc_0/Pages/Page_1/Content.xml”与签名不符"),
              std::string::npos);
    EXPECT_NE(reasons.find("签名描述文件在签章后被修改"), std::string::npos);
    // The seal file itself is not among the mismatches.
    EXPECT_EQ(reasons.find("Seal.esl"), std::string::npos);
    // The maker's signature over the seal holds; the signer is not in its list.
    EXPECT_EQ(v.trust.state, ofd::TrustState::kUntrusted);
    EXPECT_EQ(v.trust.reason, "签章人证书不在印章的授权证书列表中");
}

TEST(SealSamples, StampsCarryTheSealPicture) {
    // Each case gives the expected page ID, boundary, picture format and leading bytes; OFD-format
    // seal pictures are zip packages, so they start with the zip local-header signature.
    struct Case {
        const char* sample;
        std::uint64_t page;
        double x, y, w, h;
        const char* format;
        const char* magic;
    } cases[] = {
        {"invoice-sealed.ofd", 1, 90, 8, 30, 20, "ofd", "PK\x03\x04"},
        {"invoice-5pages-sealed.ofd", 10, 90, 8, 30, 20, "ofd", "PK\x03\x04"},
        {"seal-v1-2pages.ofd", 1021, 122.94, 37, 33, 33, "png", "\x89PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        auto stamps = ofd::ReadSealStamps(*ofd::Package::Open(ReadSample(c.sample)));
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_EQ(stamps[0].pageId, c.page);
        EXPECT_DOUBLE_EQ(stamps[0].x, c.x);
        EXPECT_DOUBLE_EQ(stamps[0].y, c.y);
        EXPECT_DOUBLE_EQ(stamps[0].w, c.w);
        EXPECT_DOUBLE_EQ(stamps[0].h, c.h);
        EXPECT_EQ(stamps[0].format, c.format);
        // rfind at position 0 is a starts-with test.
        EXPECT_EQ(stamps[0].data->rfind(c.magic, 0), 0u);
    }
}

TEST(SealSamples, UnsignedDocumentHasNoSeal) {
    auto pkg = ofd::Package::Open(ReadSample("invoice.ofd"));
    // An unsigned package yields no verdict, an empty XML answer rather than a failed one, and no
    // stamps.
    EXPECT_FALSE(ofd::CheckSeals(*pkg).HasSignature());
    EXPECT_EQ(ofd::BuildSealXml(*pkg), "");
    EXPECT_TRUE(ofd::ReadSealStamps(*pkg).empty());
}

// --- long signature lists ----------------------------------------------------

// A list naming thousands of signatures is read up to its cap, each
// signature file once; the log says each kind of finding once, with how often
// it came again; a raised stop flag ends the check.
TEST(SignatureList, ALongListStopsAtItsCapAndIsLoggedOnce) {
    Files files = TwoPageDocument();
    std::string list = std::string("<ofd:Signatures ") + kNs + ">";
    // Three times the cap in entries, with BaseLoc repeating only after twice the cap, so the cap
    // is reached before any path comes back; none of the named files exist, so every verdict fails
    // the same way.
    for (std::size_t i = 0; i < 3 * ofd::kMaxSignatures; ++i)
        list += "<ofd:Signature ID=\"" + std::to_string(i) + "\" BaseLoc=\"Sign_" +
                std::to_string(i % (2 * ofd::kMaxSignatures)) + "/Signature.xml\"/>";
    files[kSignatures] = list + "</ofd:Signatures>";
    auto pkg = Open(files);

    const ofd::SealReport report = ofd::CheckSeals(*pkg);
    // Entries past the cap produce no verdicts, only the list-level reason about the limit.
    EXPECT_EQ(report.signatures.size(), ofd::kMaxSignatures);
    EXPECT_NE(AllReasons(report).find("签名数量超过1000个的限制"), std::string::npos);
    std::vector<std::string> lines;
    // The first callback gives a verdict's line prefix, the second receives each finished line;
    // identical findings fold into one line with a count.
    ofd::LogSealReport(
        report, [](const ofd::SignatureVerdict& v) { return v.signatureFile + "："; },
        [&](const std::string& line) { lines.push_back(line); });
    EXPECT_LE(lines.size(), 6u);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("（另有999处相同）") != std::string::npos;
    }));

    // The flag is raised before the call, so both entry points must throw BudgetError rather than
    // return a partial result.
    const std::atomic<bool> stop{true};
    EXPECT_THROW(ofd::CheckSeals(*pkg, *ofd::DefaultTrust(), &stop), ofd::BudgetError);
    EXPECT_THROW(ofd::ReadSealStamps(*pkg, &stop), ofd::BudgetError);
}

// --- seals of our own ----------------------------------------------------------

class OwnSeal : public ::testing::Test {
  protected:
    // Two SM2 key generations and two certificate signatures happen once for the whole suite;
    // every OwnSeal test seals with these keys, and the object is deleted in TearDownTestSuite.
    static void SetUpTestSuite() { s_signer = new Signer; }
    static void TearDownTestSuite() {
        delete s_signer;
        s_signer = nullptr;
    }
    static Signer* s_signer;
};
Signer* OwnSeal::s_signer = nullptr;

TEST_F(OwnSeal, UntouchedDocumentVerifiesWithEveryField) {
    SealSpec spec;
    // Default SealSpec: SM3 references over all four files, stamp on page 7.
    ofd::SealReport r = ofd::CheckSeals(*Open(Sealed(TwoPageDocument(), *s_signer, spec)));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_TRUE(r.DocumentVerified()) << AllReasons(r);
    const ofd::SealInfo& s = r.signatures[0].seal;
    EXPECT_EQ(s.companyId, "TESTVID");
    EXPECT_EQ(s.sealId, "ES-0001");
    EXPECT_EQ(s.sealType, "3");
    EXPECT_EQ(s.sealName, "测试发票专用章");
    // Times are shown in UTC+8: created at 2020-06-01 00:00 UTC shows as 08:00:00, and notBefore
    // 2020-01-01 00:00 UTC likewise.
    EXPECT_EQ(s.createTime, "2020-06-01 08:00:00");
    EXPECT_EQ(s.validEndTime, "2026-06-01 08:00:00");
    EXPECT_EQ(s.signTime, "2020-10-10 15:11:20");
    EXPECT_EQ(s.signerCertificate.subject, "CN=测试签章人, O=测试单位, C=CN");
    EXPECT_EQ(s.signerCertificate.issuer, "CN=Test Seal CA, C=CN");
    // Serial 22, shown in hex.
    EXPECT_EQ(s.signerCertificate.serialNumber, "16");
    EXPECT_EQ(s.creatorCertificate.subject, "CN=测试制章系统, C=CN");
    EXPECT_EQ(s.signerCertificate.validStartDate, "2020-01-01 08:00:00");
    ASSERT_EQ(s.ownerCertificates.size(), 1u);
    EXPECT_EQ(s.ownerCertificates[0], s.signerCertificate);

    // Sealing again gives fresh SM2 signatures but the same stamp.
    auto stamps = ofd::ReadSealStamps(*Open(Sealed(TwoPageDocument(), *s_signer, spec)));
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(stamps[0].pageId, 7u);
    EXPECT_EQ(stamps[0].format, "png");
    EXPECT_EQ(*stamps[0].data, spec.picture);
}

// Producers write the seal's GeneralizedTimes without the "Z" DER asks for
// (in China Standard Time), with fractions or with an offset; older ones as
// UTCTime. The seal verifies, shows its times and is drawn, whichever.
TEST_F(OwnSeal, SealTimesInTheFormsProducersWrite) {
    // Every writer must lead to the same displayed times; e.g. 1590969600 is written as
    // 20200601080000 without a zone, as 20200601000000.377Z with fractions and as 200601000000Z in
    // UTCTime.
    constexpr long kCst = 8 * 3600;
    struct Case {
        const char* name;
        std::function<std::string(std::time_t)> write;
    } cases[] = {
        {"without a zone", [](std::time_t t) { return GenTimeText(TimeDigits(t, kCst)); }},
        {"with fractions", [](std::time_t t) { return GenTimeText(TimeDigits(t) + ".377Z"); }},
        {"with an offset",
         [](std::time_t t) { return GenTimeText(TimeDigits(t, kCst) + "+0800"); }},
        {"UTCTime",
         [](std::time_t t) { return Tlv(V_ASN1_UTCTIME, TimeDigits(t).substr(2) + "Z"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SealSpec spec;
        // writeTime applies to the three seal dates and the signing time alike.
        spec.writeTime = c.write;
        auto pkg = Open(Sealed(TwoPageDocument(), *s_signer, spec));
        ofd::SealReport r = ofd::CheckSeals(*pkg);
        ASSERT_EQ(r.signatures.size(), 1u);
        EXPECT_TRUE(r.DocumentVerified()) << AllReasons(r);
        const ofd::SignatureVerdict& v = r.signatures[0];
        EXPECT_EQ(v.seal.createTime, "2020-06-01 08:00:00");
        EXPECT_EQ(v.seal.validEndTime, "2026-06-01 08:00:00");
        EXPECT_EQ(v.seal.signTime, "2020-10-10 15:11:20");
        EXPECT_EQ(v.validity.state, ofd::ValidityState::kValid) << v.validity.text;
        EXPECT_EQ(ofd::ReadSealStamps(*pkg).size(), 1u);
    }
}

// A seal that cannot be verified is drawn all the same, with the verdict
// saying why: a time no producer writes leaves the validity unchecked, a
// signature value cut short cannot be verified at all.
TEST_F(OwnSeal, ASealThatCannotBeVerifiedIsStillDrawn) {
    SealSpec spec;
    // All four times become the same unparseable text; the content digests are untouched, so only
    // the validity is left unknown.
    spec.writeTime = [](std::time_t) { return GenTimeText("2020-13-45"); };
    auto pkg = Open(Sealed(TwoPageDocument(), *s_signer, spec));
    ofd::SealReport r = ofd::CheckSeals(*pkg);
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_TRUE(r.DocumentVerified()) << "the content is as signed";
    EXPECT_EQ(r.signatures[0].validity.state, ofd::ValidityState::kUnknown);
    EXPECT_EQ(r.signatures[0].validity.text, "印章制作日期不是有效的时间，无法核对签章时的有效期");
    ASSERT_EQ(ofd::ReadSealStamps(*pkg).size(), 1u);

    Files files = Sealed(TwoPageDocument(), *s_signer);
    // Dropping the last 40 bytes cuts into the signer's signature and leaves the outer DER lengths
    // longer than the data, so the value no longer parses, yet the picture must still be
    // recovered.
    files[kSignedValue].resize(files[kSignedValue].size() - 40);
    pkg = Open(files);
    EXPECT_NE(AllReasons(ofd::CheckSeals(*pkg)).find("签名文件已损坏"), std::string::npos);
    auto stamps = ofd::ReadSealStamps(*pkg);
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(*stamps[0].data, SealSpec{}.picture);
    EXPECT_EQ(stamps[0].format, "png");
}

TEST_F(OwnSeal, RidingSealStampsKeepTheirClip) {
    SealSpec spec;
    // Two halves of a riding seal on pages 3 and 7: the first keeps its left 20 units, the second
    // starts 20 units left of the page and keeps its right half; the third clip holds a
    // non-number.
    spec.stampAnnots =
        R"(<ofd:StampAnnot ID="1" PageRef="3" Boundary="190 100 40 40" Clip="0 0 20 40"/>)"
        R"(<ofd:StampAnnot ID="2" PageRef="7" Boundary="-20 100 40 40" Clip="20 0 20 40"/>)"
        R"(<ofd:StampAnnot ID="3" PageRef="7" Boundary="10 10 40 40" Clip="1 2 x"/>)";
    auto stamps = ofd::ReadSealStamps(*Open(Sealed(TwoPageDocument(), *s_signer, spec)));
    ASSERT_EQ(stamps.size(), 3u);
    ASSERT_TRUE(stamps[0].clip);
    EXPECT_EQ(stamps[0].clip->w, 20);
    ASSERT_TRUE(stamps[1].clip);
    EXPECT_EQ(stamps[1].clip->x, 20);
    EXPECT_EQ(stamps[1].x, -20);
    EXPECT_FALSE(stamps[2].clip) << "an unreadable clip: the whole seal";
}

TEST_F(OwnSeal, EveryDigestMethodIsChecked) {
    // Names and dotted OIDs of SM3, SHA-1, SHA-256 and MD5, plus an empty CheckMethod, must each
    // verify the untouched document.
    for (const char* method : {"", "SM3", "1.2.156.10197.1.401.2", "SHA-1", "1.3.14.3.2.26",
                               "SHA256", "2.16.840.1.101.3.4.2.1", "MD5", "1.2.840.113549.2.5"}) {
        SCOPED_TRACE(method);
        SealSpec spec;
        spec.checkMethod = method;
        Files files = Sealed(TwoPageDocument(), *s_signer, spec);
        EXPECT_TRUE(ofd::CheckSeals(*Open(files)).DocumentVerified());
        // A trailing space changes one page only, so exactly one reason appears for every method.
        files["Doc_0/Pages/Page_0/Content.xml"] += " ";
        EXPECT_EQ(AllReasons(ofd::CheckSeals(*Open(files))),
                  "第1页内容“/Doc_0/Pages/Page_0/Content.xml”与签名不符\n");
    }
    SealSpec unknown;
    unknown.checkMethod = "SHA3-512";
    // An unknown method yields one document-level reason instead of per-file mismatches.
    EXPECT_EQ(AllReasons(ofd::CheckSeals(*Open(Sealed(TwoPageDocument(), *s_signer, unknown)))),
              "不支持的摘要算法“SHA3-512”，无法核对文档内容\n");
}

// Each row changes a sealed document the way a forger (or a broken producer)
// would; the verdict must be "false" with a reason naming what changed.
TEST_F(OwnSeal, ChangedDocumentsAreNotVerified) {
    using Change = std::function<Files(Files)>;
    // Returns a change that ignores its input and seals a fresh document from an edited SealSpec,
    // for faults that must exist before signing.
    auto sealedWith = [](std::function<void(SealSpec&)> edit) {
        return [edit](Files) {
            SealSpec spec;
            edit(spec);
            return Sealed(TwoPageDocument(), *s_signer, spec);
        };
    };
    // Replaces the first occurrence of `from` in Signature.xml after signing; the text must be
    // present.
    auto editSignatureXml = [](std::string from, std::string to) {
        return [from, to](Files f) {
            std::string& x = f[kSignatureXml];
            x.replace(x.find(from), from.size(), to);
            return f;
        };
    };
    struct Case {
        const char* name;
        Change change;
        const char* reason;
    } cases[] = {
        {"page byte changed",
         [](Files f) {
             // Offset 30 lies inside the page XML, and the size is kept.
             f["Doc_0/Pages/Page_1/Content.xml"][30] ^= 1;
             return f;
         },
         "第2页内容“/Doc_0/Pages/Page_1/Content.xml”与签名不符"},
        {"file added after signing",
         [](Files f) {
             f["Doc_0/Res/extra.png"] = "new";
             return f;
         },
         "文件“/Doc_0/Res/extra.png”不在签名保护范围内（签名后加入）"},
        {"signed file deleted",
         [](Files f) {
             f.erase("Doc_0/Pages/Page_0/Content.xml");
             return f;
         },
         "签名保护的文件“/Doc_0/Pages/Page_0/Content.xml”已被删除"},
        {"page left out of the signed list",
         sealedWith([](SealSpec& s) { s.unsignedFiles = {"Doc_0/Pages/Page_1/Content.xml"}; }),
         "内容未被签名保护。未受签名保护的部分：/Doc_0/Pages/Page_1/Content.xml（页面内容）"},
        {"reference dropped from Signature.xml after signing",
         [](Files f) {
             std::string& x = f[kSignatureXml];
             std::size_t from = x.find("<ofd:Reference FileRef=\"/Doc_0/Document.xml\">");
             // 16 is the length of "</ofd:Reference>", so the whole element goes, leaving
             // well-formed XML whose hash no longer matches the SES value.
             x.erase(from, x.find("</ofd:Reference>", from) + 16 - from);
             return f;
         },
         "签名描述文件在签章后被修改"},
        {"stamp moved after signing", editSignatureXml("Boundary=\"10 20", "Boundary=\"11 20"),
         "签名描述文件在签章后被修改"},
        {"seal name changed after signing",
         [](Files f) {
             std::string& v = f[kSignedValue];
             // Both names are seven characters and the same number of UTF-8 bytes, so the DER
             // still parses and only the signature check can catch the change.
             std::string from = "测试发票专用章", to = "伪造发票专用章";
             v.replace(v.find(from), from.size(), to);
             return f;
         },
         "签章人签名无效"},
        {"SignedValue.dat truncated",
         [](Files f) {
             // Half the bytes leave the outer SEQUENCE length pointing past the end.
             f[kSignedValue].resize(f[kSignedValue].size() / 2);
             return f;
         },
         "签名文件已损坏：签名值的格式无法识别"},
        {"SignedValue.dat not DER",
         [](Files f) {
             f[kSignedValue] = "not a signature";
             return f;
         },
         "签名文件已损坏：签名值的格式无法识别"},
        {"SignedValue.dat missing",
         [](Files f) {
             f.erase(kSignedValue);
             return f;
         },
         "签名文件已损坏：签名值文件“/Doc_0/Signs/Sign_0/SignedValue.dat”缺失"},
        {"Signature.xml not XML",
         [](Files f) {
             f[kSignatureXml] = "<ofd:Sig";
             return f;
         },
         "签名文件已损坏：签名描述文件“/Doc_0/Signs/Sign_0/Signature.xml”已损坏"},
        {"Signatures.xml missing",
         [](Files f) {
             f.erase("Doc_0/Signs/Signatures.xml");
             return f;
         },
         "签名列表文件“/Doc_0/Signs/Signatures.xml”缺失或已损坏"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change starts from a freshly sealed default document.
        Files files = c.change(Sealed(TwoPageDocument(), *s_signer));
        std::unique_ptr<ofd::Package> pkg = Open(files);
        ofd::SealReport r = ofd::CheckSeals(*pkg);
        EXPECT_FALSE(r.DocumentVerified());
        EXPECT_NE(AllReasons(r).find(c.reason), std::string::npos) << AllReasons(r);
        // The answer still names the seal as failed rather than "no seal".
        std::string xml = ofd::BuildSealXml(r);
        EXPECT_NE(xml.find("<docVerified>false</docVerified>"), std::string::npos);
        EXPECT_EQ(xml.find("<companyId></companyId>"), std::string::npos);
        // And says why: the first reason, one of those found.
        const auto at = xml.find("<verifyMessage>") + 15;
        const std::string why = xml.substr(at, xml.find("</verifyMessage>") - at);
        EXPECT_FALSE(why.empty());
        EXPECT_NE(AllReasons(r).find(why), std::string::npos) << why;
    }
}

// What is drawn and read must be what was signed: every part read is
// covered by the signature, but for an entry file that only leads to the
// document, and no part is read as two things.
TEST_F(OwnSeal, WhatIsReadMustBeWhatWasSigned) {
    const std::string doc = "Doc_0/Document.xml";
    // Inserts `text` before the first occurrence of `before`, which must exist.
    auto insert = [](Files& f, const std::string& file, const std::string& before,
                     const std::string& text) {
        std::string& x = f[file];
        x.insert(x.find(before), text);
    };
    struct Case {
        const char* name;
        std::vector<std::string> unsignedFiles;  // left out when signing
        std::function<void(Files&)> before;      // changes made before signing
        std::function<void(Files&)> after;       // and after
        const char* reason;                      // "" when it verifies
    } cases[] = {
        {"an entry file that only leads to the document may stay unsigned",
         {"OFD.xml"},
         {},
         {},
         ""},
        {"an entry file with content of its own",
         {"OFD.xml"},
         {},
         [&](Files& f) {
             // OFD.xml now declares pages of its own, so staying unsigned is no longer allowed.
             insert(f, "OFD.xml", "</ofd:OFD>", "<ofd:Pages><ofd:Page ID=\"3\"/></ofd:Pages>");
         },
         "内容未被签名保护。未受签名保护的部分：/OFD.xml（入口文件）"},
        {"a page added beside the signed ones",
         {doc},
         {},
         [&](Files& f) {
             insert(f, doc, "</ofd:Pages>",
                    R"(<ofd:Page ID="9" BaseLoc="Pages/Page_2/Content.xml"/>)");
             f["Doc_0/Pages/Page_2/Content.xml"] = "<ofd:Page " + std::string(kNs) + "/>";
         },
         "内容未被签名保护。未受签名保护的部分：/Doc_0/Document.xml（文档）、"
         "/Doc_0/Pages/Page_2/Content.xml（页面内容）"},
        {"a template added",
         {doc},
         {},
         [&](Files& f) {
             insert(
                 f, doc, "<ofd:Pages>",
                 R"(<ofd:CommonData><ofd:TemplatePage ID="20" BaseLoc="Tpls/T.xml"/></ofd:CommonData>)");
             f["Doc_0/Tpls/T.xml"] = "<ofd:Page " + std::string(kNs) + "/>";
         },
         "内容未被签名保护。未受签名保护的部分：/Doc_0/Document.xml（文档）、/Doc_0/Tpls/"
         "T.xml（模板）"},
        {"a picture added to a resource file of its folder",
         {doc},
         {},
         [&](Files& f) {
             insert(f, doc, "<ofd:Pages>",
                    "<ofd:CommonData><ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes></"
                    "ofd:CommonData>");
             f["Doc_0/DocumentRes.xml"] =
                 "<ofd:Res " + std::string(kNs) +
                 R"( BaseLoc="Res"><ofd:MultiMedias>)"
                 R"(<ofd:MultiMedia ID="5" Type="Image"><ofd:MediaFile>a.png</ofd:MediaFile>)"
                 "</ofd:MultiMedia></ofd:MultiMedias></ofd:Res>";
             f["Doc_0/Res/a.png"] = "\x89PNG";
         },
         "内容未被签名保护。未受签名保护的部分：/Doc_0/Document.xml（文档）、"
         "/Doc_0/DocumentRes.xml（资源）、/Doc_0/Res/a.png（图片）"},
        {"a page read from the signature file",
         {doc},
         {},
         [&](Files& f) {
             std::string& x = f[doc];
             // 24 is the length of "Pages/Page_1/Content.xml"; the second page now points at the
             // signature description file.
             x.replace(x.find("Pages/Page_1/Content.xml"), 24, "Signs/Sign_0/Signature.xml");
         },
         "文件“/Doc_0/Signs/Sign_0/Signature.xml”同时用作页面内容和签名描述文件，其内容不可信"},
        {"a signed page that is also a resource file",
         {},
         [&](Files& f) {
             // Made before signing, so every digest holds; the failure comes only from the file
             // being read both as page and as resource.
             insert(f, doc, "<ofd:Pages>",
                    "<ofd:CommonData><ofd:PublicRes>Pages/Page_0/Content.xml</ofd:PublicRes>"
                    "</ofd:CommonData>");
         },
         {},
         "文件“/Doc_0/Pages/Page_0/Content.xml”同时用作页面内容和资源，其内容不可信"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SealSpec spec;
        spec.unsignedFiles = c.unsignedFiles;
        Files files = TwoPageDocument();
        // before runs on the unsigned files, so its changes are covered by the digests; after runs
        // on the sealed files and is never covered.
        if (c.before) c.before(files);
        files = Sealed(files, *s_signer, spec);
        if (c.after) c.after(files);
        ofd::SealReport r = ofd::CheckSeals(*Open(files));
        ASSERT_EQ(r.signatures.size(), 1u);
        if (*c.reason == 0) {
            EXPECT_TRUE(r.DocumentVerified()) << AllReasons(r);
            continue;
        }
        EXPECT_FALSE(r.DocumentVerified());
        EXPECT_NE(AllReasons(r).find(c.reason), std::string::npos) << AllReasons(r);
    }
}

TEST_F(OwnSeal, SignatureByAnotherKeyIsRejected) {
    // A forger copies a genuine seal and signs with a key of their own under
    // the genuine signer's certificate.
    Signer forger;
    // The maker key and both certificates are the genuine ones, so the maker's signature over the
    // seal holds and only the forger's own signer key differs from the key in the signer
    // certificate; the certificates this Signer first built are overwritten.
    forger.makerKey.reset(EVP_PKEY_dup(s_signer->makerKey.get()));
    forger.makerCert = s_signer->makerCert;
    forger.signerCert = s_signer->signerCert;
    ofd::SealReport r = ofd::CheckSeals(*Open(Sealed(TwoPageDocument(), forger)));
    EXPECT_EQ(AllReasons(r), "签章人签名无效\n");
}

// --- a digital signature without a seal ----------------------------------------

std::string CmsSign(X509* cert, EVP_PKEY* key, std::string_view data, unsigned flags) {
    // CMS_BINARY stops MIME canonicalisation, so the signed bytes are exactly Signature.xml;
    // CMS_DETACHED in flags leaves them out of the result.
    ofd::ssl::BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    ofd::ssl::CmsPtr cms(CMS_sign(cert, key, nullptr, in.get(), flags | CMS_BINARY));
    Check(cms != nullptr, "CMS_sign");
    unsigned char* der = nullptr;
    int n = i2d_CMS_ContentInfo(cms.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

// Writes signature 0 at the paths Sealed uses, but SignedValue.dat holds CMS signed data over
// Signature.xml instead of a seal.
Files PlainSigned(Files files, EVP_PKEY* key, const std::string& certDer, unsigned flags) {
    SealSpec spec;
    std::string sigXml = SignatureXml(files, spec, nullptr);
    ofd::ssl::X509Ptr cert = ofd::DecodeCertificate(certDer);
    AddToList(files, 0);
    files[kSignatureXml] = sigXml;
    files[kSignedValue] = CmsSign(cert.get(), key, sigXml, flags);
    return files;
}

TEST(PlainSignature, Pkcs7SignatureGetsItsVerdictShown) {
    // An SM2 key acts as issuer for an EC P-256 signer and an RSA 2048 signer, both certificates
    // signed with SM3 by MakeCert.
    ofd::ssl::PkeyPtr ca = NewSm2Key();
    ofd::ssl::PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ofd::ssl::PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
    struct Case {
        const char* name;
        EVP_PKEY* key;
        CertSpec cert;
        unsigned flags;
        const char* companyId;
    } cases[] = {
        {"ECDSA, detached",
         key.get(),
         {"张三", "某某科技有限公司", 5},
         CMS_DETACHED,
         "某某科技有限公司"},
        {"RSA, attached, no organisation", rsa.get(), {"李四", "", 6}, 0, "李四"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cert = MakeCert(c.key, ca.get(), c.cert);
        Files files = PlainSigned(TwoPageDocument(), c.key, cert, c.flags);
        ofd::SealReport r = ofd::CheckSeals(*Open(files));
        ASSERT_EQ(r.signatures.size(), 1u);
        EXPECT_EQ(r.signatures[0].format, ofd::SignatureFormat::kPkcs7);
        EXPECT_TRUE(r.DocumentVerified()) << AllReasons(r);
        const ofd::SealInfo& s = r.signatures[0].seal;
        // Without an organisation the company falls back to the common name.
        EXPECT_EQ(s.companyId, c.companyId);
        EXPECT_EQ(s.sealName, c.cert.cn);
        EXPECT_EQ(s.creatorCertificate, s.signerCertificate);
        // Serials 5 and 6 are expected as two hex digits, 05 and 06.
        EXPECT_EQ(s.signerCertificate.serialNumber, std::to_string(c.cert.serial).insert(0, "0"));
        // Fields that only a seal has stay empty for a plain signature.
        EXPECT_EQ(s.sealId + s.sealVersion + s.sealType + s.createTime + s.validStartTime +
                      s.validEndTime,
                  "");
        EXPECT_FALSE(s.signTime.empty());

        files["Doc_0/Pages/Page_0/Content.xml"][5] ^= 1;
        EXPECT_EQ(AllReasons(ofd::CheckSeals(*Open(files))),
                  "第1页内容“/Doc_0/Pages/Page_0/Content.xml”与签名不符\n");

        // A fresh signature with a space added to Signature.xml afterwards: attached or detached,
        // the signed bytes no longer match.
        Files resigned = PlainSigned(TwoPageDocument(), c.key, cert, c.flags);
        resigned[kSignatureXml] += " ";
        EXPECT_FALSE(ofd::CheckSeals(*Open(resigned)).DocumentVerified());
    }
}

// GM/T 0010 signed data with SM2: OpenSSL's CMS cannot verify it, the reader
// does it itself.
std::string Ctx0(std::string_view content) {
    // Like Tlv but with a constructed context-specific [0] header; the header fills the front, so
    // the content is copied into the tail.
    int len = static_cast<int>(content.size());
    std::string out(static_cast<std::size_t>(ASN1_object_size(1, len, 0)), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    ASN1_put_object(&p, 1, len, 0, V_ASN1_CONTEXT_SPECIFIC);
    out.replace(out.size() - content.size(), content.size(), content);
    return out;
}

std::string GmSignedData(EVP_PKEY* key, const std::string& certDer, std::string_view content) {
    ofd::ssl::X509Ptr cert = ofd::DecodeCertificate(certDer);
    unsigned char* der = nullptr;
    // The certificate's issuer name and serial form the issuerAndSerialNumber that names the
    // signer.
    int n = i2d_X509_NAME(X509_get_issuer_name(cert.get()), &der);
    std::string issuer(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    der = nullptr;
    n = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert.get()), &der);
    std::string serial(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    std::string gmData = Oid("1.2.156.10197.6.1.4.2.1"), sm3 = Seq({Oid("1.2.156.10197.1.401")});
    // Signed attributes: PKCS #9 content type, set to the gmData type, then message digest, the
    // SM3 of the content.
    std::string attrs =
        Seq({Oid("1.2.840.113549.1.9.3"), Tlv(V_ASN1_SET, gmData, true)}) +
        Seq({Oid("1.2.840.113549.1.9.4"),
             Tlv(V_ASN1_SET, Octets(ofd::crypto::Digest(EVP_sm3(), content)), true)});
    // As in CMS, the signature covers the attributes encoded with a SET tag, while the SignerInfo
    // carries them under [0].
    std::string sig = SignSm2(key, Tlv(V_ASN1_SET, attrs, true));
    // SignerInfo: version 1, issuer and serial, SM3 digest algorithm, attributes, the SM2
    // signature algorithm OID, signature.
    std::string signerInfo = Seq({Int(1), Seq({issuer, serial}), sm3, Ctx0(attrs),
                                  Seq({Oid("1.2.156.10197.1.301.1")}), Octets(sig)});
    // SignedData: version 1, digest algorithms, content type without content, so the data is
    // detached, the certificate under [0], and one SignerInfo.
    std::string signedData = Seq({Int(1), Tlv(V_ASN1_SET, sm3, true), Seq({gmData}), Ctx0(certDer),
                                  Tlv(V_ASN1_SET, signerInfo, true)});
    return Seq({Oid("1.2.156.10197.6.1.4.2.2"), Ctx0(signedData)});
}

TEST(PlainSignature, Sm2SignedDataOfGmT0010) {
    ofd::ssl::PkeyPtr key = NewSm2Key(), other = NewSm2Key();
    // Self-signed: the key signs its own certificate.
    std::string cert = MakeCert(key.get(), key.get(), {"王五", "某某税务局", 9});
    SealSpec spec;
    Files files = TwoPageDocument();
    std::string sigXml = SignatureXml(files, spec, nullptr);
    AddToList(files, 0);
    files[kSignatureXml] = sigXml;
    files[kSignedValue] = GmSignedData(key.get(), cert, sigXml);
    ofd::SealReport r = ofd::CheckSeals(*Open(files));
    ASSERT_EQ(r.signatures.size(), 1u);
    EXPECT_EQ(r.signatures[0].format, ofd::SignatureFormat::kPkcs7);
    EXPECT_TRUE(r.DocumentVerified()) << AllReasons(r);
    EXPECT_EQ(r.signatures[0].seal.companyId, "某某税务局");

    // Same certificate, other key: the signature no longer matches the certificate's key, leaving
    // exactly one reason.
    files[kSignedValue] = GmSignedData(other.get(), cert, sigXml);
    EXPECT_EQ(AllReasons(ofd::CheckSeals(*Open(files))), "签名无效\n");
}

}  // namespace
