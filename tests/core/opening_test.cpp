// Opening, switching and closing tabs, and the loaders of a new tab, against
// the real parse cache, aeslib.so and a loopback relay; the window is plain data
// and the main thread a queue the test drains.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "FakeWindow.h"
#include "LoopbackService.h"
#include "QueuedMainThread.h"
#include "TestSupport.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Md5.h"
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
        // What the window does when asked to show a tab's page.
        m_window.showPage = [this](const std::string& key, int zoom) {
            m_view.SetTabZoom(key, zoom);
        };
    }

    std::string Document(const std::string& name, const std::string& content) {
        const std::string path = m_tmp.Folder() + name;
        WriteFile(path, "PK\x03\x04 " + content);
        return path;
    }
    // The opening's work on the worker and its reports on the main thread.
    void Finish() { m_main.Drain(m_workers); }
    // What the browser-created message does for a tab.
    void BrowserCreated(const std::string& key) {
        m_loaders.BrowserCreated(key);
        m_main.Drain(m_workers);
    }
    __TabData Record(const std::string& path) {
        return *m_registry.Find(DocumentTabs::TabKeyOf(path));
    }
    const std::string& ShownIn(const std::string& path) {
        return m_window.shown[Record(path).chromiumWindow];
    }
    // How often the service was asked for `op` of the file at `path`.
    int Asked(Operation op, const std::string& path) {
        const std::vector<std::string> documents = m_service.Documents(op);
        return static_cast<int>(
            std::count(documents.begin(), documents.end(), ReadFileBase64(path)));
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
    RecentFiles m_history{m_tmp.Folder(), m_aes};
    QueuedMainThread m_main;
    Workers m_workers;
    DocumentTabs m_tabs{
        m_app, m_registry, m_window,
        [this](const std::string& key, const std::string& path) { m_loaders.OpenTab(key, path); },
        m_window.Shown()};
    Loaders m_loaders{m_registry, m_retrieval, m_tabs, m_history, m_main, m_workers};
};

TEST_F(OpeningTest, AFileOpensIntoATabAndItsLoadersFillIt) {
    const std::string path = Document("发票.ofd", "one");
    m_tabs.OpenFile(path);
    // The tab is there at once, still opening: no view, no record.
    ASSERT_EQ(m_window.sheets.size(), 1u);
    EXPECT_EQ(m_window.sheets[0].caption, "发票.ofd");
    EXPECT_EQ(m_window.sheets[0].view, nullptr);
    EXPECT_TRUE(m_tabs.IsOpening(m_window.active));
    EXPECT_TRUE(m_registry.Empty());

    Finish();
    const std::string key = DocumentTabs::TabKeyOf(path);
    EXPECT_EQ(m_window.sheets[0].key, key);
    EXPECT_EQ(m_window.active, key);
    EXPECT_EQ(m_window.indicator, "1/3");
    EXPECT_EQ(m_window.zoom, 6);
    // The first page is shown at the default zoom before any loader runs.
    EXPECT_EQ(m_window.pagesAsked, (std::vector<std::pair<std::string, int>>{{key, 6}}));
    EXPECT_EQ(Record(path).zoomIndex, 6);
    EXPECT_NE(ShownIn(path).find("p1"), std::string::npos);
    EXPECT_EQ(m_service.Calls(Operation::PageImages), 0);

    BrowserCreated(key);
    const __TabData r = Record(path);
    EXPECT_EQ(r.pngPages.size(), 3u);
    EXPECT_EQ(r.sealInfo.sealName, "发票专用章");
    EXPECT_EQ(m_history.RecentFileList(), std::vector<std::string>{path});
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
}

