// Opening off the main thread, tabs closed before their loaders, hand-overs
// while the window starts or closes, and the window's own place, size,
// dialogs and texts.
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <future>
#include <map>

#include "ReaderEvents.h"
#include "ServiceProxy.h"
#include "ShellFixture.h"
#include "SingleInstance.h"
#include "TestData.h"
#include "support/Ini.h"

using namespace shelltest;

namespace {

// Handles every modal dialog that comes up while it lives: message boxes are
// recorded and acknowledged, other dialogs go to `other` (rejected when none).
class Modals : public QObject {
  public:
    // Polls every 10 ms for the active modal widget. m_last keeps one dialog from being handled
    // twice while it is still up, and the answer is posted to the dialog rather than given in the
    // timer slot, so it runs from the dialog's own event loop once that slot has returned. Tests
    // put a Modals in braces so that it only handles the dialogs of the call inside them.
    explicit Modals(std::function<void(QDialog&)> other = {}) : m_other(std::move(other)) {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Nothing is done when no modal widget is up, when it is not a QDialog, or when it is
            // the dialog already handled.
            if (!dialog || dialog == m_last) return;
            m_last = dialog;
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    // The text is taken before accept() closes the box, so a test can check
                    // afterwards what the user would have been told.
                    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                        messages.push_back(box->text().toStdString());
                        box->accept();
                    } else if (m_other) {
                        m_other(*dialog);
                    } else {
                        dialog->reject();
                    }
                },
                Qt::QueuedConnection);
        });
        // The timer is a member, so polling stops as soon as the Modals goes out of scope.
        m_poll.start(10);
    }
    // Texts of every message box seen, in order; an empty list is how a test proves that nothing
    // was asked.
    std::vector<std::string> messages;

  private:
    std::function<void(QDialog&)> m_other;
    QDialog* m_last = nullptr;
    QTimer m_poll;
};

// Answers the close question with `button` once `ready` holds.
class AnswerWhen : public QObject {
  public:
    // Unlike Modals, it waits: a box is clicked only once it is up and ready() also holds, and
    // polling stops at the first click, so only one box is ever answered. In the hand-over test
    // ready() is handedOver, so the close question stays open until the second start has been
    // handed over.
    AnswerWhen(QMessageBox::StandardButton button, std::function<bool()> ready) {
        connect(&m_poll, &QTimer::timeout, this, [this, button, ready] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !ready()) return;
            m_poll.stop();
            // Clicking the standard button answers the box, which lets the close() that showed it
            // return.
            box->button(button)->click();
        });
        m_poll.start(10);
    }

  private:
    QTimer m_poll;
};

// Holds back the views' "browser created" messages.
class HoldBrowserCreated : public QObject {
  public:
    // Tab keys of the swallowed WM_BROWSERCREATED events, in the order they came.
    std::vector<std::string> held;

  protected:
    // Returning true drops the event, so the window never sees it; every other event passes
    // through untouched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != reader_events::WM_BROWSERCREATED) return false;
        held.push_back(static_cast<reader_events::TabEvent*>(event)->TabKey());
        return true;
    }
};

}  // namespace

TEST_F(ReaderTest, OpeningThroughASlowServiceKeepsTheWindowTurningAndCanBeCancelled) {
    // Only page requests are held back, by 5 seconds; every other asking goes through the proxy at
    // once.
    ServiceProxy slow(ServiceBase(), [](Asking what, Reply& reply) {
        if (what == Asking::Pages) reply.delay = std::chrono::seconds(5);
    });
    m_window->App().m_FPURL = slow.Base();
    Modals modals;
    const std::string file = testdata::Path("invoice.ofd").string();
    // Opens the file as a hand-over from a second start does; the tab comes at once with its
    // "opening" sheet while the page request is still waiting.
    m_window->WMCopyData(file);
    ASSERT_EQ(m_window->TabControl()->count(), 1);
    QWidget* sheet = m_window->TabControl()->widget(0);
    ASSERT_NE(sheet->findChild<QWidget*>("opening"), nullptr);

    // The window handles its events while the service takes its time.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    // Thirty ticks of a 10 ms timer while a request is pending show that the event loop kept
    // running instead of blocking on the service.
    ASSERT_TRUE(WaitFor([&] { return ticks >= 30 && slow.Requests() > 0; }));
    // A document still opening is not in the registry.
    EXPECT_TRUE(m_window->Registry().Empty());

    // "取消": the tab goes at once; the late answer is dropped.
    sheet->findChild<QPushButton*>("cancelOpening")->click();
    // Checked straight after the click, with no waiting, because the tab is to go at once.
    EXPECT_EQ(m_window->TabControl()->count(), 0);
    // Waiting for the loaders lets the late answer arrive, so the checks below show that it was
    // dropped rather than not yet come.
    ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }));
    EXPECT_EQ(m_window->TabControl()->count(), 0);
    EXPECT_TRUE(m_window->Registry().Empty());
    EXPECT_TRUE(modals.messages.empty());
    // The recent files are looked at after N1Click; an empty menu means the cancelled file was
    // never recorded.
    m_window->N1Click();
    EXPECT_TRUE(m_window->RecentMenu()->actions().isEmpty());

    // Left alone, the same opening shows the page once the service answers.
    EXPECT_NE(Open(file), nullptr);
}

