// Whom a signature can be traced to, and whether the certificate was valid
// when it signed: documents signed under the tests' own authority, judged
// with trust folders that are empty, hold the signers' roots, or hold a root
// of another authority in the same name.
#include "Der.h"
#include "Pkcs7Signature.h"
#include "SealFixture.h"
#include "SealReader.h"
#include "TestCa.h"
#include "TestData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/cms.h>

#include <atomic>
#include <thread>

#include "support/Base64.h"

namespace {

using namespace sealtest;
using catest::Ca;
using catest::Issued;
using ofd::TrustState;
using ofd::ValidityState;
namespace fs = std::filesystem;

std::unique_ptr<ofd::Package> Open(const Files& files) {
    return ofd::Package::Open(Zip(files));
}

EVP_PKEY* Dup(const Issued& i) {
    return EVP_PKEY_dup(i.key.get());
}

// A sealtest signer whose seal is made by `maker` for `signer`.
Signer SignerOf(const Issued& signer, const Issued& maker) {
    Signer s;
    s.signerKey.reset(Dup(signer));
    s.makerKey.reset(Dup(maker));
    s.signerCert = signer.Der();
    s.makerCert = maker.Der();
    return s;
}

// The document signed with a plain CMS signature by `signer`, the value
// carrying `carried` besides the signer's certificate, in that order.
Files CmsSigned(const Issued& signer, const std::vector<Issued>& carried = {}) {
    Files files = TwoPageDocument();
    const std::string sigXml = SignatureXml(files, SealSpec{}, nullptr);
    AddToList(files, 0);
    files[kSignatureXml] = sigXml;
    ofd::ssl::BioPtr in(BIO_new_mem_buf(sigXml.data(), static_cast<int>(sigXml.size())));
    STACK_OF(X509)* certs = sk_X509_new_null();
    for (const Issued& c : carried) sk_X509_push(certs, c.cert.get());
    ofd::ssl::CmsPtr cms(
        CMS_sign(signer.cert.get(), signer.key.get(), certs, in.get(), CMS_DETACHED | CMS_BINARY));
    sk_X509_free(certs);
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms.get(), &der);
    files[kSignedValue].assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return files;
}

class TrustFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& ca = Ca();
        catest::WriteFolder(m_tmp.Path() / "empty", {});
        // PEM and DER files side by side, a bundle of two, and a stray note.
        catest::WriteFolder(m_tmp.Path() / "roots", {{"sm2.pem", ca.sm2Root.Pem() + ca.sm2Ca.Pem()},
                                                     {"rsa-root.cer", ca.rsaRoot.Der()},
                                                     {"README.txt", "certificates go here"}});
        catest::WriteFolder(m_tmp.Path() / "wrong", {{"root.pem", ca.wrongRoot.Pem()}});
        m_anchors["empty"] = ofd::TrustAnchors::FromFolders({(m_tmp.Path() / "empty").string()});
        m_anchors["roots"] = ofd::TrustAnchors::FromFolders({(m_tmp.Path() / "roots").string()});
        m_anchors["wrong"] = ofd::TrustAnchors::FromFolders({(m_tmp.Path() / "wrong").string()});
    }

    ofd::SignatureVerdict Judge(const Files& files, const std::string& folder) {
        ofd::SealReport r = ofd::CheckSeals(*Open(files), *m_anchors.at(folder));
        EXPECT_EQ(r.signatures.size(), 1u);
        return r.signatures.at(0);
    }

    coretest::TempFolder m_tmp;
    std::map<std::string, std::shared_ptr<const ofd::TrustAnchors>> m_anchors;
};

TEST_F(TrustFolders, FoldersAreReadWithTheirProblemsNamed) {
    EXPECT_TRUE(m_anchors["empty"]->Empty());
    EXPECT_EQ(m_anchors["roots"]->Count(), 3u);
    ASSERT_EQ(m_anchors["roots"]->Problems().size(), 1u);
    EXPECT_NE(m_anchors["roots"]->Problems()[0].find("README.txt"), std::string::npos);
    EXPECT_TRUE(ofd::TrustAnchors::FromFolders({(m_tmp.Path() / "missing").string()})->Empty());
}

