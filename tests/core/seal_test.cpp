/*
 * Tests FillTabDataYZ, which turns a base64 seal answer into the tab's seal record, and FillTabYZ,
 * which runs it for a registered tab. A cached text (sealCached set) is parsed without asking the
 * source; without one, the source is queried with the MD5 and the document's base64. Results are 0
 * on success and -1, -2 or -3 for failures. Parsing writes field by field, so a failure part-way
 * leaves the earlier fields written. The tests also cover multiple SEAL elements, stamp boxes,
 * unknown elements, and FillTabYZ storing back only the seal record.
 */
#include <gtest/gtest.h>

#include "FakeSource.h"
#include "TestSupport.h"
#include "support/Base64.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"

using namespace coretest;

namespace {

// Builds the ten certificate fields, with `tag` placed in the serial number, signature, subject
// and public key so that each certificate can be told apart. When `name` is empty, the fields come
// unwrapped, ready to be inserted into another element.
std::string Cert(const std::string& tag, const std::string& name = "") {
    std::string open = name.empty() ? "" : "<" + name + ">";
    std::string close = name.empty() ? "" : "</" + name + ">";
    return open + "<version>v3</version><serialNumber>" + tag +
           "-sn</serialNumber><sigAlgOID>1.2.156.10197.1.501</sigAlgOID>"
           "<sigAlgName>SM3withSM2</sigAlgName><signature>" +
           tag +
           "-sig</signature><issuer>CN=CA</issuer>"
           "<subject>CN=" +
           tag +
           "</subject><validStartDate>2020-01-01</validStartDate>"
           "<validEndDate>2030-01-01</validEndDate><publicKey>" +
           tag + "-pk</publicKey>" + close;
}

// Header fields in the same values as ExpectedHeader, so a successful parse of this text plus both
// certificates equals ExpectedFull().
const std::string kHeader =
    "<companyId>91110000</companyId><createTime>2020-05-01</createTime><signTime>2026-12-01</"
    "signTime>"
    "<signOid>1.2.156.10197.1.501</signOid><docVerified>true</docVerified><sealVersion>4</"
    "sealVersion>"
    "<sealId>S-1</sealId><sealType>发票专用章</sealType><sealName>某公司发票专用章</sealName>"
    "<validStartTime>2020-05-01</validStartTime><validEndTime>2030-05-01</validEndTime>";

std::string Seal(const std::string& inner) {
    return "<ofd><SEAL>" + inner + "</SEAL></ofd>";
}

// The eleventh, empty field is the root certificate, which only the stamps test fills in.
CREATORCERT ExpectedCert(const std::string& tag) {
    return {"v3",    tag + "-sn", "1.2.156.10197.1.501", "SM3withSM2", tag + "-sig",
            "CN=CA", "CN=" + tag, "2020-01-01",          "2030-01-01", tag + "-pk",
            ""};
}

// Owner certificates have the same first ten fields as a creator certificate and no root field.
__OWNERCERT ExpectedOwner(const std::string& tag) {
    CREATORCERT c = ExpectedCert(tag);
    return {c.version, c.serialNumber, c.sigAlgOID,      c.sigAlgName,   c.signature,
            c.issuer,  c.subject,      c.validStartDate, c.validEndDate, c.publicKey};
}

__SEAL_INFO ExpectedHeader() {
    __SEAL_INFO s;
    s.companyId = "91110000";
    s.createTime = "2020-05-01";
    s.signTime = "2026-12-01";
    s.signOid = "1.2.156.10197.1.501";
    s.docVerified = "true";
    s.sealVersion = "4";
    s.sealId = "S-1";
    s.sealType = "发票专用章";
    s.sealName = "某公司发票专用章";
    s.validStartTime = "2020-05-01";
    s.validEndTime = "2030-05-01";
    return s;
}

__SEAL_INFO ExpectedFull() {
    __SEAL_INFO s = ExpectedHeader();
    s.creatorCertificate = ExpectedCert("maker");
    s.signerCertificate = ExpectedCert("signer");
    return s;
}

class SealTest : public ::testing::Test {
  protected:
    // Parses `xml` as a cached seal text on a record whose seal record is `before`.
    int Parse(const std::string& xml, __SEAL_INFO& seal, std::string& error) {
        // sealCached = 1 makes FillTabDataYZ parse cachedSealText instead of asking the source.
        // The text is base64-encoded because that is the form a cached answer takes.
        __TabData record;
        record.sealCached = 1;
        record.cachedSealText = Base64Encode(xml);
        record.sealInfo = seal;
        int result = FillTabDataYZ(record, "MD5", error, m_source);
        // Copies back even on failure, so the callers can check what a partial parse wrote.
        seal = record.sealInfo;
        return result;
    }

