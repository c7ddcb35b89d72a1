// Page-data retrieval against the real parse cache, the real aeslib.so and the
// real service client talking to a loopback relay.
#define SQLITE_HAS_CODEC 1
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "LogOrder.h"
#include "LoopbackService.h"
#include "TestSupport.h"
#include "cache/Brlocaldata.h"
#include "invoice/InvoiceData.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Md5.h"
#include "support/TrustFolders.h"
#include "tabs/PageImages.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"

using namespace coretest;

namespace {

const std::string kSeal =
    "<SEAL><companyId>91110000</companyId><docVerified>true</docVerified>"
    "<sealName>发票专用章</sealName><creatorCertificate><subject>CN=maker</subject>"
    "</creatorCertificate><signerCertificate><subject>CN=signer</subject></signerCertificate>"
    "</SEAL>";

class RetrievalTest : public ::testing::Test {
  protected:
    RetrievalTest() {
        m_app.m_AppPath = m_tmp.Folder();
        m_app.m_HttpLib = 0;
        m_app.m_RelayURL = m_service.RelayURL();
        m_service.Answer(Operation::Pages,
                         RelayAnswer(SvgPages({"<svg>1 ￥9.00</svg>", "<svg>2</svg>"})));
        m_service.Answer(Operation::Seal, RelayAnswer(Base64Encode(kSeal)));
        m_service.Answer(Operation::PageImages, RelayAnswer(ImagePages({"IMG1", "IMG2"})));
    }

    // A document file; its bytes differ with `n`.
    std::string Document(int n) {
        std::string path = m_tmp.Folder() + "发票 " + std::to_string(n) + ".ofd";
        WriteFile(path, "PK\x03\x04 invoice " + std::to_string(n));
        return path;
    }
    static std::string Md5Of(const std::string& path) { return Md5Hex(ReadFileBase64(path)); }

    // Every row of the cache: OFDMD5|FILEFULLNAME|SVGLIST
    // empty?|YZDATA|PNGLIST|JXTYPE|YZTYPE|len(JXRQ)
    std::vector<std::string> Rows() {
        sqlite3* db = nullptr;
        sqlite3_open((m_tmp.Folder() + "data3.dat").c_str(), &db);
        sqlite3_key(db, "wbnst806", 8);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT OFDMD5||'|'||FILEFULLNAME||'|'||(SVGLIST='')||'|'||YZDATA||'|'||"
                           "PNGLIST||'|'||JXTYPE||'|'||YZTYPE||'|'||length(JXRQ) FROM t_ofdparse "
                           "ORDER BY XH",
                           -1, &s, nullptr);
        std::vector<std::string> rows;
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    }

    TempFolder m_tmp;
    // The user's trust folder inside the test's folder, set before the
    // loopback service's thread starts.
    struct ConfigHome {
        explicit ConfigHome(const TempFolder& tmp) {
            if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
            setenv("XDG_CONFIG_HOME", (tmp.Path() / "config").c_str(), 1);
        }
        ~ConfigHome() {
            if (m_old)
                setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
            else
                unsetenv("XDG_CONFIG_HOME");
        }
        std::optional<std::string> m_old;
    } m_config{m_tmp};
    LoopbackService m_service;
    AppState m_app;
    CAESLib m_aes{kProgramDir};
    Transports m_transports{m_app,
                            HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::seconds(5)}};
    ServiceEnv m_env{m_app, m_aes, m_transports};
    PageRetrieval m_retrieval{m_env};
};

TEST_F(RetrievalTest, TheFirstOpenAsksTheServiceOnceAndTheSecondOnlyTheCache) {
    ASSERT_TRUE(m_aes.Loaded());
    const std::string path = Document(1);
    __TabData first;
    std::string error;
    ASSERT_EQ(m_retrieval.FillTabDataEx(first, path, error), 0) << error;
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
    EXPECT_EQ(m_service.Documents(Operation::Pages)[0], ReadFileBase64(path));
    EXPECT_EQ(first.ofdBase64, ReadFileBase64(path));
    EXPECT_EQ(first.ofdMd5, Md5Of(path));
    EXPECT_EQ(first.fileFullName, path);
    EXPECT_EQ(first.svgPages, (PageList{{1, MakePageDocument("<svg>1 &yen9.00</svg>")},
                                        {2, MakePageDocument("<svg>2</svg>")}}));
    EXPECT_EQ(first.pageCount, 2);
    EXPECT_EQ(first.curPage, 1);
    EXPECT_EQ(first.sealCached, 0);
    EXPECT_EQ(first.pngCached, 0);
    EXPECT_EQ(Rows(), std::vector<std::string>{Md5Of(path) + "|" + path + "|0|||1|1|14"});
    EXPECT_TRUE(InOrder(m_tmp.LogLines(), {"本地缓存查询失败，接口查", "SaveLocalOFD ret 0"}));

    __TabData second;
    ASSERT_EQ(m_retrieval.FillTabDataEx(second, path, error), 0);
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
    EXPECT_EQ(second.svgPages, first.svgPages);
    EXPECT_EQ(m_tmp.LogLines().back(), "cach查询成功");
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(RetrievalTest, ACachedRowWithoutPagesIsAMissAndItsDataCarriesOver) {
    const std::string path = Document(1);
    __OFDPARSE row;
    row.OFDMD5 = Md5Of(path);
    row.YZDATA = "U0VBTA==";
    // A seal answer kept under the trust anchors of now.
    ASSERT_EQ(BrLocalData(m_app).KeepSealAnswersFor(TrustFoldersStamp(TrustFolders())), 0);
    ASSERT_EQ(BrLocalData(m_app).SaveLocalOFD(row), 0);

    __TabData record;
    std::string error;
    ASSERT_EQ(m_retrieval.FillTabDataEx(record, path, error), 0) << error;
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
    EXPECT_EQ(record.sealCached, 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{Md5Of(path) + "||1|U0VBTA==||0|0|0",
                                                Md5Of(path) + "|" + path + "|0|U0VBTA==||1|1|14"}));
}

