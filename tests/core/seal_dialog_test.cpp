// What the seal and certificate dialogs show, and "验证" on the active tab.
#include <gtest/gtest.h>

#include <array>

#include "FakeSource.h"
#include "TestSupport.h"
#include "seal/SealBar.h"
#include "seal/SealDialog.h"
#include "seal/SealParse.h"
#include "support/Base64.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"

using namespace coretest;

namespace {

// Builds a seal record with fixed header values, so that the tests vary only the verdict and the
// owner count. A failure reason is filled in only when the verdict is exactly "true"; any other
// verdict gets one. Owners are keyed 1 to `owners` in ownerCertificateList, each with subject
// "CN=<n>", so 3 gives keys 1, 2 and 3.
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

// Only the exact string "true" counts as a pass, shown blue with the tip visible and no reason.
// "TRUE", "1" and the empty string all fall to the red failure text. Because Seal() sets a verify
// message for every verdict but "true", the reason is non-empty exactly in the failing rows.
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

// Each label is its prefix glued to the raw value with a colon. Owners are listed as "证书1".."证书3"
// by position, not by their subjects, and zero owners give an empty list.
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
    // The sign OID is shown through AlgorithmName, so 1.2.156.10197.1.501 appears as "SM2 / SM3"
    // rather than as the OID.
    EXPECT_EQ(t.signOid, "签名算法标识:SM2 / SM3");
    EXPECT_EQ(t.ownerCertificates, (std::vector<std::string>{"证书1", "证书2", "证书3"}));
    EXPECT_TRUE(FillSealDialog(Seal("true", 0)).ownerCertificates.empty());
    // An empty record shows the bare prefixes.
    SealDialogText empty = FillSealDialog(__SEAL_INFO{});
    EXPECT_EQ(empty.company, "厂商ID:");
    // Validity joins start and end with "-", so an empty record still shows the separator.
    EXPECT_EQ(empty.validity, "有效起止:-");
}

// CertificateRows yields eight rows in this fixed order. The signature algorithm comes from the
// OID, not from the sigAlgName field "SM3withSM2", and the trailing empty field never becomes a
// row.
TEST(SealDialog, CertificateRowsAndSealChoices) {
    CREATORCERT c{"3",         "0A1B",       "1.2.156.10197.1.501", "SM3withSM2", "sig", "CN=CA",
                  "CN=signer", "2020-01-01", "2030-01-01",          "04ABCD",     ""};
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(CertificateRows(c), (Rows{{"版本", "V3"},
                                        {"序列号", "0A1B"},
                                        {"签名算法", "SM2 / SM3"},
                                        {"颁发者", "CN=CA"},
                                        {"使用者", "CN=signer"},
                                        {"有效期始", "2020-01-01"},
                                        {"有效期止", "2030-01-01"},
                                        {"公钥", "04ABCD"}}));
    c.version = "";
    // The "V" prefix is added even to an empty version, so the first row never comes out blank.
    EXPECT_EQ(CertificateRows(c)[0].second, "V");
    __SEAL_INFO unnamed;
    // Choices are numbered from 1 with a full-width colon, and a record with no seal name is shown
    // as "(未命名)" instead of an empty label.
    EXPECT_EQ(SealChoices({Seal("true", 0), unnamed}),
              (std::vector<std::string>{"印章1：某公司发票专用章", "印章2：(未命名)"}));
}

// Known OIDs map to "signature / digest" names, and both SM2 OIDs shown here map to "SM2 / SM3".
// An unknown OID falls back to the optional second argument when one is given, and otherwise to
// the OID text itself.
TEST(SealDialog, AlgorithmsAreNamed) {
    EXPECT_EQ(AlgorithmName("1.2.840.113549.1.1.11"), "RSA / SHA-256");
    EXPECT_EQ(AlgorithmName("1.2.840.10045.4.3.2"), "ECDSA / SHA-256");
    EXPECT_EQ(AlgorithmName("1.2.156.10197.1.301.1"), "SM2 / SM3");
    EXPECT_EQ(AlgorithmName("1.3.6.1.4.1.99", "someSignature"), "someSignature");
    EXPECT_EQ(AlgorithmName("1.3.6.1.4.1.99"), "1.3.6.1.4.1.99");
}

