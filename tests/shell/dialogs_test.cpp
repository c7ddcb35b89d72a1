// Start-up, closing, the splash with its update check, preferences and about.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "FakeService.h"
#include "ShellFixture.h"
#include "TestData.h"
#include "TfrmAbout.h"
#include "TfrmSetting.h"
#include "app/Config.h"
#include "cache/Brlocaldata.h"
#include "support/Ini.h"
#include "tabs/DocumentTabs.h"
#include "view/PageGeometry.h"

using namespace shelltest;

namespace {

// Answers the next message box with `button` and remembers its text.
class Answer : public QObject {
  public:
    explicit Answer(QMessageBox::StandardButton button) {
        connect(&m_poll, &QTimer::timeout, this, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text().toStdString();
            m_poll.stop();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->close();
        });
        m_poll.start(20);
    }
    std::string text;

  private:
    QTimer m_poll;
};

class StartTest : public ::testing::Test {
  protected:
    StartTest() {
        m_program = m_tmp.Folder() + "prog/";
        MakeProgramFolder(m_program, ServiceBase());
    }
    void WithUpgradeServer(const std::string& version, int status = 200) {
        m_version = version;
        m_status = status;
        coretest::WriteFile(m_program + "update.ini",
                            "[INFO]\r\nurl=" + m_upgrade.Base() + "fp_upgrade/lqreader/\r\n");
        const std::string updater = m_program + "update";
        coretest::WriteFile(updater, "#!/bin/sh\necho \"$*\" > '" + m_program + "updater-ran'\n");
        chmod(updater.c_str(), 0755);
    }
    // Builds a window and runs its start; true when the window is to be shown.
    bool Start() {
        m_window = std::make_unique<TfrmMain>(m_program, "", m_profile);
        return m_window->StartUp();
    }

    coretest::TempFolder m_tmp;
    std::string m_program;
    PageProfile m_profile;
    std::unique_ptr<TfrmMain> m_window;
    std::string m_version;
    int m_status = 200;
    FakeService m_upgrade{[this](const Recorded&) {
        return Reply{m_status, "<root><version>" + m_version + "</version></root>"};
    }};
};

}  // namespace

TEST_F(StartTest, WithoutAnUpdaterTheStartAsksNobodyAndReadsTheServiceAddress) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_upgrade.Requests().empty());
    EXPECT_EQ(m_window->App().m_FPURL, ServiceBase());
    EXPECT_EQ(m_window->App().m_Version, "1.0.10720");
}

TEST_F(StartTest, AnUpgradeServerWithoutTheFileGoesOnWithoutAPrompt) {
    WithUpgradeServer("1.0.99999", 404);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_upgrade.Requests().size(), 1u);
    EXPECT_FALSE(coretest::fs::exists(m_program + "updater-ran"));
}

TEST_F(StartTest, ANewerVersionIsOfferedAndNoGoesOn) {
    WithUpgradeServer("1.0.10721");
    Answer no(QMessageBox::No);
    ASSERT_TRUE(Start());
    EXPECT_EQ(no.text, "检测到新版本1.0.10721，是否立即更新?");
    EXPECT_FALSE(coretest::fs::exists(m_program + "updater-ran"));
}

TEST_F(StartTest, YesStartsTheUpdaterAndEndsTheProgram) {
    WithUpgradeServer("1.0.10721");
    Answer yes(QMessageBox::Yes);
    EXPECT_FALSE(Start());
    EXPECT_EQ(ReadIniString(m_program + "lqreader.INI", "INFO", "VER"), "1.0.10720");
    // The updater runs on its own; its line may take a moment to be written.
    EXPECT_TRUE(
        WaitFor([&] { return coretest::ReadFile(m_program + "updater-ran") == "auto=1\n"; }, 5000))
        << coretest::ReadFile(m_program + "updater-ran");
}

TEST_F(StartTest, AMissingTransportModuleEndsTheStartWithItsName) {
    coretest::fs::remove(m_program + "httpcurl.so");
    Answer ok(QMessageBox::Ok);
    EXPECT_FALSE(Start());
    EXPECT_EQ(ok.text, "网络模块httpcurl.so不存在");
}

