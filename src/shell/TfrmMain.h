// The main window: the reader's session (the core, built once), the tab
// sheets, the commands (MainToolBar), the docks, the export commands, the
// find bar and the seal verdict line. It shows what the core decides and
// hands the user's commands to it; the core reaches it through ReaderWindow
// (tabs, views, zoom list, indicator, messages) and MainThread (work sent
// from the loader threads). What stays here: the window's events, closing,
// and the hand-overs of later starts.
#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ExportCommands.h"
#include "MainToolBar.h"
#include "PanelDocks.h"
#include "SealCommands.h"
#include "SingleInstance.h"
#include "TabSheets.h"
#include "app/ReaderSession.h"
#include "app/ReaderWindow.h"
#include "print/PrintCommands.h"
#include "startup/LocalService.h"
#include "workers/MainThread.h"

class FindBar;
class InvoicePanel;
class PageProfile;
class QComboBox;
class QLineEdit;
class QMenu;
class SidePanel;

class TfrmMain : public QMainWindow, public ReaderWindow, public MainThread {
    Q_OBJECT
  public:
    static constexpr const char* kCaption = "睿览OFD阅读器";

    // `programFolder` ends in "/"; `paramFile` is the first command-line
    // argument. Builds the window, reads the settings and loads the
    // configuration (the first steps of the window's creation).
    TfrmMain(std::string programFolder, std::string paramFile, PageProfile& profile,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Takes the hand-overs of later starts, or hands `paramFile` to the reader
    // that runs already: false then, and this start ends.
    bool ListenForHandOvers(const QByteArray& paramFile);

    // The rest of the creation: the transport (a missing module is reported and
    // ends the start) and the splash with its update check. False when the
    // program is to end without showing the window.
    bool StartUp();

    // Shows the window where it was when the reader last closed (size,
    // position, maximised, which is the default), kept on a screen.
    void ShowFirstTime();

    // A path handed over by a second start (or dropped): opened in a new tab
    // after the window is restored and raised; `reply` tells the sender at
    // once. One that arrives before the window was first shown, or while the
    // user is asked whether to close, waits until then; one that arrives while
    // the window closes is refused, so that the sender becomes the reader.
    void WMCopyData(const std::string& path, SingleInstance::Reply reply = {});

    // Waits (handling events) until no loader runs or `timeoutMs` passed; true
    // when none is left. Loaders cannot reach the window once it has closed.
    bool WaitForLoaders(int timeoutMs);
    bool LoadersIdle() const { return m_session.Threads().Running() == 0; }
    // The first show has run (the command-line file is opening): hand-overs open at once.
    bool Ready() const { return m_ready; }

    AppState& App() { return m_session.App(); }
    TabRegistry& Registry() { return m_session.Registry(); }
    DocumentTabs& Tabs() { return m_session.Tabs(); }
    PageCommands& View() { return m_session.View(); }
    QTabWidget* TabControl() const { return m_pgread; }
    QComboBox* ZoomList() const { return m_commands->ZoomList(); }
    QLineEdit* PageIndicator() const { return m_commands->PageBox(); }
    QMenu* RecentMenu() const { return m_commands->RecentMenu(); }
    InvoicePanel* Invoice() const { return m_docks->Invoice(); }
    FindBar* Find() const { return m_findBar; }
    SidePanel* Side() const { return m_docks->Side(); }
    void ShowSidePanel(bool shown) { m_docks->ShowSidePanel(shown); }
    void ShowInvoicePanel(bool shown) { m_docks->ShowInvoicePanel(shown); }

    bool ExportDocumentPdf(const QString& path) { return m_export->ExportDocumentPdf(path); }

    // ReaderWindow
    std::vector<std::string> SheetKeys() const override;
    std::string ActiveTabKey() const override;
    void ActivateSheet(const std::string& key) override;
    void AddOpeningSheet(const std::string& caption, const std::string& openingKey) override;
    BrowserView* OpenSheetView(const std::string& openingKey, const std::string& tabKey) override;
    void RemoveSheet(const std::string& key) override;
    void DestroyView(BrowserView* view) override;
    void LoadPage(BrowserView* view, const std::string& html) override;
    ViewBox ViewSize(const BrowserView* view) const override;
    int ZoomListIndex() const override;
    void SetZoomListIndex(int index) override;
    void SetPageIndicator(const std::string& text) override;
    void ShowMessage(const std::string& text) override;

    // MainThread
    void Send(std::function<void()> task) override;
    void Post(std::function<void()> task) override;

  public slots:
    void N1Click();                              // the "文件" menu opens: rebuild "最近打开"
    void N2Click();                              // "打开"
    void N3Click();                              // "打印"
    void N4Click();                              // "首选项"
    void N5Click();                              // "退出"
    void N7Click();                              // "关于"
    void N9Click();                              // "转换为图片"
    void N17Click();                             // "进入官网"
    void PFD1Click() { m_export->PFD1Click(); }  // "转换为PDF"
    void SheetClick() { m_export->SheetClick(); }  // "打印发票单…"
    void cbxzoomChange();
    void pgreadChange();
    void pgreadClose(int index);

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct HandOver {
        std::string path;
        SingleInstance::Reply reply;
    };

    // What the menus, the toolbar and the shortcuts do.
    MainToolBar::Commands ToolBarCommands();
    void FormShow();
    // The tab a page view's message names (the active tab for a message that
    // names none) is made active; false when that tab is gone.
    bool ActivateMessageTab(QEvent* event);
    void OpenRecent(const std::string& path);
    // The page and zoom commands act only on an open document: without one the
    // page box and the zoom list are empty and the commands disabled.
    void UpdateViewCommands();
    // The view's zoom steps, page moves and size changes go to the page commands.
    void ConnectView(BrowserView* view);
    void UpdateTitle();
    // Opens the hand-overs that waited, or refuses them (the window closes).
    void TakeWaitingHandOvers();
    void RefuseWaitingHandOvers();
    bool WaitForPageImages(const std::string& tabKey, PrintCommands::Wait mode);

    PageProfile& m_profile;
    std::string m_ParamFile;
    bool m_shown = false;
    bool m_ready = false;  // the first show has run: hand-overs open at once
    bool m_askingToClose = false;
    std::vector<HandOver> m_waitingHandOvers;
    SingleInstance m_instance;
    // Keeps the user's local service from ending by idle time while the window lives.
    startup::ReaderPresence m_presence;
    // Set when the window begins waiting for the loaders to end: their Send is
    // dropped from then on. `m_reaching` counts loaders inside Send, so the
    // waiting main thread serves those that got in before.
    std::atomic<bool> m_closing{false};
    std::atomic<int> m_reaching{0};

    // After the members above that its workers reach through the window.
    ReaderSession m_session;

    TabSheets* m_pgread = nullptr;
    FindBar* m_findBar = nullptr;
    MainToolBar* m_commands = nullptr;
    PanelDocks* m_docks = nullptr;
    ExportCommands* m_export = nullptr;
    SealCommands* m_seals = nullptr;
};
