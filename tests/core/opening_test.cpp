// Opening, switching and closing tabs, and the loaders of a new tab, against
// the real parse cache, aeslib.so and a loopback relay; the window is plain data.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>

#include "FakeWindow.h"
#include "LoopbackService.h"
#include "TestSupport.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "tabs/DocumentTabs.h"
#include "tabs/History.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"
#include "view/PageCommands.h"
#include "workers/Loaders.h"
#include "workers/MainThread.h"
#include "workers/Workers.h"

using namespace coretest;

namespace {

const std::string kSeal =
    "<SEAL><companyId>91110000</companyId><sealName>发票专用章</sealName>"
    "<creatorCertificate/><signerCertificate/></SEAL>";

// The main thread as a queue that the test drains when it chooses.
class QueuedMainThread : public MainThread {
  public:
    // Waits until the test thread has run the task.
    void Send(std::function<void()> task) override {
        std::promise<void> ran;
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back([&] {
                task();
                ran.set_value();
            });
        }
        ran.get_future().wait();
    }
    // Runs queued tasks until `workers` are idle and nothing is queued.
    void Drain(const Workers& workers) {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_lock);
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                }
            }
            if (task) {
                task();
                continue;
            }
            if (workers.Running() == 0) return;
            workers.WaitIdle(std::chrono::milliseconds(5));
        }
    }

  private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

class OpeningTest : public ::testing::Test {
  protected:
    OpeningTest() {
        m_app.m_AppPath = m_tmp.Folder();
        m_app.m_HttpLib = 0;
        m_app.m_RelayURL = m_service.RelayURL();
        m_app.m_ZoomIndex = 6;
        m_service.Answer(
            Operation::Pages,
            RelayAnswer(SvgPages({"<svg>p1</svg>", "<svg>p2</svg>", "<svg>p3</svg>"})));
        m_service.Answer(Operation::Seal, RelayAnswer(Base64Encode(kSeal)));
        m_service.Answer(Operation::PageImages, RelayAnswer(ImagePages({"I1", "I2", "I3"})));
    }

    std::string Document(const std::string& name, const std::string& content) {
        const std::string path = m_tmp.Folder() + name;
        WriteFile(path, "PK\x03\x04 " + content);
        return path;
    }
    // What the browser-created message does for the newest tab.
    void BrowserCreated() {
        m_loaders.BrowserCreated(m_registry.LastTabData(), m_app.m_ZoomIndex);
        m_main.Drain(m_workers);
    }
    __TabData Record(const std::string& path) {
        return *m_registry.Find(DocumentTabs::TabKeyOf(path));
    }

    TempFolder m_tmp;
    LoopbackService m_service;
    AppState m_app;
    CAESLib m_aes{kProgramDir};
    Transports m_transports{m_app};
    ServiceEnv m_env{m_app, m_aes, m_transports};
    PageRetrieval m_retrieval{m_env};
    TabRegistry m_registry;
    FakeWindow m_window;
    PageCommands m_view{m_registry, m_window};
    DocumentTabs m_tabs{m_app, m_registry, m_retrieval, m_window, m_view};
    RecentFiles m_history{m_tmp.Folder(), m_aes};
    QueuedMainThread m_main;
    Workers m_workers;
    Loaders m_loaders{m_registry, m_retrieval, m_history, m_view, m_main, m_workers};
};

TEST_F(OpeningTest, AFileOpensIntoATabAndItsLoadersFillIt) {
    const std::string path = Document("发票.ofd", "one");
    m_tabs.OpenFile(path);
    ASSERT_EQ(m_window.sheets.size(), 1u);
    EXPECT_EQ(m_window.sheets[0].caption, "发票.ofd");
    EXPECT_EQ(m_window.sheets[0].key, DocumentTabs::TabKeyOf(path));
    EXPECT_EQ(m_window.indicator, "1/3");
    EXPECT_EQ(m_window.zoom, 6);
    EXPECT_EQ(m_window.loads, 0);  // nothing is shown before the browser exists

    BrowserCreated();
    const __TabData r = Record(path);
    EXPECT_EQ(r.zoomIndex, 6);
    EXPECT_EQ(r.pngPages.size(), 3u);
    EXPECT_EQ(r.sealInfo.sealName, "发票专用章");
    EXPECT_NE(m_window.shown[r.chromiumWindow].find("p1"), std::string::npos);
    EXPECT_EQ(m_history.RecentFileList(), std::vector<std::string>{path});
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
}