// Trust and validity in one line each; an older answer without them hides both.
TEST(SealDialog, TrustAndValidityLines) {
    struct Case {
        const char* trusted;
        const char* trustMessage;
        const char* trust;
        Rgb trustColour;
        const char* valid;
        Rgb validColour;
        // In the cases below it is set for "unknown" and for a chain that cannot reach a trusted
        // root, but not for an invalid seal signature or for an empty answer.
        bool advice;  // what to do: trust the root in the certificate's window
    };
    // Grey is the neutral colour for a state that is neither confirmed nor refused.
    const Rgb blue{0, 0, 255}, red{255, 0, 0}, grey{83, 83, 83};
    // Trust text is a prefix picked by signerTrusted, "未验证", "可信" or "不可信", followed by the
    // message. An empty signerTrusted shows no line at all, with the default Rgb{}. The validity
    // line is red only for "false", and grey for "true" and for an empty value.
    for (const Case& c : std::vector<Case>{
             {"unknown", "没有可信根证书", "证书未验证：没有可信根证书", grey, "true", grey, true},
             {"true", "可追溯到可信根证书“CN=Root”", "证书可信：可追溯到可信根证书“CN=Root”", blue,
              "true", grey, false},
             {"false", "印章签名无效", "证书不可信：印章签名无效", red, "false", red, false},
             {"false", "证书链无法追溯到可信根证书（找不到签发者“CN=CA”）",
              "证书不可信：证书链无法追溯到可信根证书（找不到签发者“CN=CA”）", red, "true", grey,
              true},
             {"", "", "", Rgb{}, "", grey, false}}) {
        __SEAL_INFO s = Seal("true", 0);
        s.signerTrusted = c.trusted;
        s.trustMessage = c.trustMessage;
        s.certValid = c.valid;
        // The validity message is set only when certValid is non-empty, so the last case checks
        // that an older answer shows an empty validity line.
        s.certMessage = *c.valid ? "签名时证书在有效期内" : "";
        const SealDialogText t = FillSealDialog(s);
        EXPECT_EQ(t.trust, c.trust) << c.trusted;
        EXPECT_EQ(t.trustColour, c.trustColour) << c.trusted;
        EXPECT_EQ(t.certValidity, s.certMessage);
        EXPECT_EQ(t.certValidityColour, c.validColour) << c.valid;
        EXPECT_EQ(t.trustAdvice, c.advice
                                     ? "签章人的证书没有追溯到您信任的根证书。如果您信任签发机构，"
                                       "可在证书信息中选择‘信任此根证书’。"
                                     : "")
            << c.trustMessage;
    }
}

// The bar above the page: red for content that cannot be believed, with the
// reason and the seal it concerns; yellow for a signer that cannot be
// confirmed, in words; none for a seal verified and trusted.
TEST(SealBar, RedForChangedContentYellowForAnUnconfirmedSigner) {
    // trustMessage is filled only for a "false" trust and certMessage only for a "false" validity,
    // so the expected bar texts below show exactly where those messages are quoted.
    const auto seal = [](const char* verified, const char* trusted, const char* valid,
                         const char* why = "") {
        __SEAL_INFO s;
        s.docVerified = verified;
        s.verifyMessage = why;
        s.signerTrusted = trusted;
        s.trustMessage = std::string(trusted) == "false" ? "印章签名无效" : "";
        s.certValid = valid;
        s.certMessage =
            std::string(valid) == "false" ? "签名时证书已过期（证书有效期至2021-12-31）" : "";
        return s;
    };
    const char* unsigned_ = "内容未被签名保护。未受签名保护的部分：/OFD.xml（页面内容）";
    using K = SealBar::Kind;
    struct Case {
        const char* name;
        std::vector<__SEAL_INFO> seals;
        K kind;
        std::string text;
        int seal;
    };
    // Any seal with docVerified other than "true" makes an alert, and the alert outranks every
    // trust or validity problem. Its text is the first non-empty verifyMessage, or "签章验证失败" when
    // there is none, and `seal` is the index of the seal it concerns. In "the second seal says
    // why" the reason sits on seal 1, so the index is 1. Warnings name the failed condition, and
    // the "both" case joins them with "且".
    for (const Case& c : std::vector<Case>{
             {"no seal", {}, K::kNone, "", 0},
             {"verified and trusted", {seal("true", "true", "true")}, K::kNone, "", 0},
             {"unsigned content",
              {seal("false", "unknown", "true", unsigned_)},
              K::kAlert,
              unsigned_,
              0},
             {"the second seal says why",
              {seal("false", "true", "true"), seal("false", "true", "true", unsigned_)},
              K::kAlert,
              unsigned_,
              1},
             {"failed without a reason",
              {seal("false", "true", "true")},
              K::kAlert,
              "签章验证失败",
              0},
             {"no trust anchor",
              {seal("true", "unknown", "true")},
              K::kWarning,
              "文档自签章后未被修改，但签章人的证书没有追溯到您信任的根证书，这个签章不能证明是谁签"
              "的章。",
              0},
             {"an older answer says nothing of trust",
              {seal("true", "", "")},
              K::kWarning,
              "文档自签章后未被修改，但签章人的证书没有追溯到您信任的根证书，这个签章不能证明是谁签"
              "的章。",
              0},
             {"refused",
              {seal("true", "true", "true"), seal("true", "false", "true")},
              K::kWarning,
              "文档自签章后未被修改，但签章人的证书未通过验证（印章签名无效），这个签章不能证明是谁"
              "签的章。",
              1},
             {"expired when signed",
              {seal("true", "true", "false")},
              K::kWarning,
              "文档自签章后未被修改，但签章时证书不在有效期内（签名时证书已过期（证书有效期至2021-"
              "12-31）），"
              "这个签章不能证明是谁签的章。",
              0},
             {"both",
              {seal("true", "unknown", "false")},
              K::kWarning,
              "文档自签章后未被修改，但签章人的证书没有追溯到您信任的根证书，且签章时证书不在有效期"
              "内"
              "（签名时证书已过期（证书有效期至2021-12-31）），这个签章不能证明是谁签的章。",
              0}}) {
        SCOPED_TRACE(c.name);
        const SealBar bar = SealBarFor(c.seals);
        EXPECT_EQ(bar.kind, c.kind);
        EXPECT_EQ(bar.text, c.text);
        EXPECT_EQ(bar.seal, c.seal);
        // The title follows from the kind alone, and kNone has an empty title.
        EXPECT_EQ(bar.title, c.kind == K::kAlert ? "此文档签名后已被修改，内容不可信"
                             : c.kind == K::kWarning ? "无法确认签章人的身份"
                                                     : "");
    }
}

