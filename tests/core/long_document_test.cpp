// A long document opened through the loaders against the real local OFD
// service (in this process, on a loopback port): the first pages at once, the
// rest in ranges in the background, the pages in the cache as they arrive,
// the page the user goes to fetched first, the tab closed mid-fetch. A
// loopback relay stands in where the real service cannot show the fault: a
// service that knows no page ranges, and ranges that fail.
#define SQLITE_HAS_CODEC 1
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "FakeWindow.h"
#include "LargeOfd.h"
#include "LogOrder.h"
#include "LoopbackService.h"
#include "QueuedMainThread.h"
#include "RunningServer.h"
#include "TestSupport.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "tabs/DocumentTabs.h"
#include "tabs/History.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"
#include "view/PageCommands.h"
#include "workers/Loaders.h"
#include "workers/Workers.h"

using namespace coretest;

namespace {

constexpr int kPages = 120;  // the first pages, one full background range and a short one

std::string RealServiceRelay() {
    static RunningServer service;
    return service.Base() + "transfer/";
}

class LongDocumentTest : public ::testing::Test {
  protected:
    LongDocumentTest() {
        m_app.m_AppPath = m_tmp.Folder();
        m_app.m_HttpLib = 0;
        m_app.m_RelayURL = RealServiceRelay();
        m_app.m_ZoomIndex = 6;
        m_window.showPage = [this](const std::string& key, int zoom) {
            m_view.SetTabZoom(key, zoom);
        };
        m_window.showFailure = [this](const std::string& key) { m_view.ShowPageFailure(key); };
        m_view.SetPageWanted(
            [this](const std::string& key, std::int32_t page) { m_loaders.WantPage(key, page); });
        m_loaders.SetPagesArrived(
            [this](const std::string& key, std::int32_t first, std::int32_t last) {
                m_tabs.PagesArrived(key, first, last);
            });
    }
    ~LongDocumentTest() override { m_main.Drain(m_workers); }