TEST_F(RetrievalTest, CachedSealTextAndPageImagesComeBackInTheRecord) {
    const std::string path = Document(1);
    __TabData opened;
    std::string error;
    ASSERT_EQ(m_retrieval.FillTabDataEx(opened, path, error), 0);
    // The loaders fetch the seal and the page images once, into the cache.
    TabRegistry registry;
    opened.tabKey = "t" + opened.ofdMd5;
    registry.Insert(opened);
    EXPECT_EQ(FillTabYZ(registry, m_retrieval, opened.tabKey, opened.ofdMd5, error), 0) << error;
    EXPECT_EQ(FillTabPNG(registry, m_retrieval, opened.tabKey, error), 0) << error;
    __TabData filled = *registry.Find(opened.tabKey);
    EXPECT_EQ(filled.sealInfo.companyId, "91110000");
    EXPECT_EQ(filled.sealInfo.sealName, "发票专用章");
    EXPECT_EQ(filled.sealInfo.signerCertificate.subject, "CN=signer");
    EXPECT_EQ(filled.pngPages, (PageList{{1, "IMG1"}, {2, "IMG2"}}));
    EXPECT_TRUE(
        InOrder(m_tmp.LogLines(), {"cachYZ查询失败，开始接口查询...", "更新本地印章缓存成功",
                                   "本地缓存png查询失败，开始接口查询...", "更新本地png缓存成功"}));

    // Opened again: everything is in the record, and neither loader asks anyone.
    __TabData again;
    ASSERT_EQ(m_retrieval.FillTabDataEx(again, path, error), 0);
    EXPECT_TRUE(InOrder(m_tmp.LogLines(), {"cach查询成功", "cach查询成功,同时印章不为空",
                                           "cach查询成功,同时png不为空"}));
    EXPECT_EQ(again.sealCached, 1);
    EXPECT_EQ(again.cachedSealText, Base64Encode("<ofd>" + kSeal + "</ofd>"));
    EXPECT_EQ(again.pngCached, 1);
    EXPECT_EQ(again.cachedPngList,
              "<ofd><png><pngItem>IMG1</pngItem><pngItem>IMG2</pngItem></png></ofd>");
    std::size_t logged = m_tmp.LogLines().size();
    EXPECT_EQ(FillTabDataYZ(again, again.ofdMd5, error, m_retrieval), 0);
    EXPECT_EQ(FillTabDataPNG(again, again.ofdMd5, error, m_retrieval), 0);
    EXPECT_EQ(m_tmp.LogLines().size(), logged);  // no cache lookup was logged
    EXPECT_EQ(again.sealInfo, filled.sealInfo);
    EXPECT_EQ(again.pngPages, filled.pngPages);
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
    EXPECT_EQ(m_service.Calls(Operation::Seal), 1);
    EXPECT_EQ(m_service.Calls(Operation::PageImages), 1);
}

