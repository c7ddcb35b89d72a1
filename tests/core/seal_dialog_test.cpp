// What the seal and certificate dialogs show, and "验证" on the active tab.
#include <gtest/gtest.h>

#include "FakeSource.h"
#include "FakeWindow.h"
#include "TestSupport.h"
#include "seal/SealDialog.h"
#include "support/Base64.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"

using namespace coretest;

namespace {

__SEAL_INFO Seal(const std::string& verdict, int owners) {
    __SEAL_INFO s;
    s.companyId = "91110000";
    s.sealVersion = "4";
    s.sealId = "S-1";
    s.sealType = "2";
    s.sealName = "某公司发票专用章";
    s.createTime = "2020-05-01";
    s.validStartTime = "2020-01-01";
    s.validEndTime = "2025-01-01";
    s.signTime = "2024-05-28 10:00:00";
    s.signOid = "1.2.156.10197.1.501";
    s.docVerified = verdict;
    s.verifyMessage =
        verdict == "true" ? "" : "第1页内容“/Doc_0/Pages/Page_0/Content.xml”与签名不符";
    for (int i = 1; i <= owners; ++i) s.ownerCertificateList[i].subject = "CN=" + std::to_string(i);
    return s;
}

}  // namespace

TEST(SealDialog, TheVerdictDecidesTextColourTipAndDetailLine) {
    struct Case {
        const char* verdict;
        const char* text;
        Rgb colour;
        bool tip;
        const char* detail;
        bool reason;
    };
    for (const Case& c : std::vector<Case>{
             {"true", "签章验证成功！", {0, 0, 255}, true, "签章验证成功以下是详细信息", false},
             {"false", "签章验证失败！", {255, 0, 0}, false, "签章验证失败以下是详细信息", true},
             {"", "签章验证失败！", {255, 0, 0}, false, "签章验证失败以下是详细信息", true},
             {"TRUE", "签章验证失败！", {255, 0, 0}, false, "签章验证失败以下是详细信息", true},
             {"1", "签章验证失败！", {255, 0, 0}, false, "签章验证失败以下是详细信息", true}}) {
        const SealDialogText t = FillSealDialog(Seal(c.verdict, 0));
        EXPECT_EQ(t.verdict, c.text) << c.verdict;
        EXPECT_EQ(t.verdictColour, c.colour) << c.verdict;
        EXPECT_EQ(t.tipsVisible, c.tip) << c.verdict;
        EXPECT_EQ(t.detailLine, c.detail) << c.verdict;
        EXPECT_EQ(t.reason.empty(), !c.reason) << c.verdict;
    }
}

TEST(SealDialog, LabelsAreTheirPrefixAndValueAndOwnersAreCounted) {
    SealDialogText t = FillSealDialog(Seal("true", 3));
    EXPECT_EQ(t.sealName, "某公司发票专用章");
    EXPECT_EQ(t.company, "厂商ID:91110000");
    EXPECT_EQ(t.sealVersion, "印章版本:4");
    EXPECT_EQ(t.sealId, "印章标识:S-1");
    EXPECT_EQ(t.sealType, "印章类型:2");
    EXPECT_EQ(t.sealNameLine, "印章名称:某公司发票专用章");
    EXPECT_EQ(t.createTime, "制作日期:2020-05-01");
    EXPECT_EQ(t.validity, "有效起止:2020-01-01-2025-01-01");
    EXPECT_EQ(t.signTime, "签章日期:2024-05-28 10:00:00");
    EXPECT_EQ(t.signOid, "签名算法标识:1.2.156.10197.1.501");
    EXPECT_EQ(t.ownerCertificates, (std::vector<std::string>{"证书1", "证书2", "证书3"}));
    EXPECT_TRUE(FillSealDialog(Seal("true", 0)).ownerCertificates.empty());
    // An empty record shows the bare prefixes.
    SealDialogText empty = FillSealDialog(__SEAL_INFO{});
    EXPECT_EQ(empty.company, "厂商ID:");
    EXPECT_EQ(empty.validity, "有效起止:-");
}

TEST(SealDialog, CertificateRowsAndSealChoices) {
    CREATORCERT c{"3",     "0A1B",      "1.2.156.10197.1.501", "SM3withSM2", "sig",
                  "CN=CA", "CN=signer", "2020-01-01",          "2030-01-01", "04ABCD"};
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(CertificateRows(c), (Rows{{"版本", "V3"},
                                        {"序列号", "0A1B"},
                                        {"签名算法", "1.2.156.10197.1.501"},
                                        {"颁发者", "CN=CA"},
                                        {"使用者", "CN=signer"},
                                        {"有效期始", "2020-01-01"},
                                        {"有效期止", "2030-01-01"},
                                        {"公钥", "04ABCD"}}));
    c.version = "";
    EXPECT_EQ(CertificateRows(c)[0].second, "V");
    __SEAL_INFO unnamed;
    EXPECT_EQ(SealChoices({Seal("true", 0), unnamed}),
              (std::vector<std::string>{"印章1：某公司发票专用章", "印章2：(未命名)"}));
}

class VerifyTest : public ::testing::Test {
  protected:
    VerifyTest() {
        __TabData r;
        r.tabKey = "tA";
        r.ofdMd5 = "A";
        r.chromiumWindow = m_window.AddSheet("a.ofd", "tA");
        m_registry.Insert(r);
    }
    TempFolder m_tmp;
    TabRegistry m_registry;
    FakeWindow m_window;
    FakeSource m_source;
};

TEST_F(VerifyTest, AnEmptySealRecordIsRefreshedFirst) {
    m_source.answer = Base64Encode(
        "<ofd><SEAL><companyId>C</companyId><docVerified>true</docVerified><sealName>章</sealName>"
        "<creatorCertificate/><signerCertificate/></SEAL></ofd>");
    auto seals = SealsToVerify(m_registry, m_source, m_window);
    ASSERT_TRUE(seals);
    ASSERT_EQ(seals->size(), 1u);
    EXPECT_EQ((*seals)[0].sealName, "章");
    EXPECT_TRUE(m_window.messages.empty());
    EXPECT_EQ(m_registry.Find("tA")->sealInfo.companyId, "C");
    SealsToVerify(m_registry, m_source, m_window);  // filled: not asked again
    EXPECT_EQ(m_source.calls, 1);
}

TEST_F(VerifyTest, AFailedRefreshSaysSoAndStillShowsTheDialog) {
    m_source.error = "ofd解析YZ失败，服务无响应";
    auto seals = SealsToVerify(m_registry, m_source, m_window);
    ASSERT_TRUE(seals);
    EXPECT_EQ(seals->size(), 1u);
    EXPECT_EQ(FillSealDialog((*seals)[0]).verdict, "签章验证失败！");
    EXPECT_EQ(m_window.messages, std::vector<std::string>{"ofd解析YZ失败，服务无响应，请重新验章"});
    // Still empty: the next "验证" asks again.
    SealsToVerify(m_registry, m_source, m_window);
    EXPECT_EQ(m_source.calls, 2);
}

TEST_F(VerifyTest, WithoutAnOpenTabNothingHappens) {
    m_window.active.clear();
    EXPECT_FALSE(SealsToVerify(m_registry, m_source, m_window));
    EXPECT_EQ(m_source.calls, 0);
    EXPECT_TRUE(m_window.messages.empty());
}