TEST_F(OpeningTest, FilesOpenedBeforeAnyReportRunsEachShowTheirPageAndEnterTheRecentFiles) {
    // Three files dropped at once, or handed over while the splash ran: every
    // opening is under way before the first one reports.
    const std::vector<std::string> paths = {Document("1.ofd", "1"), Document("2.ofd", "2"),
                                            Document("3.ofd", "3")};
    for (const std::string& path : paths) m_tabs.OpenFile(path);
    Finish();
    for (const std::string& path : paths) BrowserCreated(DocumentTabs::TabKeyOf(path));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Record(path).layoutPending, 0);
        EXPECT_NE(ShownIn(path).find("p1"), std::string::npos);
        EXPECT_EQ(Record(path).pngPages.size(), 3u);
        EXPECT_EQ(Record(path).sealInfo.sealName, "发票专用章");
        for (Operation op : {Operation::Pages, Operation::PageImages, Operation::Seal})
            EXPECT_EQ(Asked(op, path), 1) << static_cast<int>(op);
    }
    std::optional<std::vector<std::string>> recent = m_history.RecentFileList();
    ASSERT_TRUE(recent);
    std::sort(recent->begin(), recent->end());
    EXPECT_EQ(*recent, paths);
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(paths[2]));
}

TEST_F(OpeningTest, TheSameContentActivatesTheTabThatHasItAndIsNotAskedForAgain) {
    const std::string a = Document("a.ofd", "same"), b = Document("copy of a.ofd", "same");
    const std::string other = Document("other.ofd", "other");
    m_tabs.OpenFile(a);
    m_tabs.OpenFile(other);
    Finish();
    m_window.indicator = "?";
    m_tabs.OpenFile(b);
    Finish();
    EXPECT_EQ(m_window.sheets.size(), 2u);
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(a));
    EXPECT_EQ(m_window.indicator, "1/3");

    // Both copies dropped at once: one tab, asked for once.
    const std::string c = Document("c.ofd", "twice"), d = Document("d.ofd", "twice");
    m_tabs.OpenFile(c);
    m_tabs.OpenFile(d);
    Finish();
    EXPECT_EQ(m_window.sheets.size(), 3u);
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(c));
    EXPECT_EQ(m_service.Calls(Operation::Pages), 3);
    EXPECT_TRUE(m_window.messages.empty());
}

TEST_F(OpeningTest, FilesChosenTogetherLayOutOnlyTheLastUntilTheOthersAreActivated) {
    const std::string open = Document("open.ofd", "open");
    m_tabs.OpenFile(open);
    Finish();
    // The first is open already: it goes, and the last chosen stays active.
    const std::vector<std::string> paths = {Document("again.ofd", "open"), Document("1.ofd", "1"),
                                            Document("2.ofd", "2"), Document("3.ofd", "3")};
    m_tabs.OpenFiles(paths);
    Finish();
    ASSERT_EQ(m_window.sheets.size(), 4u);
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(paths[3]));
    EXPECT_EQ(Record(paths[1]).layoutPending, 1);
    EXPECT_EQ(Record(paths[2]).layoutPending, 1);
    EXPECT_EQ(Record(paths[3]).layoutPending, 0);
    EXPECT_EQ(m_window.shown.size(), 2u);  // "open.ofd" and the last
    EXPECT_EQ(Record(paths[3]).zoomIndex, 6);

    m_window.ActivateSheet(DocumentTabs::TabKeyOf(paths[1]));
    m_tabs.pgreadChange();
    EXPECT_EQ(m_window.zoom, 0);  // laid out at "实际大小"
    EXPECT_EQ(Record(paths[1]).layoutPending, 0);
    EXPECT_EQ(Record(paths[1]).zoomIndex, 0);
    EXPECT_NE(ShownIn(paths[1]).find("scale(1)rotate(0)"),
              std::string::npos);  // "实际大小" on the fake window's 96 dpi screen

    // Switching back shows the other tab's own zoom entry, without a new render.
    const int loads = m_window.loads;
    m_window.ActivateSheet(DocumentTabs::TabKeyOf(paths[3]));
    m_tabs.pgreadChange();
    EXPECT_EQ(m_window.zoom, 6);
    EXPECT_EQ(m_window.indicator, "1/3");
    EXPECT_EQ(m_window.loads, loads);
}