// A seal answer holds for the trust anchors it was checked against: once a
// certificate is trusted (or no longer), the kept answer is neither taken by
// the opening nor given by a lookup, and the service is asked again.
TEST_F(RetrievalTest, AKeptSealAnswerHoldsOnlyUnderTheAnchorsItWasCheckedAgainst) {
    const std::string path = Document(1);
    std::string error;
    __TabData opened;
    ASSERT_EQ(m_retrieval.FillTabDataEx(opened, path, error), 0) << error;
    EXPECT_NE(m_retrieval.QueryYZData(opened.ofdMd5, opened.ofdBase64, error), "");
    __TabData again;
    ASSERT_EQ(m_retrieval.FillTabDataEx(again, path, error), 0);
    EXPECT_EQ(again.sealCached, 1);
    EXPECT_EQ(m_service.Calls(Operation::Seal), 1);

    fs::create_directories(UserTrustFolder());
    WriteFile(fs::path(UserTrustFolder()) / "root.pem", "a certificate");
    __TabData afterTrust;
    ASSERT_EQ(m_retrieval.FillTabDataEx(afterTrust, path, error), 0);
    EXPECT_EQ(afterTrust.sealCached, 0);
    EXPECT_TRUE(InOrder(m_tmp.LogLines(), {"可信根证书已变更，缓存的验章结果作废"}));
    EXPECT_NE(m_retrieval.QueryYZData(opened.ofdMd5, opened.ofdBase64, error), "");
    EXPECT_EQ(m_service.Calls(Operation::Seal), 2);
    EXPECT_NE(m_retrieval.QueryYZData(opened.ofdMd5, opened.ofdBase64, error), "");
    EXPECT_EQ(m_service.Calls(Operation::Seal), 2);  // kept again, under the new anchors

    fs::remove(fs::path(UserTrustFolder()) / "root.pem");
    EXPECT_NE(m_retrieval.QueryYZData(opened.ofdMd5, opened.ofdBase64, error), "");
    EXPECT_EQ(m_service.Calls(Operation::Seal), 3);
}

TEST_F(RetrievalTest, ServiceFailuresBecomeTheOperationsErrorTexts) {
    m_service.Answer(Operation::Pages, RelayAnswer("", "7", "文件损坏"));
    m_service.Answer(Operation::Seal, RelayAnswer("", "7", "无签章"));
    m_service.Answer(Operation::PageImages, RelayAnswer("", "7", "超时"));
    const std::string path = Document(1);
    __TabData record;
    std::string error;
    EXPECT_EQ(m_retrieval.FillTabDataEx(record, path, error), -1);
    EXPECT_EQ(error, "ofd解析失败，文件损坏");
    EXPECT_TRUE(Rows().empty());

    error.clear();
    EXPECT_EQ(m_retrieval.QueryYZData(Md5Of(path), ReadFileBase64(path), error), "");
    EXPECT_EQ(error, "ofd解析YZ失败，无签章");
    error.clear();
    EXPECT_EQ(m_retrieval.QueryPngList(Md5Of(path), ReadFileBase64(path), error), "");
    EXPECT_EQ(error, "ofd解析PNG失败，超时");
    EXPECT_TRUE(
        InOrder(m_tmp.LogLines(), {"本地缓存查询失败，接口查", "cachYZ查询失败，开始接口查询...",
                                   "本地缓存png查询失败，开始接口查询..."}));
}

TEST_F(RetrievalTest, WithoutARowTheAnswersAreUsedAllTheSame) {
    const std::string path = Document(1);
    std::string error;
    std::string seal = m_retrieval.QueryYZData(Md5Of(path), ReadFileBase64(path), error);
    EXPECT_EQ(Base64Decode(seal), "<ofd>" + kSeal + "</ofd>");
    EXPECT_EQ(m_tmp.LogLines().back(), "更新本地印章缓存成功");
}

TEST_F(RetrievalTest, AnEmptyPageImageListIsAskedForAgainUntilTheServiceSendsOne) {
    const std::string path = Document(1);
    std::string error;
    m_service.Answer(Operation::PageImages, RelayAnswer("<IMAGELIST/>"));
    __TabData opened;
    ASSERT_EQ(m_retrieval.FillTabDataEx(opened, path, error), 0);
    EXPECT_EQ(m_retrieval.QueryPngList(Md5Of(path), ReadFileBase64(path), error), "");
    EXPECT_EQ(Rows().at(0), Md5Of(path) + "|" + path + "|0||(null)|1|1|14");

    // The cached "(null)" is neither handed to the record nor taken for a hit.
    __TabData reopened;
    ASSERT_EQ(m_retrieval.FillTabDataEx(reopened, path, error), 0);
    EXPECT_EQ(reopened.pngCached, 0);
    m_service.Answer(Operation::PageImages, RelayAnswer(ImagePages({"IMG1"})));
    const std::string images = "<ofd><png><pngItem>IMG1</pngItem></png></ofd>";
    EXPECT_EQ(m_retrieval.QueryPngList(Md5Of(path), ReadFileBase64(path), error), images);
    EXPECT_EQ(m_service.Calls(Operation::PageImages), 2);
    EXPECT_EQ(Rows().at(0), Md5Of(path) + "|" + path + "|0||" + images + "|1|1|14");
    EXPECT_EQ(m_retrieval.QueryPngList(Md5Of(path), ReadFileBase64(path), error), images);
    EXPECT_EQ(m_service.Calls(Operation::PageImages), 2);
    EXPECT_EQ(m_tmp.LogLines().back(), "本地缓存png查询成功");
}