TEST_F(ReaderTest, ClosingAsksAndNoKeepsEveryTab) {
    Open(testdata::Path("invoice.ofd").string());
    Open(testdata::Path("hello.ofd").string());
    emit m_window->TabControl()->tabCloseRequested(1);
    {
        Answer no(QMessageBox::No);
        m_window->close();  // a close right after a tab closed is asked all the same
        EXPECT_EQ(no.text, "是否要关闭阅读器？");
    }
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->TabControl()->count(), 1);
    Answer yes(QMessageBox::Yes);
    m_window->close();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_window->Registry().Empty());
}

TEST_F(ReaderTest, PreferencesSetTheZoomOfDocumentsOpenedLater) {
    Open(testdata::Path("invoice.ofd").string());
    {
        TfrmSetting dialog(m_window->App(), m_window.get());
        EXPECT_EQ(dialog.ZoomMode()->currentText(), "实际大小");
        dialog.ZoomMode()->setCurrentIndex(2);
        dialog.btnOKClick();
    }
    EXPECT_EQ(ReadIniInt(m_program + "lqread.ini", "SETTING", "zoomindex", -1), 2);
    EXPECT_EQ(m_window->App().m_ZoomIndex, 2);
    EXPECT_EQ(m_window->ZoomList()->currentIndex(), 0);  // the open document keeps its zoom
    Open(testdata::Path("hello.ofd").string());
    EXPECT_EQ(m_window->ZoomList()->currentText(), "适合高度");
    const PagePlacement shown = Placement(ActiveView());  // the page fills the view's height
    EXPECT_NEAR(shown.height + 2 * kPageMargin, shown.clientHeight, 2);
    {
        TfrmSetting dialog(m_window->App(), m_window.get());
        EXPECT_EQ(dialog.ZoomMode()->currentIndex(), 2);
        dialog.ZoomMode()->setCurrentIndex(0);
        dialog.reject();  // "取消" writes nothing
    }
    EXPECT_EQ(ReadIniInt(m_program + "lqread.ini", "SETTING", "zoomindex", -1), 2);
}

TEST_F(ReaderTest, PreferencesSayWhenTheyCannotBeSaved) {
    // Settings go to a folder that is not there (a removed or unmounted home).
    m_window->App().m_ConfigPath = m_tmp.Folder() + "gone/";
    TfrmSetting dialog(m_window->App(), m_window.get());
    dialog.ZoomMode()->setCurrentIndex(1);
    dialog.CacheLimit()->setValue(64);
    Answer ok(QMessageBox::Ok);
    dialog.btnOKClick();
    EXPECT_EQ(ok.text,
              "设置未能保存到" + m_tmp.Folder() + "gone/lqread.ini：No such file or directory");
    EXPECT_NE(dialog.result(), QDialog::Accepted);  // still open: the user may cancel
    EXPECT_EQ(m_window->App().m_ZoomIndex, 0);
    EXPECT_EQ(m_window->App().m_CacheLimitMB.load(), config::kDefaultCacheMB);
}

TEST_F(ReaderTest, PreferencesBoundAndClearTheCache) {
    const std::string file = testdata::Path("invoice.ofd").string();
    Open(file);
    ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }, 120000));
    {
        TfrmSetting dialog(m_window->App(), m_window.get());
        EXPECT_EQ(dialog.CacheLimit()->value(), 500);
        EXPECT_NE(dialog.CacheUsed()->text(), "0.0 MB");
        dialog.CacheLimit()->setValue(64);
        Answer yes(QMessageBox::Yes);
        dialog.btnClearCacheClick();
        EXPECT_EQ(yes.text, "清除缓存后，再次打开的文档需要重新解析。是否清除缓存？");
        EXPECT_EQ(dialog.CacheUsed()->text(), "0.0 MB");
        dialog.btnOKClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(ReadIniInt(m_program + "lqread.ini", "SETTING", "cachesize", -1), 64);
    EXPECT_EQ(m_window->App().m_CacheLimitMB.load(), 64);
    __OFDPARSE row;
    row.OFDMD5 = DocumentTabs::TabKeyOf(file).substr(1);
    EXPECT_EQ(BrLocalData(m_window->App()).QueryLocalOFD(row), -2);
    EXPECT_EQ(m_window->TabControl()->count(), 1);  // the open document stays open
}