TEST_F(OpeningTest, ABatchTabActivatedWhileItOpensIsLaidOutAtActualSizeWhenItArrives) {
    const std::vector<std::string> paths = {Document("1.ofd", "1"), Document("2.ofd", "2")};
    m_tabs.OpenFiles(paths);
    m_window.ActivateSheet(m_window.sheets[0].key);
    m_tabs.pgreadChange();
    EXPECT_EQ(m_window.indicator, "");  // nothing to page through yet
    Finish();
    EXPECT_EQ(m_window.active, DocumentTabs::TabKeyOf(paths[0]));
    EXPECT_EQ(Record(paths[0]).layoutPending, 0);
    EXPECT_EQ(Record(paths[0]).zoomIndex, 0);
    EXPECT_EQ(m_window.zoom, 0);
    EXPECT_EQ(Record(paths[1]).zoomIndex, 6);
}

TEST_F(OpeningTest, AFailedOrRefusedOpeningSaysWhyAndLeavesNoTab) {
    m_service.Answer(Operation::Pages, RelayAnswer("", "7", "文件已损坏"));
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    };
    const std::string ofdHead = std::string("PK\x03\x04", 4) + std::string(26, '\0');
    const Case cases[] = {
        {"坏.ofd", "PK\x03\x04 bad", "打开文件坏.ofd失败，ofd解析失败，文件已损坏"},
        {"发票.OFD", "PK\x03\x04 caps", "打开文件发票.OFD失败，ofd解析失败，文件已损坏"},
        {"scan.PDF", "%PDF-1.7", "打开文件scan.PDF失败，ofd解析失败，文件已损坏"},
        {"invoice", ofdHead + "OFD.xml", "打开文件invoice失败，ofd解析失败，文件已损坏"},
        {"package.zip", ofdHead + "Doc_0/Document.xml",
         "打开文件package.zip失败，ofd解析失败，文件已损坏"},
        {"printed", "\n%PDF-1.4", "打开文件printed失败，ofd解析失败，文件已损坏"},
        {"notes.txt", "PK\x03\x04 a zip of something else",
         "打开文件notes.txt失败，不是OFD或PDF文件"},
        {"empty.txt", "", "打开文件empty.txt失败，文件为空"},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.messages.clear();
        const std::string path = m_tmp.Folder() + c.name;
        WriteFile(path, c.content);
        m_tabs.OpenFiles({path});
        EXPECT_EQ(m_window.sheets.size(), 1u);
        Finish();
        EXPECT_TRUE(m_window.sheets.empty());
        EXPECT_EQ(m_window.messages, std::vector<std::string>{c.message});
        if (c.message.find("ofd解析失败") != std::string::npos) ++asked;
        EXPECT_EQ(m_service.Calls(Operation::Pages), asked);
    }
    EXPECT_TRUE(m_registry.Empty());
    EXPECT_TRUE(m_tabs.Empty());
}

// The messages of opening `path`. `asNobody`: run by a user other than root,
// who reads any file: a child process that drops to "nobody" opens it then.
std::vector<std::string> OpeningMessages(FakeWindow& window, DocumentTabs& tabs,
                                         const std::function<void()>& finish,
                                         const std::string& path, bool asNobody) {
    window.messages.clear();
    if (!asNobody || geteuid() != 0) {
        tabs.OpenFile(path);
        finish();
        return window.messages;
    }
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        tabs.OpenFile(path);
        finish();
        for (const std::string& m : window.messages)
            if (write(fds[1], (m + "\n").data(), m.size() + 1) < 0) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    std::vector<std::string> messages;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        messages.push_back(text.substr(at, end - at));
    return messages;
}