TEST_F(OpeningTest, TheSameContentUnderAnotherNameActivatesTheOpenTab) {
    const std::string a = Document("a.ofd", "same"), b = Document("copy of a.ofd", "same");
    const std::string other = Document("other.ofd", "other");
    m_tabs.OpenFile(a);
    m_tabs.OpenFile(other);
    m_window.indicator = "?";
    m_tabs.OpenFile(b);
    EXPECT_EQ(m_window.sheets.size(), 2u);
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(a));
    EXPECT_EQ(m_window.indicator, "1/3");
    EXPECT_EQ(m_service.Calls(Operation::Pages), 2);
}

TEST_F(OpeningTest, FilesChosenTogetherLayOutOnlyTheLastUntilTheOthersAreActivated) {
    const std::vector<std::string> paths = {Document("1.ofd", "1"), Document("2.ofd", "2"),
                                            Document("3.ofd", "3")};
    m_tabs.OpenFiles(paths);
    ASSERT_EQ(m_window.sheets.size(), 3u);
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(paths[2]));
    EXPECT_EQ(Record(paths[0]).layoutPending, 1);
    EXPECT_EQ(Record(paths[1]).layoutPending, 1);
    EXPECT_EQ(Record(paths[2]).layoutPending, 0);
    BrowserCreated();  // the loaders go to the last file
    EXPECT_EQ(m_window.shown.size(), 1u);
    EXPECT_EQ(Record(paths[2]).zoomIndex, 6);

    m_window.ActivateSheet(DocumentTabs::TabKeyOf(paths[0]));
    m_tabs.pgreadChange();
    EXPECT_EQ(m_window.zoom, 0);  // laid out at "实际大小"
    EXPECT_EQ(Record(paths[0]).layoutPending, 0);
    EXPECT_NE(m_window.shown[Record(paths[0]).chromiumWindow].find("scale(1)rotate(0)"),
              std::string::npos);  // "实际大小" on the fake window's 96 dpi screen

    // Switching back shows the other tab's own zoom entry, without a new render.
    const int loads = m_window.loads;
    m_window.ActivateSheet(DocumentTabs::TabKeyOf(paths[2]));
    m_tabs.pgreadChange();
    EXPECT_EQ(m_window.zoom, 6);
    EXPECT_EQ(m_window.indicator, "1/3");
    EXPECT_EQ(m_window.loads, loads);
}

TEST_F(OpeningTest, AFailedOpeningSaysWhyAndCreatesNothing) {
    m_service.Answer(Operation::Pages, RelayAnswer("", "7", "文件已损坏"));
    const std::string bad = Document("坏.ofd", "bad");
    m_tabs.OpenFiles({bad});
    EXPECT_TRUE(m_window.sheets.empty());
    EXPECT_EQ(m_window.messages,
              std::vector<std::string>{"打开文件坏.ofd失败，ofd解析失败，文件已损坏"});
    EXPECT_TRUE(m_registry.Empty());
}

TEST_F(OpeningTest, ALoaderFinishingAfterItsTabClosedBringsNothingBack) {
    const std::string path = Document("a.ofd", "a");
    m_tabs.OpenFile(path);
    const __TabData last = m_registry.LastTabData();
    m_tabs.CloseTab(last.tabKey);
    m_window.RemoveSheet(last.tabKey);
    EXPECT_EQ(m_window.destroyed, std::vector<BrowserView*>{last.chromiumWindow});
    BrowserCreated();
    EXPECT_TRUE(m_registry.Empty());
    EXPECT_EQ(m_window.loads, 0);
    // The seal loader still records the opening.
    EXPECT_EQ(m_history.RecentFileList(), std::vector<std::string>{path});
}

TEST_F(OpeningTest, ThePageImageWaitEndsHoweverTheFillEnded) {
    m_service.Answer(Operation::PageImages, RelayAnswer("", "9", "失败"));
    const std::string path = Document("a.ofd", "a");
    m_tabs.OpenFile(path);
    bool done = false;
    m_loaders.FillPageImagesThen(DocumentTabs::TabKeyOf(path), [&] { done = true; });
    m_main.Drain(m_workers);
    EXPECT_TRUE(done);
    EXPECT_TRUE(Record(path).pngPages.empty());

    done = false;
    m_loaders.FillPageImagesThen("tNOSUCHTAB", [&] { done = true; });
    m_main.Drain(m_workers);
    EXPECT_TRUE(done);
}

TEST_F(OpeningTest, ClearingClosesEveryTab) {
    for (const char* n : {"1", "2", "3", "4", "5"}) m_tabs.OpenFile(Document(n, n));
    m_tabs.cleartab();
    EXPECT_TRUE(m_registry.Empty());
    EXPECT_EQ(m_window.destroyed.size(), 5u);
}

}  // namespace