TEST_F(ReaderTest, ATabClosedBeforeItsLoadersRunGetsNoneAndStaysOutOfTheRecentFiles) {
    HoldBrowserCreated hold;
    m_window->installEventFilter(&hold);
    m_window->WMCopyData(testdata::Path("invoice.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return !hold.held.empty(); }));
    // The tab is closed while its view's message is still held, so no loader has been started for
    // it.
    emit m_window->TabControl()->tabCloseRequested(0);
    m_window->removeEventFilter(&hold);
    // The view's message comes round after the close.
    reader_events::Post(m_window.get(), reader_events::WM_BROWSERCREATED, hold.held[0]);
    QCoreApplication::sendPostedEvents(m_window.get(), reader_events::WM_BROWSERCREATED);
    // The late message for a tab that is gone must start no loader and bring back no tab or
    // registry entry.
    EXPECT_TRUE(m_window->LoadersIdle());
    EXPECT_TRUE(m_window->Registry().Empty());
    EXPECT_EQ(m_window->TabControl()->count(), 0);
    m_window->N1Click();
    EXPECT_TRUE(m_window->RecentMenu()->actions().isEmpty());
}

TEST_F(ReaderTest, AHandOverWhileTheCloseQuestionIsShownWaitsForTheAnswer) {
    Open(testdata::Path("hello.ofd").string());
    const std::string file = testdata::Path("invoice.ofd").string();
    std::vector<bool> taken;
    bool handedOver = false;
    // Being single shot and fired at 50 ms, the timer goes off inside the close question's event
    // loop.
    QTimer handOver;  // a second start while the question is shown
    handOver.setSingleShot(true);
    QObject::connect(&handOver, &QTimer::timeout, [&] {
        // The callback records whether the running reader took the file.
        m_window->WMCopyData(file, [&](bool yes) { taken.push_back(yes); });
        handedOver = true;
    });

    handOver.start(50);
    {
        // "否" is given only once the hand-over has happened, so the hand-over is sure to arrive
        // while the question is shown.
        AnswerWhen no(QMessageBox::No, [&] { return handedOver; });
        m_window->close();
    }
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(taken, std::vector<bool>{true});  // "否": taken and opened
    // Two tabs: the hello document and the handed-over invoice, opened after the answer.
    EXPECT_EQ(m_window->TabControl()->count(), 2);

    handedOver = false;
    handOver.start(50);
    {
        AnswerWhen yes(QMessageBox::Yes, [&] { return handedOver; });
        m_window->close();
    }
    // After "是" the window is hidden and the hand-over made during the question was refused.
    EXPECT_FALSE(m_window->isVisible());
    // "是": refused, so that the second start becomes the reader with its file.
    EXPECT_EQ(taken, (std::vector<bool>{true, false}));
    // Once closed, the window refuses every further hand-over at once.
    m_window->WMCopyData(file, [&](bool yes) { taken.push_back(yes); });
    EXPECT_EQ(taken, (std::vector<bool>{true, false, false}));
}

TEST(SingleInstanceTest, ASecondStartIsToldWhetherTheRunningReaderTookItsFile) {
    coretest::TempFolder tmp;  // the socket's folder when there is no runtime folder
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    // With no runtime folder the socket goes to the fallback folder; the variable is set back at
    // the end only when it was set before.
    unsetenv("XDG_RUNTIME_DIR");
    {
        SingleInstance reader;
        std::vector<std::pair<QByteArray, SingleInstance::Reply>> got;
        ASSERT_TRUE(
            reader.ListenOrHandOver("", [&](const QByteArray& path, SingleInstance::Reply r) {
                got.emplace_back(path, std::move(r));
            }));
        // HandOver blocks until it gets an answer, so it runs on another thread while this one
        // receives the path and answers.
        auto handOver = [](const QByteArray& path) {
            return std::async(std::launch::async,
                              [path] { return SingleInstance::HandOver(path); });
        };
        // Both answers are tried in turn; each time the second start's result must equal the
        // answer given.
        for (bool take : {true, false}) {
            SCOPED_TRACE(take);
            std::future<bool> second = handOver("/docs/发票.OFD");
            ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
            EXPECT_EQ(got.back().first, QByteArray("/docs/发票.OFD"));
            got.back().second(take);
            ASSERT_TRUE(WaitFor([&] {
                // A zero wait only polls the future, so WaitFor keeps the event loop turning while
                // the listener replies.
                return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
            EXPECT_EQ(second.get(), take);
            got.clear();
        }
        // A reader that stopped listening (it is closing) is not found: the
        // next start becomes the reader.
        reader.Close();
        // A reader that has closed is not found, so the hand-over fails.
        EXPECT_FALSE(SingleInstance::HandOver("/docs/a.ofd"));
        SingleInstance next;
        // True here means the new instance is now the listening reader, as with the first one.
        EXPECT_TRUE(next.ListenOrHandOver("/docs/a.ofd",
                                          [](const QByteArray&, auto reply) { reply(true); }));
    }
    if (runtime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

TEST_F(ReaderTest, ClosingWithoutDocumentsAsksNothingAndTheWindowComesBackWhereItWas) {
    const std::string ini = m_program + "lqread.ini";
    // A settings file written before start, with CRLF line endings, gives the place and size to
    // restore.
    coretest::WriteFile(ini,
                        "[WINDOW]\r\nleft=40\r\ntop=30\r\nwidth=700\r\nheight=500\r\n"
                        "maximized=0\r\n");
    m_window->ShowFirstTime();
    // Waited for, since the size reaches the window only after the window system has applied it.
    ASSERT_TRUE(WaitFor([&] { return m_window->size() == QSize(700, 500); }))
        << m_window->width() << "x" << m_window->height();
    EXPECT_FALSE(m_window->isMaximized());

    // Moved and resized so that the values saved on close differ from those loaded.
    m_window->setGeometry(60, 50, 760, 540);
    ASSERT_TRUE(WaitFor([&] { return m_window->size() == QSize(760, 540); }));
    Modals modals;
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(modals.messages.empty());  // nothing open, nothing asked
    EXPECT_EQ(ReadIniInt(ini, "WINDOW", "width", 0), 760);
    EXPECT_EQ(ReadIniInt(ini, "WINDOW", "height", 0), 540);
    // The left edge is compared with the geometry actually applied rather than with the 60 asked
    // for.
    EXPECT_EQ(ReadIniInt(ini, "WINDOW", "left", 0), m_window->geometry().x());
    EXPECT_EQ(ReadIniInt(ini, "WINDOW", "maximized", 1), 0);
}

TEST_F(ReaderTest, TheWindowFitsSmallScreensAndTheToolbarOffersWhatDoesNotFit) {
    // 1366 x 768, and 1600 x 1000 at 150%, less a panel.
    m_window->showNormal();
    m_window->resize(640, 420);
    ASSERT_TRUE(WaitFor([&] { return m_window->size() == QSize(640, 420); }))
        << m_window->width() << "x" << m_window->height();
    // The toolbar's extension button is shown only when some of its actions do not fit; it then
    // offers them in its menu.
    auto* more = m_window->findChild<QToolButton*>("qt_toolbar_ext_button");
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(WaitFor([&] { return more->isVisible(); }));
    // Even at this size the tab area keeps more than 200 pixels of height for the page.
    EXPECT_GT(m_window->TabControl()->height(), 200);
}

TEST_F(ReaderTest, StandardButtonsSpeakChinese) {
    QMessageBox box(QMessageBox::Question, "提示", "是否要关闭阅读器？",
                    QMessageBox::Yes | QMessageBox::No);
    // startsWith leaves room for whatever follows the word on the button, such as a shortcut mark.
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith("是"))
        << box.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith("否"));
}

TEST_F(ReaderTest, OpenAndSaveDialogsStartBesideTheDocumentOrWhereTheUserWasLast) {
    QString folder, name;
    // Records the dialog's starting folder and suggested name, then rejects it so that the call
    // showing it returns.
    auto look = [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        folder = files.directory().absolutePath();
        auto* edit = files.findChild<QLineEdit*>("fileNameEdit");
        // When the dialog has no such line edit, the name is left empty.
        name = edit ? edit->text() : QString();
        files.reject();
    };
    {
        Modals modals(look);
        m_window->N2Click();  // nothing open, nothing chosen before: home, not the program folder
    }
    EXPECT_EQ(folder, QDir::homePath());

    const std::string docs = m_tmp.Folder() + "票据";
    coretest::fs::create_directories(docs);
    const std::string file = docs + "/报销 3月.ofd";
    coretest::WriteFile(file, testdata::Read("invoice.ofd"));
    Open(file);
    {
        Modals modals(look);
        m_window->N2Click();
    }
    EXPECT_EQ(folder.toStdString(), docs);
    {
        Modals modals(look);
        // The save dialog starts beside the document too, and suggests its name with the extension
        // changed: "报销 3月.ofd" becomes "报销 3月.pdf", space and all.
        m_window->PFD1Click();
    }
    EXPECT_EQ(folder.toStdString(), docs);
    EXPECT_EQ(name, "报销 3月.pdf");

    // A file chosen elsewhere: the next opening starts there.
    const std::string other = m_tmp.Folder() + "其他";
    coretest::fs::create_directories(other);
    coretest::WriteFile(other + "/a.ofd", testdata::Read("hello.ofd"));
    {
        // Here the dialog is steered to the other folder and accepted with a.ofd, as a user
        // choosing it would.
        Modals modals([&](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            files.setDirectory(QString::fromStdString(other));
            files.findChild<QLineEdit*>("fileNameEdit")->setText("a.ofd");
            dialog.accept();
        });
        m_window->N2Click();
    }
    ASSERT_NE(WaitForView(1), nullptr);
    // Back on the tab whose document lies in docs: the next dialog still starts in the folder
    // chosen last, not beside the active document.
    m_window->TabControl()->setCurrentIndex(0);
    {
        Modals modals(look);
        m_window->N2Click();
    }
    EXPECT_EQ(folder.toStdString(), other);
}

namespace {

// Every name in `folder` with its size and time of change, and the folder's own.
std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> Listing(const std::string& folder) {
    // Keyed by name, each entry holds the size and the time of change in nanoseconds.
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> out;
    auto add = [&](const std::string& name, const std::string& path) {
        struct stat st {};
        // lstat describes a link itself rather than its target; a name that cannot be read is left
        // out.
        if (lstat(path.c_str(), &st) == 0)
            out[name] = {static_cast<std::uintmax_t>(st.st_size),
                         st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    };
    // The folder's own entry catches any name added or removed, as that changes the folder's time.
    add(".", folder);
    for (const auto& entry : coretest::fs::directory_iterator(folder))
        add(entry.path().filename().string(), entry.path().string());
    return out;
}

}  // namespace

// The program folder of an installation, as root meets it: it belongs to
// another user (the package's), and root may write it all the same.
class InstalledReaderTest : public ReaderTest {
  protected:
    void SetUp() override {
        // Only root may write into a folder owned by another user, so without root the test is
        // skipped.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: only root may write a program folder of another user";
        m_home = m_tmp.Folder() + "home/";
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // The earlier value is kept, nullopt when unset, so TearDown can put back exactly what
            // was there.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Settings and data go under a temporary home, where the test looks for them afterwards.
        setenv("XDG_CONFIG_HOME", (m_home + "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home + "data").c_str(), 1);
        StartReader(ServiceBase(), [](const std::string& folder) {
            // The program folder and each entry in it are given another owner, 65534, as an
            // installed package's folder would have.
            ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
            for (const auto& entry : coretest::fs::directory_iterator(folder))
                ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        });
    }
    void TearDown() override {
        // The base TearDown runs before the variables are put back.
        ReaderTest::TearDown();
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

    std::string m_home;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(InstalledReaderTest, RootsReaderWritesNothingIntoTheProgramFolder) {
    // Taken before anything is opened, to compare with after the close.
    const auto installed = Listing(m_program);
    ASSERT_NE(Open(testdata::Path("invoice.ofd").string()), nullptr);
    // The seal loader adds the file to the recent files last.
    ASSERT_TRUE(WaitFor([&] {
        // Called on every poll, so that the recent menu is looked at afresh each time.
        m_window->N1Click();
        return !m_window->RecentMenu()->actions().isEmpty();
    }));
    {
        // Ready at once: the first close question is answered "是".
        AnswerWhen yes(QMessageBox::Yes, [] { return true; });
        m_window->close();  // the window's place is saved
    }
    ASSERT_FALSE(m_window->isVisible());
    // Equal listings mean no name was added, removed, resized or touched in the program folder.
    EXPECT_EQ(Listing(m_program), installed);
    // The window's place went to the settings under the redirected config home instead.
    EXPECT_GT(ReadIniInt(m_home + "config/lqreader/lqread.ini", "WINDOW", "width", 0), 0);
    EXPECT_TRUE(coretest::fs::exists(m_home + "data/lqreader/data3.dat"));
    EXPECT_TRUE(coretest::fs::exists(m_home + "data/lqreader/history.txt"));
}