// Each test starts with tab "tA" registered and not yet looked up. m_checks is declared after
// m_registry so that the registry exists when SealChecks is built from it. m_source counts the
// calls that reach the seal source.
class VerifyTest : public ::testing::Test {
  protected:
    VerifyTest() { SetUpTab(); }
    // tA, open and not looked up yet.
    void SetUpTab() {
        // The tab is removed before being inserted, so that calling SetUpTab again inside a loop
        // resets any seal state that an earlier case left behind.
        m_registry.Remove("tA");
        __TabData r;
        r.tabKey = "tA";
        r.ofdMd5 = "A";
        m_registry.Insert(r);
    }
    // "验证" on tA, then (when asked to) the lookup on a loader, then its end.
    std::optional<SealAnswer> Verify() {
        // Verify reports through `start` whether the caller must run a lookup. When it is false,
        // the returned value is the whole answer, either already known or nothing.
        bool start = false;
        std::optional<SealAnswer> now = m_checks.Verify("tA", start);
        if (!start) return now;
        // Once a lookup is to start, no answer exists yet and the verdict line shows the pending
        // text until LookupEnded.
        EXPECT_FALSE(now);
        EXPECT_EQ(m_checks.VerdictLine("tA"), "正在验证签章…");
        std::string error;
        // This plays the loader's part. The answer is then handed out by LookupEnded, which
        // returns it because this "验证" is waiting for it.
        FillTabYZ(m_registry, m_source, "tA", "A", error);
        return m_checks.LookupEnded("tA");
    }
    TempFolder m_tmp;
    TabRegistry m_registry;
    FakeSource m_source;
    SealChecks m_checks{m_registry};
};

TEST_F(VerifyTest, ASealIsLookedUpOnceAndShown) {
    m_source.answer = Base64Encode(
        "<ofd><SEAL><companyId>C</companyId><docVerified>true</docVerified><sealName>章</sealName>"
        "<signerTrusted>unknown</signerTrusted><creatorCertificate/><signerCertificate/>"
        "</SEAL></ofd>");
    std::optional<SealAnswer> answer = Verify();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, SealAnswer::Kind::kSeals);
    ASSERT_EQ(answer->seals.size(), 1u);
    EXPECT_EQ(answer->seals[0].sealName, "章");
    EXPECT_EQ(m_checks.VerdictLine("tA"), "签章有效 · 证书未验证");
    // The second "验证" is answered from the filled tab, so the source count stays at 1.
    EXPECT_EQ(Verify(), answer);  // filled: not asked again
    EXPECT_EQ(m_source.calls, 1);
}