    std::string LongDocument(int pages) {
        const std::string path = m_tmp.Folder() + "报告" + std::to_string(pages) + ".ofd";
        WriteFile(path, ofdtest::MakeLongOfd(pages));
        return path;
    }
    // Opens `path` and runs the main thread's side until the tab has its
    // record: the opening's answer is in, the background fetch not yet done.
    std::string OpenFirstPages(const std::string& path) {
        m_tabs.OpenFile(path);
        const std::string key = DocumentTabs::TabKeyOf(path);
        while (!m_registry.Find(key) && m_main.RunOne(m_workers)) {
        }
        return key;
    }
    // What closing a tab does: the tabs close it, the window removes its sheet.
    void Close(const std::string& key) {
        m_tabs.CloseTab(key);
        m_window.RemoveSheet(key);
    }
    __TabData Record(const std::string& key) { return m_registry.Find(key).value(); }
    const std::string& Shown(const std::string& key) {
        return m_window.shown[Record(key).chromiumWindow];
    }
    // One column of the cache file, read as any SQLCipher client reads it.
    std::vector<std::string> Column(const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open((m_tmp.Folder() + "data3.dat").c_str(), &db);
        sqlite3_key(db, "wbnst806", 8);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        std::vector<std::string> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.emplace_back(t ? t : "");
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    std::size_t PageRows() { return Column("SELECT PAGENO FROM t_ofdpage").size(); }
    std::vector<std::string> Fetches() {
        std::vector<std::string> ranges;
        for (const std::string& line : m_tmp.LogLines())
            if (line.rfind("分页读取", 0) == 0) ranges.push_back(line);  // from the service
        return ranges;
    }

    TempFolder m_tmp;
    AppState m_app;
    CAESLib m_aes{kProgramDir};
    Transports m_transports{m_app};
    ServiceEnv m_env{m_app, m_aes, m_transports};
    PageRetrieval m_retrieval{m_env};
    TabRegistry m_registry;
    FakeWindow m_window;
    PageCommands m_view{m_registry, m_window};
    RecentFiles m_history{m_tmp.Folder(), m_aes};
    QueuedMainThread m_main;
    DocumentTabs m_tabs{
        m_app, m_registry, m_window,
        [this](const std::string& key, const std::string& path) { m_loaders.OpenTab(key, path); },
        m_window.Shown()};
    Loaders m_loaders{m_registry, m_retrieval, m_tabs, m_history, m_main, m_workers};
    // Last, so that it is destroyed first: its threads use everything above.
    Workers m_workers;
};

TEST_F(LongDocumentTest, TheFirstPagesShowThenTheRestArriveInRangesAndTheCacheHoldsThemWhole) {
    const std::string path = LongDocument(kPages);
    const std::string key = OpenFirstPages(path);
    __TabData first = Record(key);
    EXPECT_EQ(first.pageCount, kPages);
    EXPECT_EQ(first.svgPages.size(), static_cast<std::size_t>(kFirstPages));
    EXPECT_EQ(m_window.indicator, "1/120");
    EXPECT_NE(Shown(key).find("<svg"), std::string::npos);
    // The document's row is there, its page list still empty; the pages have rows.
    EXPECT_EQ(Column("SELECT length(SVGLIST) FROM t_ofdparse"), std::vector<std::string>{"0"});
    EXPECT_GE(PageRows(), static_cast<std::size_t>(kFirstPages));

    m_main.Drain(m_workers);
    const __TabData all = Record(key);
    EXPECT_EQ(all.svgPages.size(), static_cast<std::size_t>(kPages));
    EXPECT_EQ(all.svgPages->rbegin()->first, kPages);
    EXPECT_EQ(all.pageError, "");
    EXPECT_EQ(all.curPage, 1);
    EXPECT_EQ(Fetches(), (std::vector<std::string>{"分页读取9-108", "分页读取109-120"}));
    EXPECT_TRUE(InOrder(m_tmp.LogLines(), {"本地缓存查询失败，接口查", "分页缓存已合并"}));
    // Complete: the row holds every page as a document fetched whole.
    const std::vector<std::string> items = Column(
        "SELECT (length(SVGLIST)-length(replace(SVGLIST,'<svgItem>','')))/9 FROM t_ofdparse");
    EXPECT_EQ(items, std::vector<std::string>{"120"});
    EXPECT_EQ(PageRows(), static_cast<std::size_t>(kPages));

    // Opened again: the first pages from the cache at once, then the rest
    // from the cache too; the service is not asked.
    Close(key);
    OpenFirstPages(path);
    EXPECT_EQ(Record(key).svgPages.size(), static_cast<std::size_t>(kFirstPages));
    m_main.Drain(m_workers);
    EXPECT_EQ(*Record(key).svgPages, *all.svgPages);
    EXPECT_EQ(Fetches().size(), 2u);
    const std::vector<std::string> lines = m_tmp.LogLines();
    EXPECT_TRUE(InOrder(lines, {"分页缓存已合并", "cach分页查询成功8/120", "分页缓存读取9-108",
                                "分页缓存读取109-120"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "分页缓存已合并"), 1);
}

TEST_F(LongDocumentTest, ATabClosedMidFetchStopsAndOpenedAgainFetchesOnlyWhatIsMissing) {
    const std::string path = LongDocument(kPages);
    const std::string key = OpenFirstPages(path);
    Close(key);
    m_main.Drain(m_workers);
    EXPECT_TRUE(m_registry.Empty());
    // At most the range in flight when the tab closed was fetched, and kept.
    const std::vector<std::string> before = Fetches();
    EXPECT_LE(before.size(), 1u);
    const std::size_t stored = PageRows();
    EXPECT_TRUE(stored == kFirstPages || stored == 108) << stored;

    OpenFirstPages(path);
    EXPECT_EQ(Record(key).svgPages.size(), static_cast<std::size_t>(kFirstPages));
    EXPECT_EQ(m_window.indicator, "1/120");
    m_main.Drain(m_workers);
    EXPECT_EQ(Record(key).svgPages.size(), static_cast<std::size_t>(kPages));
    const std::vector<std::string> lines = m_tmp.LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "本地缓存查询失败，接口查"), 1);
    EXPECT_TRUE(InOrder(lines, {"cach分页查询成功8/120",
                                stored == kFirstPages ? "分页读取9-108" : "分页缓存读取9-108",
                                "分页读取109-120", "分页缓存已合并"}));
}

TEST_F(LongDocumentTest, ThePageTheUserGoesToWaitsVisiblyAndComesNext) {
    const std::string key = OpenFirstPages(LongDocument(kPages));
    ASSERT_TRUE(m_view.MovePage(PageMove::Last));
    EXPECT_EQ(m_window.indicator, "120/120");
    if (Record(key).svgPages->count(kPages) == 0) {
        EXPECT_NE(Shown(key).find("正在读取第120页"), std::string::npos);
    }
    m_main.Drain(m_workers);
    // The last page came in a short range of its own before the pages between.
    EXPECT_TRUE(InOrder(Fetches(), {"分页读取120-120", "分页读取109-119"}));
    EXPECT_EQ(Record(key).svgPages.size(), static_cast<std::size_t>(kPages));
    EXPECT_EQ(Shown(key).find("正在读取"), std::string::npos);
    EXPECT_NE(Shown(key).find("<svg"), std::string::npos);
}

class LoopbackLongDocumentTest : public LongDocumentTest {
  protected:
    LoopbackLongDocumentTest() { m_app.m_RelayURL = m_service.RelayURL(); }
    static std::vector<std::string> Svgs(int n) {
        std::vector<std::string> svgs;
        for (int i = 1; i <= n; ++i)
            svgs.push_back("<svg width=\"100\" height=\"100\">page " + std::to_string(i) +
                           "</svg>");
        return svgs;
    }
    std::string Document() {
        const std::string path = m_tmp.Folder() + "long.ofd";
        WriteFile(path, "PK\x03\x04 a long one");
        return path;
    }
    LoopbackService m_service;
};

TEST_F(LoopbackLongDocumentTest, AServiceThatKnowsNoRangesGivesEveryPageInOneAnswerAsBefore) {
    m_service.Answer(Operation::Pages, RelayAnswer(SvgPages(Svgs(12))));
    m_service.Answer(Operation::PageImages,
                     RelayAnswer(ImagePages(std::vector<std::string>(12, "I"))));
    const std::string key = OpenFirstPages(Document());
    m_loaders.BrowserCreated(key);
    m_main.Drain(m_workers);
    const __TabData r = Record(key);
    EXPECT_EQ(r.pageCount, 12);
    EXPECT_EQ(r.svgPages.size(), 12u);
    EXPECT_EQ(r.pngPages.size(), 12u);  // a short document's page images at opening, as before
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
    EXPECT_TRUE(Fetches().empty());
    EXPECT_EQ(PageRows(), 0u);
    EXPECT_EQ(Column("SELECT (length(SVGLIST)-length(replace(SVGLIST,'<svgItem>','')))/9 "
                     "FROM t_ofdparse"),
              std::vector<std::string>{"12"});
}

TEST_F(LoopbackLongDocumentTest, AFailedRangeSaysSoAndPagingThereAgainTriesAgain) {
    // The first answer holds pages 1-8 of 20; asked for more, the service
    // answers the same pages again: no page 9.
    std::string first = SvgPages(std::vector<std::string>(Svgs(8)));
    first.replace(0, std::string("<IMAGELIST>").size(),
                  "<IMAGELIST PAGECOUNT=\"20\" FIRSTPAGE=\"1\">");
    m_service.Answer(Operation::Pages, RelayAnswer(first));
    const std::string key = OpenFirstPages(Document());
    m_main.Drain(m_workers);
    EXPECT_EQ(Record(key).svgPages.size(), 8u);
    EXPECT_EQ(Record(key).pageError, "第9页读取失败：服务没有返回此页");
    EXPECT_NE(Shown(key).find("page 1"), std::string::npos);  // the page shown stays

    // The service fails outright: paging to a missing page asks, waits, then says why.
    m_service.Answer(Operation::Pages, RelayAnswer("", "9", "服务忙"));
    m_view.GoToTypedPage("15");
    EXPECT_EQ(Record(key).pageError, "");
    EXPECT_NE(Shown(key).find("正在读取第15页"), std::string::npos);
    m_main.Drain(m_workers);
    EXPECT_EQ(Record(key).pageError, "第15-20页读取失败：服务忙");
    EXPECT_NE(Shown(key).find("第15-20页读取失败：服务忙<br>再次翻到此页可重试"),
              std::string::npos);
    EXPECT_TRUE(m_window.messages.empty());

    // The service is back (and answers every page): paging there again gets them all.
    m_service.Answer(Operation::Pages, RelayAnswer(SvgPages(Svgs(20))));
    m_view.MovePage(PageMove::Next);
    m_main.Drain(m_workers);
    EXPECT_EQ(Record(key).svgPages.size(), 20u);
    EXPECT_EQ(Record(key).pageError, "");
    EXPECT_NE(Shown(key).find("page 16"), std::string::npos);
}

}  // namespace
