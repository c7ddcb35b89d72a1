// The trust anchors as the reader shows and changes them: what a certificate
// is (for the confirmation), the anchors of the folders, trusting one into
// the user's folder and taking it out again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestCa.h"
#include "TestSupport.h"
#include "seal/TrustStore.h"
#include "support/Base64.h"

using namespace coretest;

namespace {

// Each test gets a fresh temporary folder, with "system" and "user" beneath it as the two anchor
// folders.
class TrustStoreTest : public ::testing::Test {
  protected:
    std::string Folder(const char* name) const { return (m_tmp.Path() / name).string(); }
    std::vector<TrustAnchorEntry> List() const {
        // The system folder is read before the user's, so its entries come first in the list, as
        // the checks on anchors[0] and anchors[2] rely on; the second argument names the one
        // folder whose entries may be removed.
        return ListTrustAnchors({Folder("system"), Folder("user")}, Folder("user"));
    }

    TempFolder m_tmp;
};

TEST_F(TrustStoreTest, ACertificateIsDescribedForThePersonWhoTrustsIt) {
    const auto& ca = catest::Ca();
    const std::optional<CertificateSummary> root = DescribeCertificate(ca.sm2Root.Der());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->subject, "CN=Test SM2 Root, O=测试根证书机构, C=CN");
    EXPECT_EQ(root->issuer, root->subject);
    EXPECT_EQ(root->validFrom, "2020-01-01 08:00:00");  // China Standard Time
    EXPECT_EQ(root->validTo, "2050-01-01 08:00:00");
    // 32 digest bytes as two hex digits each, joined by 31 colons: 32 * 2 + 31 = 95 characters.
    EXPECT_EQ(root->sha256.size(), 32u * 3 - 1);
    EXPECT_EQ(root->sha256.find_first_not_of("0123456789ABCDEF:"), std::string::npos);
    EXPECT_TRUE(root->selfIssued);
    EXPECT_EQ(TrustNote(*root), "");
    // The first line break falls after 16 bytes of the fingerprint: 16 * 3 - 1 = 47.
    EXPECT_EQ(FingerprintLines(root->sha256).find('\n'), 47u);

    const std::optional<CertificateSummary> leaf = DescribeCertificate(ca.signer.Der());
    ASSERT_TRUE(leaf);
    EXPECT_FALSE(leaf->selfIssued);
    EXPECT_NE(leaf->sha256, root->sha256);
    EXPECT_EQ(TrustNote(*leaf),
              "这不是根证书：文档中没有其签发者“CN=Test SM2 CA, O=测试根证书机构, "
              "C=CN”的证书。信任它只会信任这一张证书。");

    // Empty input, plain text, a certificate with one trailing byte and a truncated certificate
    // must all give no summary.
    for (const std::string& bad : {std::string(), std::string("not a certificate"),
                                   ca.sm2Root.Der() + "x", ca.sm2Root.Der().substr(0, 100)})
        EXPECT_FALSE(DescribeCertificate(bad)) << bad.size();
    EXPECT_EQ(CertificateFromBase64(Base64Encode(ca.sm2Root.Der())), ca.sm2Root.Der());
    // Base64 that decodes to something other than a certificate yields an empty string, the same
    // as text that is not base64 at all.
    EXPECT_EQ(CertificateFromBase64("QUJD"), "");
    EXPECT_EQ(CertificateFromBase64("not base64 at all!"), "");
}

TEST_F(TrustStoreTest, TrustingAndRemovingTouchesTheUsersFolderOnly) {
    const auto& ca = catest::Ca();
    catest::WriteFolder(Folder("system"), {{"bundle.pem", ca.rsaRoot.Pem() + ca.sm2Ca.Pem()},
                                           {"notes.txt", "not a certificate"}});
    // The bundle's two PEM certificates count as two anchors; the text file is passed over without
    // failing the listing.
    EXPECT_EQ(List().size(), 2u);

    std::string error;
    ASSERT_EQ(AddTrustAnchor(ca.sm2Root.Der(), Folder("user"), error), 0) << error;
    // Adding the same certificate again still returns 0 but stores no second copy, so the list
    // below holds three entries, not four.
    ASSERT_EQ(AddTrustAnchor(ca.sm2Root.Der(), Folder("user"), error), 0);  // once only
    struct stat st {};
    ASSERT_EQ(stat(Folder("user").c_str(), &st), 0);
    // The folder AddTrustAnchor creates has only the owner's permission bits set.
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the user's alone
    std::vector<TrustAnchorEntry> anchors = List();
    ASSERT_EQ(anchors.size(), 3u);
    EXPECT_FALSE(anchors[0].removable);
    EXPECT_EQ(anchors[0].certificate.subject, "CN=Test RSA Root, O=测试根证书机构, C=CN");
    EXPECT_EQ(anchors[0].folder, Folder("system"));
    const TrustAnchorEntry mine = anchors[2];
    EXPECT_TRUE(mine.removable);
    EXPECT_EQ(mine.certificate, *DescribeCertificate(ca.sm2Root.Der()));
    EXPECT_TRUE(IsTrustAnchor(anchors, mine.certificate.sha256));
    // What the service reads: the saved file holds the certificate as PEM.
    EXPECT_EQ(CertificatesInFile(Folder("user") + "/" + mine.file),
              std::vector<std::string>{ca.sm2Root.Der()});

    // A system entry is refused with -1 and an error message, and the list stays as it was.
    EXPECT_EQ(RemoveTrustAnchor(anchors[0], Folder("user"), error), -1);
    EXPECT_EQ(error, "系统文件夹中的根证书只能由管理员删除");
    EXPECT_EQ(List().size(), 3u);
    ASSERT_EQ(RemoveTrustAnchor(mine, Folder("user"), error), 0) << error;
    EXPECT_EQ(List().size(), 2u);
    EXPECT_FALSE(IsTrustAnchor(List(), mine.certificate.sha256));
    EXPECT_EQ(AddTrustAnchor("junk", Folder("user"), error), -1);
    EXPECT_EQ(error, "不是有效的证书");
}

// A bundle the user put into the folder by hand loses one certificate, not all.
TEST_F(TrustStoreTest, RemovingOneCertificateOfABundleKeepsTheOthers) {
    const auto& ca = catest::Ca();
    catest::WriteFolder(Folder("user"), {{"bundle.pem", ca.sm2Root.Pem() + ca.rsaRoot.Pem()},
                                         {"one.der", ca.sm2Ca.Der()}});
    std::vector<TrustAnchorEntry> anchors = List();
    ASSERT_EQ(anchors.size(), 3u);
    std::string error;
    // anchors[0] is the first certificate of bundle.pem; after it is removed, the RSA root is
    // still listed from the same file.
    ASSERT_EQ(RemoveTrustAnchor(anchors[0], Folder("user"), error), 0) << error;
    anchors = List();
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].certificate.subject, "CN=Test RSA Root, O=测试根证书机构, C=CN");
    EXPECT_EQ(anchors[0].file, "bundle.pem");
    ASSERT_EQ(RemoveTrustAnchor(anchors[1], Folder("user"), error), 0) << error;
    ASSERT_EQ(RemoveTrustAnchor(anchors[0], Folder("user"), error), 0) << error;
    EXPECT_TRUE(List().empty());
    // Once its last certificate is removed, no file is left behind in the folder.
    EXPECT_TRUE(fs::is_empty(Folder("user")));
}

}  // namespace