// The kept texts kNoSealText and kSealPictureText are final answers. They give an information
// message, a verdict line and no bar, and because they are kept, the second "验证" asks the source
// nothing.
TEST_F(VerifyTest, ADocumentWithoutASealSaysSoOnceAndIsNotAskedAgain) {
    struct Case {
        const char* kept;
        const char* message;
        const char* line;
    };
    for (const Case& c :
         std::vector<Case>{{kNoSealText, "本文档没有电子签章。", "无电子签章"},
                           {kSealPictureText, "页面上的印章图案不是电子签章，无法验证。",
                            "无电子签章 · 页面印章仅为图案"}}) {
        SCOPED_TRACE(c.kept);
        // Resets tA so that the second case does not find the first case's kept answer.
        VerifyTest::SetUpTab();
        m_source.answer = c.kept;
        const int before = m_source.calls;
        const SealAnswer info{SealAnswer::Kind::kInformation, c.message, {}};
        EXPECT_EQ(Verify(), info);
        EXPECT_EQ(Verify(), info);
        EXPECT_EQ(m_source.calls, before + 1);
        EXPECT_EQ(m_checks.VerdictLine("tA"), c.line);
        EXPECT_EQ(m_checks.Bar("tA"), SealBar{});  // no seal: no bar
    }
}

// After a certificate was trusted, every open tab's seal is asked again past
// the text kept from the opening; a lookup already running is followed by
// another, since it may have been asked under the old anchors.
TEST_F(VerifyTest, AfterTheTrustAnchorsChangeEveryTabIsAskedAgain) {
    const auto answer = [](const char* trusted) {
        return Base64Encode(std::string("<ofd><SEAL><companyId>C</companyId><docVerified>true"
                                        "</docVerified><signerTrusted>") +
                            trusted +
                            "</signerTrusted><creatorCertificate/><signerCertificate/>"
                            "</SEAL></ofd>");
    };
    __TabData opened = *m_registry.Find("tA");
    opened.sealCached = 1;
    opened.cachedSealText = answer("unknown");
    m_registry.Remove("tA");
    m_registry.Insert(opened);
    std::string error;
    m_checks.LookupStarted("tA");
    FillTabYZ(m_registry, m_source, "tA", "A", error);
    m_checks.LookupEnded("tA");
    EXPECT_EQ(m_source.calls, 0);
    EXPECT_EQ(m_checks.Bar("tA").kind, SealBar::Kind::kWarning);

    m_source.answer = answer("true");
    // Only tabs still registered are returned and marked as looking up, so "tGone" is dropped.
    EXPECT_EQ(m_checks.AskAgain({"tA", "tGone"}), std::vector<std::string>{"tA"});
    EXPECT_EQ(m_checks.VerdictLine("tA"), "正在验证签章…");
    // Asked again while that lookup runs: one more follows it.
    EXPECT_TRUE(m_checks.AskAgain({"tA"}).empty());
    FillTabYZ(m_registry, m_source, "tA", "A", error, true);
    // Nobody waited on this lookup, so LookupEnded has no answer to return. AskAgainAfter then
    // reports the recorded follow-up once, and it is false after the follow-up has ended.
    EXPECT_FALSE(m_checks.LookupEnded("tA"));
    EXPECT_TRUE(m_checks.AskAgainAfter("tA"));
    FillTabYZ(m_registry, m_source, "tA", "A", error, true);
    m_checks.LookupEnded("tA");
    EXPECT_FALSE(m_checks.AskAgainAfter("tA"));
    // Both lookups reached the source, since they went past the kept text. The last answer,
    // trusted, clears the bar.
    EXPECT_EQ(m_source.calls, 2);
    EXPECT_EQ(m_checks.VerdictLine("tA"), "签章有效 · 证书可信");
    EXPECT_EQ(m_checks.Bar("tA"), SealBar{});
}