TEST_F(ReaderTest, AMissingRecentFileIsOfferedForRemoval) {
    const std::string file = CopyOf("hello.ofd", "moved away.ofd");
    Open(file);
    ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }));
    emit m_window->TabControl()->tabCloseRequested(0);
    coretest::fs::remove(file);
    m_window->N1Click();
    ASSERT_EQ(m_window->RecentMenu()->actions().size(), 1);
    {
        Answer no(QMessageBox::No);
        m_window->RecentMenu()->actions()[0]->trigger();
        EXPECT_EQ(no.text, "文件不存在：" + file + "\n是否从最近打开中删除？");
    }
    m_window->N1Click();
    ASSERT_EQ(m_window->RecentMenu()->actions().size(), 1);  // "否" keeps it
    Answer yes(QMessageBox::Yes);
    m_window->RecentMenu()->actions()[0]->trigger();
    EXPECT_FALSE(yes.text.empty());
    EXPECT_TRUE(m_window->RecentMenu()->actions().isEmpty());
    EXPECT_EQ(m_window->TabControl()->count(), 0);
}

TEST_F(ReaderTest, AboutShowsTheVersion) {
    TfrmAbout about(m_window->App(), m_window.get());
    EXPECT_EQ(about.Version()->text(), "版本号：1.0.10720");
    EXPECT_EQ(about.windowTitle(), "关于");
}

TEST_F(ReaderTest, RecentFilesAreOfferedAndOpenAgain) {
    const std::string file = CopyOf("hello.ofd", "发票&收据.ofd");
    Open(file);
    ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }));
    emit m_window->TabControl()->tabCloseRequested(0);
    for (int twice = 0; twice < 2; ++twice) m_window->N1Click();
    ASSERT_EQ(m_window->RecentMenu()->actions().size(), 1);
    m_window->RecentMenu()->actions()[0]->trigger();  // the "&" in the name survives
    EXPECT_EQ(m_window->TabControl()->count(), 1);
    EXPECT_EQ(m_window->TabControl()->tabText(0), "发票&&收据.ofd");  // shown as one "&"
    EXPECT_EQ(m_window->windowTitle(), "发票&收据.ofd - 睿览OFD阅读器");
}

TEST_F(StartTest, AHandOverDuringTheStartOpensOnceTheWindowIsShown) {
    ASSERT_TRUE(Start());
    // Before the first show: the window does not know it can open anything yet.
    const std::string text = m_tmp.Folder() + "not-a-document.txt";
    coretest::WriteFile(text, "a note");
    std::vector<bool> taken;
    for (const std::string& file : {testdata::Path("invoice.ofd").string(), text})
        m_window->WMCopyData(file, [&](bool yes) { taken.push_back(yes); });
    EXPECT_EQ(m_window->TabControl()->count(), 0);
    EXPECT_TRUE(taken.empty());  // the second start waits meanwhile
    Answer ok(QMessageBox::Ok);
    m_window->show();
    ASSERT_TRUE(WaitFor([&] { return m_window->Ready(); }));
    EXPECT_EQ(taken, (std::vector<bool>{true, true}));
    // The text file is refused, and says why.
    ASSERT_TRUE(WaitFor([&] { return !ok.text.empty(); }));
    EXPECT_EQ(ok.text, "打开文件not-a-document.txt失败，不是OFD或PDF文件");
    EXPECT_EQ(m_window->TabControl()->count(), 1);
    EXPECT_EQ(m_window->TabControl()->tabText(0), "invoice.ofd");
}