// Every row's document is unchanged since it was signed: trust and validity
// are facts of their own and never turn that verdict.
TEST_F(TrustFolders, EachSignerIsJudgedAgainstEachFolder) {
    const auto& ca = Ca();
    SealSpec in2021;
    in2021.signTime = 1625097600;  // 2021-07-01: before the short-lived certificate ran out
    SealSpec in2023;
    in2023.signTime = 1672531200;  // 2023-01-01: after it did
    const Files genuine = Sealed(TwoPageDocument(), SignerOf(ca.signer, ca.maker));
    const Files forged = Sealed(TwoPageDocument(), SignerOf(ca.forged, ca.maker));
    const Files expiredSince = Sealed(TwoPageDocument(), SignerOf(ca.expired, ca.maker), in2021);
    const Files expiredThen = Sealed(TwoPageDocument(), SignerOf(ca.expired, ca.maker), in2023);
    const Files rsa = CmsSigned(ca.rsaSigner);
    struct Case {
        const char* name;
        const Files& files;
        const char* folder;
        TrustState trust;
        const char* reason;  // a part of the reason
    };
    const Case cases[] = {
        {"SM2 seal, no anchor", genuine, "empty", TrustState::kNoAnchors, "没有可信根证书"},
        {"SM2 seal, its root", genuine, "roots", TrustState::kTrusted, "CN=Test SM2"},
        {"SM2 seal, another root of that name", genuine, "wrong", TrustState::kUntrusted,
         "找不到签发者“CN=Test SM2 CA"},
        {"forger's certificate, no anchor", forged, "empty", TrustState::kNoAnchors,
         "没有可信根证书"},
        {"forger's certificate, the genuine root", forged, "roots", TrustState::kUntrusted,
         "证书“CN=测试签章人, O=测试开票单位, C=CN”上签发者的签名无效"},
        {"expired since signing, its root", expiredSince, "roots", TrustState::kTrusted,
         "CN=Test SM2"},
        {"expired when signing, its root", expiredThen, "roots", TrustState::kTrusted,
         "CN=Test SM2"},
        {"RSA signature, no anchor", rsa, "empty", TrustState::kNoAnchors, "没有可信根证书"},
        {"RSA signature, its root", rsa, "roots", TrustState::kTrusted, "CN=Test RSA Root"},
        {"RSA signature, an SM2 root", rsa, "wrong", TrustState::kUntrusted,
         "找不到签发者“CN=Test RSA Root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ofd::SignatureVerdict v = Judge(c.files, c.folder);
        EXPECT_TRUE(v.verified) << (v.reasons.empty() ? "" : v.reasons[0]);
        EXPECT_EQ(v.trust.state, c.trust) << v.trust.reason;
        EXPECT_NE(v.trust.reason.find(c.reason), std::string::npos) << v.trust.reason;
    }

    // Validity is judged at the time of signing.
    const ofd::ValidityVerdict since = Judge(expiredSince, "roots").validity;
    EXPECT_EQ(since.state, ValidityState::kValid);
    EXPECT_TRUE(since.expiredNow);
    EXPECT_EQ(since.text, "签名时证书在有效期内（证书已于2022-01-01 08:00:00过期）");
    const ofd::ValidityVerdict then = Judge(expiredThen, "roots").validity;
    EXPECT_EQ(then.state, ValidityState::kInvalid);
    EXPECT_EQ(then.note, "签名时证书已过期");
    const ofd::ValidityVerdict current = Judge(genuine, "empty").validity;
    EXPECT_EQ(current.state, ValidityState::kValid);
    EXPECT_FALSE(current.expiredNow);
}

// What the seal itself says about its signer decides without any anchor.
TEST_F(TrustFolders, TheSealsOwnChecksNeedNoAnchor) {
    const auto& ca = Ca();
    Signer notListed = SignerOf(ca.signer, ca.maker);
    SealSpec unlisted;
    unlisted.listSigner = false;
    Files remade = Sealed(TwoPageDocument(), notListed);
    // The seal's name changed and the signer signed it anew: the maker's
    // signature over the seal no longer holds, the signer's does.
    {
        Signer s = SignerOf(ca.signer, ca.maker);
        SealSpec spec;
        std::string sigXml = SignatureXml(TwoPageDocument(), spec, s.signerKey.get(),
                                          "/Doc_0/Signs/Sign_0/SignedValue.dat");
        std::string value = SesV4(s, spec, sigXml);
        const std::string from = "测试发票专用章", to = "伪造发票专用章";
        value.replace(value.find(from), from.size(), to);
        // Re-sign TBS_Sign with the changed seal inside.
        auto outer = ofd::der::Parse(value).Children();
        const std::string tbs(outer.at(0).whole);
        value = Seq({tbs, Octets(s.signerCert), Oid(ofd::crypto::kSm2WithSm3Oid.data()),
                     Bits(SignSm2(s.signerKey.get(), tbs))});
        remade = TwoPageDocument();
        AddToList(remade, 0);
        remade[kSignatureXml] = sigXml;
        remade[kSignedValue] = value;
    }
    SealSpec lapsed;
    lapsed.validEnd = lapsed.signTime - 1;
    struct Case {
        const char* name;
        Files files;
        TrustState trust;
        const char* trustReason;
        ValidityState validity;
    } cases[] = {
        {"seal changed after its maker signed", remade, TrustState::kUntrusted, "印章签名无效",
         ValidityState::kValid},
        {"signer not in the seal's list", Sealed(TwoPageDocument(), notListed, unlisted),
         TrustState::kUntrusted, "签章人证书不在印章的授权证书列表中", ValidityState::kValid},
        {"seal expired before signing", Sealed(TwoPageDocument(), notListed, lapsed),
         TrustState::kTrusted, "", ValidityState::kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ofd::SignatureVerdict v =
            Judge(c.files, c.trust == TrustState::kTrusted ? "roots" : "empty");
        EXPECT_TRUE(v.verified) << (v.reasons.empty() ? "" : v.reasons[0]);
        EXPECT_EQ(v.trust.state, c.trust);
        EXPECT_NE(v.trust.reason.find(c.trustReason), std::string::npos) << v.trust.reason;
        EXPECT_EQ(v.validity.state, c.validity) << v.validity.text;
    }
    EXPECT_EQ(Judge(cases[2].files, "roots").validity.note, "签章时印章不在有效期内");
}

// A signature carries a few certificates of its signer's chain: each
// candidate issuer is tried, so a bogus one of the right name placed first
// does not hide the real one; a value that carries more than the cap is
// refused before any chain is built.
TEST_F(TrustFolders, CarriedCertificatesAreCappedAndEveryCandidateIssuerTried) {
    const auto& ca = Ca();
    using catest::KeyKind;
    // A chain of three under the RSA root (OpenSSL's CMS signs with RSA), and
    // the CA's name and flags under another authority.
    const Issued rsaCa =
        catest::Issue(ca.rsaRoot, KeyKind::kRsa, {"Test RSA CA", "测试根证书机构", true});
    const Issued signer = catest::Issue(rsaCa, KeyKind::kRsa, {"王五", "测试开票单位"});
    const Issued otherRoot = catest::Root(KeyKind::kRsa, {"Test RSA Root", "测试根证书机构"});
    const Issued bogusCa =
        catest::Issue(otherRoot, KeyKind::kRsa, {"Test RSA CA", "测试根证书机构", true});
    const auto rootOnly = ofd::TrustAnchors::FromCertificates({ca.rsaRoot.Der()});
    for (const auto& carried : {std::vector<Issued>{rsaCa}, {bogusCa, rsaCa}}) {
        SCOPED_TRACE(carried.size());
        const ofd::SealReport r = ofd::CheckSeals(*Open(CmsSigned(signer, carried)), *rootOnly);
        ASSERT_EQ(r.signatures.size(), 1u);
        EXPECT_EQ(r.signatures[0].trust.state, TrustState::kTrusted)
            << r.signatures[0].trust.reason;
    }

    std::vector<Issued> many;
    for (std::size_t i = 0; i < ofd::kMaxPkcs7Certificates; ++i)
        many.push_back(catest::Issue(rsaCa, KeyKind::kEcdsa,
                                     {"证书" + std::to_string(i), "", false, 1577836800, 2524608000,
                                      100 + static_cast<long>(i)}));
    const ofd::SealReport r = ofd::CheckSeals(*Open(CmsSigned(signer, many)), *rootOnly);
    ASSERT_EQ(r.signatures.size(), 1u);
    ASSERT_FALSE(r.signatures[0].reasons.empty());
    EXPECT_EQ(r.signatures[0].reasons[0], "签名文件已损坏：签名中的证书超过16个的限制");
}

// The spreadsheet's and convert's words for a document, and the seal XML's.
TEST_F(TrustFolders, VerdictsInWordsAndInTheSealXml) {
    const auto& ca = Ca();
    SealSpec in2023;
    in2023.signTime = 1672531200;
    const Files genuine = Sealed(TwoPageDocument(), SignerOf(ca.signer, ca.maker));
    const Files expiredThen = Sealed(TwoPageDocument(), SignerOf(ca.expired, ca.maker), in2023);
    const Files forged = Sealed(TwoPageDocument(), SignerOf(ca.forged, ca.maker));
    struct Case {
        const char* name;
        const Files& files;
        const char* folder;
        const char* certificate;
        const char* trusted;
        const char* valid;
    } cases[] = {
        {"no anchor", genuine, "empty", "未验证：没有可信根证书", "unknown", "true"},
        {"its root", genuine, "roots", "可信", "true", "true"},
        {"expired when signing", expiredThen, "roots", "可信（签名时证书已过期）", "true", "false"},
        {"forged", forged, "roots",
         "不可信：证书“CN=测试签章人, O=测试开票单位, C=CN”上签发者的签名无效", "false", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ofd::SealReport r = ofd::CheckSeals(*Open(c.files), *m_anchors.at(c.folder));
        EXPECT_EQ(ofd::ContentVerdict(r), "验证通过");
        EXPECT_EQ(ofd::CertificateVerdict(r), c.certificate);
        const std::string xml = ofd::BuildSealXml(r);
        EXPECT_NE(xml.find(std::string("<signerTrusted>") + c.trusted + "</signerTrusted>"),
                  std::string::npos)
            << xml;
        EXPECT_NE(xml.find(std::string("<certValid>") + c.valid + "</certValid>"),
                  std::string::npos);
    }
    const auto unsigned_ = ofd::Package::Open(testdata::Read("invoice.ofd"));
    const ofd::SealReport none = ofd::CheckSeals(*unsigned_, *m_anchors.at("roots"));
    EXPECT_EQ(ofd::ContentVerdict(none), "无签章");
    EXPECT_EQ(ofd::CertificateVerdict(none), "");
}

}  // namespace

namespace {

// The certificate the seal answer names as the top of a chain.
std::string TopOf(const std::string& xml, const char* certificate) {
    const std::string open = std::string("<") + certificate + ">";
    const std::size_t cert = xml.find(open);
    const std::size_t at = xml.find("<rootCertificate>", cert);
    const std::size_t end = xml.find("</rootCertificate>", at);
    if (cert == std::string::npos || at == std::string::npos || end == std::string::npos) return {};
    const std::size_t from = at + std::string("<rootCertificate>").size();
    return xml.substr(from, end - from);
}

}  // namespace

// The certificate a person would trust for a signer: as far up its chain as
// the certificates the signature carries and the anchors go.
TEST_F(TrustFolders, TheAnswerNamesTheTopOfEachChain) {
    const auto& ca = Ca();
    const Files genuine = Sealed(TwoPageDocument(), SignerOf(ca.signer, ca.maker));
    // The authority that issued the signer made the seal: its certificate rides along.
    const Files byItsCa = Sealed(TwoPageDocument(), SignerOf(ca.signer, ca.sm2Ca));
    const Files rsa = CmsSigned(ca.rsaSigner);
    struct Case {
        const char* name;
        const Files& files;
        const char* folder;
        const Issued& signerTop;
        const Issued& makerTop;
    } cases[] = {
        {"issuer not carried, no anchor", genuine, "empty", ca.signer, ca.maker},
        {"issuer not carried, its root trusted", genuine, "roots", ca.sm2Root, ca.sm2Root},
        {"issuer carried as the maker", byItsCa, "empty", ca.sm2Ca, ca.sm2Ca},
        {"issuer carried, another root of that name", byItsCa, "wrong", ca.sm2Ca, ca.sm2Ca},
        {"plain signature, no anchor", rsa, "empty", ca.rsaSigner, ca.rsaSigner},
        {"plain signature, its root trusted", rsa, "roots", ca.rsaRoot, ca.rsaRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ofd::SealReport r = ofd::CheckSeals(*Open(c.files), *m_anchors.at(c.folder));
        ASSERT_EQ(r.signatures.size(), 1u);
        EXPECT_EQ(r.signatures[0].seal.signerChainTop, c.signerTop.Der());
        EXPECT_EQ(r.signatures[0].seal.creatorChainTop, c.makerTop.Der());
        const std::string xml = ofd::BuildSealXml(r);
        EXPECT_EQ(TopOf(xml, "signerCertificate"), Base64Encode(c.signerTop.Der()));
        EXPECT_EQ(TopOf(xml, "creatorCertificate"), Base64Encode(c.makerTop.Der()));
    }
}

// A running service follows its trust folders: a certificate put there or
// taken away counts from the next check on, without a restart.
TEST(DefaultTrust, FollowsItsFoldersWithoutARestart) {
    const auto& ca = Ca();
    coretest::TempFolder tmp;
    const fs::path folder = tmp.Path() / "trust";
    fs::create_directories(folder);
    ofd::AddTrustFolder(folder.string());
    const auto before = ofd::DefaultTrust();
    EXPECT_EQ(ofd::DefaultTrust(), before);  // nothing changed: not read again
    const std::size_t machine = before->Count();
    const Files genuine = Sealed(TwoPageDocument(), SignerOf(ca.signer, ca.maker));
    const auto trust = [&] { return ofd::CheckSeals(*Open(genuine)).signatures.at(0).trust.state; };
    const TrustState untrusted = trust();
    EXPECT_NE(untrusted, TrustState::kTrusted);

    // The signer's authority and its root (its issuer is not in the seal).
    catest::WriteFolder(folder, {{"sm2.pem", ca.sm2Root.Pem() + ca.sm2Ca.Pem()}});
    EXPECT_EQ(ofd::DefaultTrust()->Count(), machine + 2);
    EXPECT_EQ(trust(), TrustState::kTrusted);
    // The same file rewritten with one more certificate.
    catest::WriteFolder(folder,
                        {{"sm2.pem", ca.sm2Root.Pem() + ca.sm2Ca.Pem() + ca.rsaRoot.Pem()}});
    EXPECT_EQ(ofd::DefaultTrust()->Count(), machine + 3);

    // Checks on other threads while the folder changes under them: each
    // sees the anchors of one moment, never more than were ever there.
    std::atomic<bool> done{false}, torn{false};
    std::vector<std::thread> checkers;
    for (int i = 0; i < 3; ++i)
        checkers.emplace_back([&] {
            while (!done) {
                const std::size_t n = ofd::DefaultTrust()->Count();
                if (n > machine + 3) torn = true;
            }
        });
    for (int i = 0; i < 20; ++i)
        catest::WriteFolder(folder, {{"sm2.pem", i % 2 ? ca.sm2Root.Pem() : ""}});
    done = true;
    for (std::thread& t : checkers) t.join();
    EXPECT_FALSE(torn);

    fs::remove_all(folder);
    EXPECT_EQ(ofd::DefaultTrust()->Count(), machine);
    EXPECT_EQ(trust(), untrusted);
}