TEST_F(OpeningTest, AFileThatCannotBeReadIsNamedWithoutAskingTheService) {
    const std::string empty = m_tmp.Folder() + "空.ofd";
    WriteFile(empty, "");
    const std::string locked = Document("locked.ofd", "x");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const std::string folder = m_tmp.Folder() + "folder.ofd";
    fs::create_directories(folder);
    const std::string pipe = m_tmp.Folder() + "pipe.ofd";  // nobody writes: must not wait
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
        bool asNobody;
    };
    for (const Case& c : std::vector<Case>{
             {m_tmp.Folder() + "gone.ofd", "打开文件gone.ofd失败，文件不存在", false},
             {m_tmp.Folder() + "no/such/folder/a.ofd", "打开文件a.ofd失败，文件不存在", false},
             {empty, "打开文件空.ofd失败，文件为空", false},
             {locked, "打开文件locked.ofd失败，没有读取权限", true},
             {folder, "打开文件folder.ofd失败，不是文件", false},
             {pipe, "打开文件pipe.ofd失败，不是文件", false}}) {
        EXPECT_EQ(OpeningMessages(
                      m_window, m_tabs, [this] { Finish(); }, c.path, c.asNobody),
                  std::vector<std::string>{c.message})
            << c.path;
    }
    EXPECT_EQ(m_service.Calls(Operation::Pages), 0);
    EXPECT_TRUE(m_window.sheets.empty());
    EXPECT_TRUE(m_registry.Empty());
}

TEST_F(OpeningTest, ClosingATabWhileItOpensCancelsTheOpening) {
    // Closed before the document's key is known: the service is never asked.
    const std::string early = Document("early.ofd", "early");
    m_tabs.OpenFile(early);
    const std::string openingKey = m_window.active;
    m_tabs.CloseTab(openingKey);
    m_window.RemoveSheet(openingKey);
    Finish();
    EXPECT_EQ(m_service.Calls(Operation::Pages), 0);

    // Closed while the service is asked: its answer is dropped.
    const std::string late = Document("late.ofd", "late");
    m_tabs.OpenFile(late);
    const std::string lateKey = m_window.active;
    ASSERT_TRUE(m_main.RunOne(m_workers));  // the key is claimed; the pages are fetched next
    m_tabs.CloseTab(lateKey);
    m_window.RemoveSheet(lateKey);
    Finish();
    EXPECT_EQ(m_service.Calls(Operation::Pages), 1);
    EXPECT_TRUE(m_window.sheets.empty());
    EXPECT_TRUE(m_window.messages.empty());
    EXPECT_TRUE(m_window.pagesAsked.empty());
    EXPECT_TRUE(m_registry.Empty());
    EXPECT_TRUE(m_tabs.Empty());
    // Opening it again is no duplicate of the cancelled one.
    m_tabs.OpenFile(late);
    Finish();
    EXPECT_EQ(m_window.sheets.size(), 1u);
    EXPECT_TRUE(m_registry.Find(DocumentTabs::TabKeyOf(late)));
}

TEST_F(OpeningTest, ATabClosedBeforeItsLoadersRunGetsNoneAndStaysOutOfTheRecentFiles) {
    const std::string path = Document("a.ofd", "a");
    m_tabs.OpenFile(path);
    Finish();
    const __TabData opened = Record(path);
    m_tabs.CloseTab(opened.tabKey);
    m_window.RemoveSheet(opened.tabKey);
    EXPECT_EQ(m_window.destroyed, std::vector<BrowserView*>{opened.chromiumWindow});
    BrowserCreated(opened.tabKey);  // the view's message comes round after the close
    EXPECT_TRUE(m_registry.Empty());
    EXPECT_EQ(m_service.Calls(Operation::PageImages), 0);
    EXPECT_EQ(m_service.Calls(Operation::Seal), 0);
    EXPECT_EQ(m_history.RecentFileList(), std::nullopt);
}

TEST_F(OpeningTest, ThePageImageWaitEndsHoweverTheFillEnded) {
    m_service.Answer(Operation::PageImages, RelayAnswer("", "9", "失败"));
    const std::string path = Document("a.ofd", "a");
    m_tabs.OpenFile(path);
    Finish();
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

TEST_F(OpeningTest, ClearingClosesEveryTabAndCancelsEveryOpening) {
    for (const char* n : {"1", "2", "3", "4", "5"})
        m_tabs.OpenFile(Document(n + std::string(".ofd"), n));
    Finish();
    m_tabs.OpenFile(Document("6.ofd", "6"));
    m_tabs.cleartab();
    Finish();
    EXPECT_TRUE(m_registry.Empty());
    EXPECT_TRUE(m_tabs.Empty());
    EXPECT_EQ(m_window.destroyed.size(), 5u);
}

}  // namespace