// A lookup that failed is no verdict on the seal: its reason is shown, never
// an empty seal dialog, and the next "验证" asks again.
TEST_F(VerifyTest, FailedLookupsSayWhyAndAreRetried) {
    struct Case {
        const char* error;
        const char* message;
        const char* line;
    };
    for (const Case& c : std::vector<Case>{
             {"ofd解析YZ失败，无法连接OFD服务：访问OFDSignSeal错误: Couldn't connect to server",
              "无法连接OFD服务，签章未能验证。请确认OFD服务已启动后重新验章。\n"
              "（访问OFDSignSeal错误: Couldn't connect to server）",
              "签章未验证：无法连接OFD服务"},
             // Nothing listened at the address: the request's own words, shown whole.
             {"ofd解析YZ失败，无法连接OFD服务（http://127.0.0.1:9/），请检查网络连接和服务地址",
              "无法连接OFD服务，签章未能验证。请确认OFD服务已启动后重新验章。\n"
              "（无法连接OFD服务（http://127.0.0.1:9/），请检查网络连接和服务地址）",
              "签章未验证：无法连接OFD服务"},
             {"ofd解析YZ失败，OFD文件无法打开：不是zip文件",
              "ofd解析YZ失败，OFD文件无法打开：不是zip文件，请重新验章", "签章未验证：验章出错"}}) {
        SCOPED_TRACE(c.error);
        m_source.error = c.error;
        const int before = m_source.calls;
        const SealAnswer failure{SealAnswer::Kind::kFailure, c.message, {}};
        EXPECT_EQ(Verify(), failure);
        EXPECT_EQ(m_checks.VerdictLine("tA"), c.line);
        EXPECT_EQ(Verify(), failure);
        EXPECT_EQ(m_source.calls, before + 2);
    }
}

// "验证" while the opening loader still looks the seal up waits for it.
TEST_F(VerifyTest, VerifyDuringALookupWaitsForIt) {
    m_source.answer = kNoSealText;
    m_checks.LookupStarted("tA");
    bool start = true;
    EXPECT_FALSE(m_checks.Verify("tA", start));
    EXPECT_FALSE(start);
    std::string error;
    FillTabYZ(m_registry, m_source, "tA", "A", error);
    const std::optional<SealAnswer> answer = m_checks.LookupEnded("tA");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->message, "本文档没有电子签章。");
    EXPECT_EQ(m_source.calls, 1);
    // A lookup nobody waited for shows nothing.
    m_checks.LookupStarted("tA");
    EXPECT_FALSE(m_checks.LookupEnded("tA"));
}

// An empty key or an unknown tab starts nothing, calls nothing and has an empty verdict line.
TEST_F(VerifyTest, WithoutAnOpenTabNothingHappens) {
    bool start = true;
    EXPECT_FALSE(m_checks.Verify("", start));
    EXPECT_FALSE(m_checks.Verify("tGone", start));
    EXPECT_FALSE(start);
    EXPECT_EQ(m_source.calls, 0);
    EXPECT_EQ(m_checks.VerdictLine(""), "");
}

// The verdict line is built from up to three parts joined by " · ": validity of the content,
// trust, and certificate time. Trust takes the worst value over all seals, so one untrusted seal
// of two gives "不可信". A certificate invalid at signing shows only "签名时证书无效", even when it is also
// expired now. An older answer with empty trust fields shows only the first part.
TEST(SealVerdict, OneShortLinePerTab) {
    const auto sealed = [](std::vector<std::array<const char*, 4>> facts) {
        __TabData r;
        r.sealLookup = SealLookup::kSealed;
        for (const auto& [verified, trusted, valid, expired] : facts) {
            __SEAL_INFO s;
            s.docVerified = verified;
            s.signerTrusted = trusted;
            s.certValid = valid;
            s.certExpiredNow = expired;
            r.seals.push_back(s);
        }
        // The tab keeps its first seal in sealInfo as well as in the list, so the records built
        // here mirror that.
        r.sealInfo = r.seals.front();
        return r;
    };
    struct Case {
        const char* name;
        __TabData record;
        const char* line;
    };
    for (const Case& c : std::vector<Case>{
             {"not looked up", __TabData{}, ""},
             {"valid, no anchor", sealed({{"true", "unknown", "true", "false"}}),
              "签章有效 · 证书未验证"},
             {"valid and trusted", sealed({{"true", "true", "true", "false"}}),
              "签章有效 · 证书可信"},
             {"changed, untrusted", sealed({{"false", "false", "true", "false"}}),
              "签章无效 · 证书不可信"},
             {"expired when signed", sealed({{"true", "true", "false", "true"}}),
              "签章有效 · 证书可信 · 签名时证书无效"},
             {"expired since", sealed({{"true", "true", "true", "true"}}),
              "签章有效 · 证书可信 · 证书现已过期"},
             {"one of two seals untrusted",
              sealed({{"true", "true", "true", "false"}, {"true", "false", "true", "false"}}),
              "签章有效 · 证书不可信"},
             {"an older answer", sealed({{"true", "", "", ""}}), "签章有效"}}) {
        EXPECT_EQ(SealVerdictLine(c.record), c.line) << c.name;
    }
}