TEST_F(RetrievalTest, InvoiceDataIsAskedForOnceAndKeptEvenWhenItIsNoInvoice) {
    const std::string path = Document(1);
    __TabData opened;
    std::string error;
    ASSERT_EQ(m_retrieval.FillTabDataEx(opened, path, error), 0);
    m_service.Answer(Operation::Invoice, RelayAnswer("", "1007", "不是发票文件"));
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(m_retrieval.QueryInvoiceData(Md5Of(path), ReadFileBase64(path), error),
                  kNotInvoiceText);
    EXPECT_EQ(m_service.Calls(Operation::Invoice), 1);

    const std::string other = Document(2);
    ASSERT_EQ(m_retrieval.FillTabDataEx(opened, other, error), 0);
    m_service.Answer(Operation::Invoice,
                     RelayAnswer(Base64Encode("<INVOICE><invoiceNo>1</invoiceNo></INVOICE>")));
    EXPECT_EQ(
        Base64Decode(m_retrieval.QueryInvoiceData(Md5Of(other), ReadFileBase64(other), error)),
        "<INVOICE><invoiceNo>1</invoiceNo></INVOICE>");
    m_service.Answer(Operation::Invoice, RelayAnswer("", "7", "服务忙"));
    EXPECT_NE(m_retrieval.QueryInvoiceData(Md5Of(other), ReadFileBase64(other), error), "");
    EXPECT_EQ(m_service.Calls(Operation::Invoice), 2);  // the second came from the cache
    const std::string third = Document(3);
    EXPECT_EQ(m_retrieval.QueryInvoiceData(Md5Of(third), ReadFileBase64(third), error), "");
    EXPECT_EQ(error, "ofd解析发票数据失败，服务忙");
}

TEST_F(RetrievalTest, AnUpdateThatFailsIsLoggedAsAFailure) {
    const std::string path = Document(1);
    __TabData opened;
    std::string error;
    ASSERT_EQ(m_retrieval.FillTabDataEx(opened, path, error), 0);
    sqlite3* db = nullptr;
    sqlite3_open((m_tmp.Folder() + "data3.dat").c_str(), &db);
    sqlite3_key(db, "wbnst806", 8);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE UPDATE ON t_ofdparse BEGIN SELECT "
                           "RAISE(ABORT, 'read-only'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // The answers still reach the caller; the log says the cache did not take them.
    EXPECT_NE(m_retrieval.QueryYZData(Md5Of(path), ReadFileBase64(path), error), "");
    EXPECT_NE(m_retrieval.QueryPngList(Md5Of(path), ReadFileBase64(path), error), "");
    const auto log = m_tmp.LogLines();
    EXPECT_TRUE(InOrder(log, {"更新本地印章缓存失败-1", "更新本地png缓存失败-1"}));
    for (const auto& line : log) EXPECT_EQ(line.find("缓存成功"), std::string::npos) << line;
}

TEST_F(RetrievalTest, AWrongKeyMakesEveryLookupAMiss) {
    const std::string path = Document(1);
    __TabData record;
    std::string error;
    ASSERT_EQ(m_retrieval.FillTabDataEx(record, path, error), 0);
    m_app.m_DBKey = "another key";
    ASSERT_EQ(m_retrieval.FillTabDataEx(record, path, error), 0);
    EXPECT_EQ(m_service.Calls(Operation::Pages), 2);
    EXPECT_TRUE(InOrder(m_tmp.LogLines(), {"本地缓存查询失败，接口查", "SaveLocalOFD ret 0",
                                           "本地缓存查询失败，接口查", "SaveLocalOFD ret -1"}));
}

TEST_F(RetrievalTest, ConcurrentOpensAndLoadersAllSucceed) {
    constexpr int kThreads = 4, kDocs = 3;
    std::vector<std::string> paths;
    for (int i = 0; i < kThreads * kDocs; ++i) paths.push_back(Document(i));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            PageRetrieval retrieval(m_env);
            for (int i = 0; i < kDocs; ++i) {
                const std::string& path = paths[t * kDocs + i];
                __TabData record;
                std::string error;
                if (retrieval.FillTabDataEx(record, path, error) != 0 || record.pageCount != 2)
                    ++failures;
                if (FillTabDataYZ(record, record.ofdMd5, error, retrieval) != 0) ++failures;
                if (FillTabDataPNG(record, record.ofdMd5, error, retrieval) != 0) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), paths.size());
    for (const auto& row : rows)
        EXPECT_NE(row.find("|0|PG9mZD48U0VBTD4"), std::string::npos) << row;
    EXPECT_EQ(m_service.Calls(Operation::Pages), kThreads * kDocs);
}

}  // namespace