    TempFolder m_tmp;
    FakeSource m_source;
};

TEST_F(SealTest, SealTextsParseToTheirResults) {
    const std::string body =
        kHeader + Cert("maker", "creatorCertificate") + Cert("signer", "signerCertificate");
    __SEAL_INFO withOwners = ExpectedFull();
    withOwners.ownerCertificateList = {
        {1, ExpectedOwner("o1")}, {2, ExpectedOwner("o2")}, {3, ExpectedOwner("o3")}};
    __SEAL_INFO partial = ExpectedHeader();
    __SEAL_INFO untouched;
    untouched.companyId = "before";
    __SEAL_INFO upperCase = untouched;
    upperCase.companyId = "";  // CompanyId is not companyId
    upperCase.creatorCertificate = ExpectedCert("maker");
    upperCase.signerCertificate = ExpectedCert("signer");
    __SEAL_INFO firstSeal = ExpectedFull();
    // A certificate value holding elements: the values read before it stay.
    std::string brokenMaker = Cert("maker", "creatorCertificate");
    // "CN=maker" is 8 characters. Replacing them with an element makes the subject value hold an
    // element, which stops the parse there while the fields listed in makerPart keep the values
    // already read.
    brokenMaker.replace(brokenMaker.find("CN=maker"), 8, "<b/>");
    __SEAL_INFO makerPart = ExpectedHeader();
    makerPart.creatorCertificate = ExpectedCert("maker");
    makerPart.creatorCertificate.subject = "";
    makerPart.creatorCertificate.validStartDate = "";
    makerPart.creatorCertificate.validEndDate = "";
    std::string brokenOwner = Cert("o2", "b");
    // "o2-pk" is 5 characters. This breaks the second owner certificate, so only the first owner
    // is kept.
    brokenOwner.replace(brokenOwner.find("o2-pk"), 5, "<b/>");
    __SEAL_INFO firstOwner = ExpectedFull();
    firstOwner.ownerCertificateList = {{1, ExpectedOwner("o1")}};

    struct Case {
        const char* name;
        std::string xml;
        int result;
        std::string error;  // exact, or a prefix when it ends in "！"
        __SEAL_INFO seal;   // afterwards, starting from `untouched`
        bool logged = false;
    };
    // A missing signer certificate fails with -2 and its own message before any header field is
    // written. A missing creator certificate fails with -1 after the header, with no error text,
    // only a log line. An element inside a field value also gives -1 and is logged. Element names
    // are matched case-sensitively, so "CompanyId" is passed over.
    const Case cases[] = {
        {"full seal, no owner list", Seal(body), 0, "", ExpectedFull()},
        {"owners of any names, in order",
         Seal(body + "<ownerCertificateList>" + Cert("o1", "a") + Cert("o2", "b") +
              Cert("o3", "ownerCertificate") + "</ownerCertificateList>"),
         0, "", withOwners},
        {"missing fields are empty", Seal("<signerCertificate/><creatorCertificate/>"), 0, "",
         __SEAL_INFO{}},
        {"names are case-sensitive",
         Seal("<CompanyId>x</CompanyId>" + Cert("maker", "creatorCertificate") +
              Cert("signer", "signerCertificate")),
         0, "", upperCase},
        {"only the first SEAL",
         Seal(body).substr(0, Seal(body).size() - 6) +
             "<SEAL><companyId>2</companyId></SEAL></ofd>",
         0, "", firstSeal},
        {"not XML", "this is not xml", -1, "xml数据格式解析错误！", untouched},
        {"document element is not ofd", "<OFD><SEAL>" + body + "</SEAL></OFD>", -3,
         "印章数据为空验章失败！", untouched},
        {"ofd without SEAL", "<ofd><seal>" + body + "</seal></ofd>", -3, "印章数据为空验章失败！",
         untouched},
        {"no signer certificate", Seal(kHeader + Cert("maker", "creatorCertificate")), -2,
         "印章证书数据为空验章失败！", untouched},
        {"no creator certificate: the header stays",
         Seal(kHeader + Cert("signer", "signerCertificate")), -1, "", partial, true},
        {"a field holding elements",
         Seal("<companyId><b>x</b></companyId>" + Cert("m", "creatorCertificate") +
              Cert("s", "signerCertificate")),
         -1, "", untouched, true},
        {"a certificate value holding elements",
         Seal(kHeader + brokenMaker + Cert("signer", "signerCertificate")), -1, "", makerPart,
         true},
        {"an owner certificate holding elements",
         Seal(body + "<ownerCertificateList>" + Cert("o1", "a") + brokenOwner +
              "</ownerCertificateList>"),
         -1, "", firstOwner, true},
    };
    // Every case starts from the same `untouched` record, so a field left at "before" shows that
    // the parse never reached it.
    for (const Case& c : cases) {
        __SEAL_INFO seal = untouched;
        std::string error = "stale";  // a cached seal text leaves no error behind
        EXPECT_EQ(Parse(c.xml, seal, error), c.result) << c.name;
        // rfind(c.error, 0) == 0 is a prefix test. Only errors ending in "错误！" are matched by
        // prefix; others, including "验章失败！", must match exactly.
        if (!c.error.empty() && c.error.ends_with("错误！"))
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        else
            EXPECT_EQ(error, c.error) << c.name;
        // Parsing writes over the seal record field by field: what it did not
        // reach keeps its value.
        EXPECT_EQ(seal, c.seal) << c.name;
        // A case counts as logged only when the last log line is the exception line for
        // FillTabDataYZ.
        bool logged = !m_tmp.LogLines().empty() && m_tmp.LogLines().back() == "异常：FillTabDataYZ";
        EXPECT_EQ(logged, c.logged) << c.name;
        // Clears the log folder so that the next case's logged check sees only its own lines.
        fs::remove_all(m_tmp.LogFolder());
    }
    // Every case used a cached text, so the source was never asked.
    EXPECT_EQ(m_source.calls, 0);
}

// Every SEAL in the answer is kept in `seals` in document order, and elements between them, such
// as <other/>, are passed over. sealInfo is the first seal, including its failure reason.
TEST_F(SealTest, EverySealIsKeptWithTheReasonOfAFailedCheck) {
    const std::string certs =
        Cert("maker", "creatorCertificate") + Cert("signer", "signerCertificate");
    const std::string failed =
        "<docVerified>false</docVerified><verifyMessage>第1页内容“/Doc_0/"
        "Pages/Page_0/Content.xml”与签名不符</verifyMessage>";
    __TabData record;
    record.sealCached = 1;
    record.cachedSealText = Base64Encode("<ofd><SEAL><companyId>A</companyId>" + failed + certs +
                                         "</SEAL><other/><SEAL><companyId>B</companyId>" + failed +
                                         "<sealName>第二枚</sealName>" + certs +
                                         "</SEAL><SEAL><companyId>C</companyId></SEAL></ofd>");
    std::string error;
    ASSERT_EQ(FillTabDataYZ(record, "MD5", error, m_source), 0);
    EXPECT_EQ(record.sealInfo.companyId, "A");
    EXPECT_EQ(record.sealInfo.verifyMessage,
              "第1页内容“/Doc_0/Pages/Page_0/Content.xml”与签名不符");
    ASSERT_EQ(record.seals.size(), 3u);
    EXPECT_EQ(record.seals[0], record.sealInfo);
    EXPECT_EQ(record.seals[1].sealName, "第二枚");
    EXPECT_EQ(record.seals[1].signerCertificate, ExpectedCert("signer"));
    // A further seal without its certificates is kept as far as it goes.
    EXPECT_EQ(record.seals[2].companyId, "");

    // An answer without the element (an older cache row) parses as before.
    record.cachedSealText = Base64Encode(Seal(kHeader + certs));
    // `seals` is cleared first, so the check below shows that the parse rebuilt the list with
    // exactly one entry.
    record.seals.clear();
    ASSERT_EQ(FillTabDataYZ(record, "MD5", error, m_source), 0);
    EXPECT_EQ(record.sealInfo, ExpectedFull());
    EXPECT_EQ(record.seals, std::vector<__SEAL_INFO>{ExpectedFull()});
}

// The answer's later parts: where the stamps are, the top of each chain, and
// elements a reader does not know yet, which it passes over. A stamp that
// cannot be read is left out.
TEST_F(SealTest, StampsAndChainTopsAreReadAndUnknownPartsPassedOver) {
    // The root certificate is read from inside the creator certificate and is kept as given,
    // without decoding.
    std::string maker = Cert("maker", "creatorCertificate");
    maker.insert(maker.find("</creatorCertificate>"), "<rootCertificate>QUJD</rootCertificate>");
    // A stamp is kept only when its page is a number and its box has four numbers, with a non-zero
    // width and no NaN. The page "x", the three-number box, the zero width and the "nan" are all
    // dropped, and <other/> is passed over. The two kept stamps become {page, x, y, w, h}, for
    // example {2, 10, 20.5, 40, 40}.
    const std::string stamps =
        "<stamps><stamp><page>2</page><box>10 20.5 40 40</box></stamp>"
        "<stamp><page>x</page><box>1 1 1 1</box></stamp>"
        "<stamp><page>1</page><box>1 2 3</box></stamp>"
        "<stamp><page>1</page><box>1 2 0 4</box></stamp>"
        "<stamp><page>1</page><box>1 2 nan 4</box></stamp><other/>"
        "<stamp><page>1</page><box>150 20 20 40</box></stamp></stamps>";
    __SEAL_INFO seal;
    std::string error;
    // <laterPart> sits before the certificates, yet the parse still finds them after it.
    ASSERT_EQ(Parse(Seal(kHeader + stamps + "<laterPart><x/></laterPart>" + maker +
                         Cert("signer", "signerCertificate")),
                    seal, error),
              0);
    __SEAL_INFO expected = ExpectedFull();
    expected.creatorCertificate.rootCertificate = "QUJD";
    expected.stamps = {{2, 10, 20.5, 40, 40}, {1, 150, 20, 20, 40}};
    EXPECT_EQ(seal, expected);
}

TEST_F(SealTest, WithoutCachedTextTheSourceIsAskedAndItsErrorComesFirst) {
    __TabData record;
    record.ofdBase64 = "UEsDBA==";
    m_source.answer = "";
    m_source.error = "ofd解析YZ失败，timeout";
    std::string error;
    // With no cached text, the source's error comes back unchanged with -1, and the seal record
    // stays empty.
    EXPECT_EQ(FillTabDataYZ(record, "MD5", error, m_source), -1);
    EXPECT_EQ(error, "ofd解析YZ失败，timeout");
    // The source is asked with the MD5 passed in and with the tab's ofdBase64.
    EXPECT_EQ(m_source.askedMd5, "MD5");
    EXPECT_EQ(m_source.askedBase64, "UEsDBA==");
    EXPECT_EQ(record.sealInfo, __SEAL_INFO{});

    m_source.answer = Base64Encode(
        Seal(kHeader + Cert("maker", "creatorCertificate") + Cert("signer", "signerCertificate")));
    m_source.error = "";
    EXPECT_EQ(FillTabDataYZ(record, "MD5", error, m_source), 0);
    // A successful query leaves the error string empty.
    EXPECT_EQ(error, "");
    EXPECT_EQ(record.sealInfo, ExpectedFull());
}

// FillTabYZ works on a copy of the tab and stores back only the seal record. ZoomingSource changes
// the zoom through the registry while the query runs, and that change must survive.
TEST_F(SealTest, TheTabRefreshStoresOnlyTheSealRecord) {
    TabRegistry registry;
    __TabData record;
    record.tabKey = "tA";
    record.ofdMd5 = "A";
    registry.Insert(record);

    struct ZoomingSource : FakeSource {
        TabRegistry* registry = nullptr;
        std::string QueryYZData(const std::string& m, const std::string& b,
                                std::string& e) override {
            __TabData view = *registry->Find("tA");  // a zoom change while the loader works
            view.zoomIndex = 9;
            view.scale = 2.0f;
            registry->StoreBack("tA", view, TabOwner::View);
            return FakeSource::QueryYZData(m, b, e);
        }
    } source;
    source.registry = &registry;
    // An empty signer certificate after the header makes the parse fail with -1, but the header
    // fields have already been written.
    source.answer = Base64Encode(Seal(kHeader + "<signerCertificate/>"));  // fails after the header

    std::string error;
    EXPECT_EQ(FillTabYZ(registry, source, "tA", "A", error), -1);
    __TabData now = *registry.Find("tA");
    EXPECT_EQ(now.sealInfo, ExpectedHeader());  // stored back whatever the result
    EXPECT_EQ(now.zoomIndex, 9);
    EXPECT_EQ(now.scale, 2.0f);

    registry.Remove("tA");
    // Once the tab is gone, the refresh fails with -1 and does not insert the tab again.
    EXPECT_EQ(FillTabYZ(registry, source, "tA", "A", error), -1);
    EXPECT_TRUE(registry.Empty());
}

}  // namespace
