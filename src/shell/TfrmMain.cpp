#include "TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "BrowserView.h"
#include "ExportCommands.h"
#include "FindBar.h"
#include "InvoicePanel.h"
#include "MainToolBar.h"
#include "PageProfile.h"
#include "PanelDocks.h"
#include "QtText.h"
#include "ReaderEvents.h"
#include "SealCommands.h"
#include "SidePanel.h"
#include "TabSheets.h"
#include "TfrmAbout.h"
#include "TfrmInit.h"
#include "TfrmLoadPrint.h"
#include "TfrmSetting.h"
#include "TfrmYZ.h"
#include "VerdictBar.h"
#include "WindowPlace.h"
#include "service/Transports.h"
#include "support/Log.h"
#include "tabs/History.h"
#include "tabs/PageImages.h"
#include "tabs/Retrieval.h"
#include "tabs/TabSeal.h"

namespace {

constexpr const char* kWebsite = "http://www.lqreader.cn/?lqreader";

// Small enough that the window fits a 1366 x 768 screen, and a 1600 x 1000
// one at 150%; the toolbar offers what does not fit behind its "»" button.
constexpr QSize kMinimumSize{640, 420};
// The size the window has when it is first shown not maximised.
constexpr QSize kDefaultSize{856, 722};

}  // namespace

TfrmMain::TfrmMain(std::string programFolder, std::string paramFile, PageProfile& profile,
                   QWidget* parent)
    : QMainWindow(parent),
      m_profile(profile),
      m_ParamFile(std::move(paramFile)),
      m_session(std::move(programFolder), *this, *this,
                [this](const std::string& key, PrintCommands::Wait mode) {
                    return WaitForPageImages(key, mode);
                }) {
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(":/icons/lqreader.svg"));
    m_export = new ExportCommands(*this, *this, m_session,
                                  [this](const std::string& key, PrintCommands::Wait mode) {
                                      return WaitForPageImages(key, mode);
                                  });
    m_commands = new MainToolBar(*this, m_session.View(), ToolBarCommands());
    addToolBarBreak();
    m_findBar = new FindBar(
        m_session.Find(),
        [this](std::int32_t page) { m_session.View().GoToTypedPage(std::to_string(page)); }, this);
    addToolBar(m_findBar);
    m_pgread = new TabSheets(m_profile, *this, [this] { return !m_askingToClose; });
    connect(m_pgread, &QTabWidget::currentChanged, this, &TfrmMain::pgreadChange);
    connect(m_pgread, &QTabWidget::tabCloseRequested, this, &TfrmMain::pgreadClose);
    setCentralWidget(m_pgread);
    statusBar()->setSizeGripEnabled(false);
    m_seals = new SealCommands(*this, m_session, *m_pgread);
    m_docks = new PanelDocks(
        *this, m_session, [this] { return ActiveTabKey(); }, m_commands->InvoiceButton(),
        m_commands->SideButton());
    UpdateViewCommands();
    resize(kDefaultSize);
    setMinimumSize(kMinimumSize);
    setAcceptDrops(true);
}

TfrmMain::~TfrmMain() {
    RefuseWaitingHandOvers();
    m_instance.Close();
    WaitForLoaders(3000);
    m_session.Tabs().cleartab();
}

bool TfrmMain::ListenForHandOvers(const QByteArray& paramFile) {
    return m_instance.ListenOrHandOver(paramFile,
                                       [this](const QByteArray& path, SingleInstance::Reply reply) {
                                           WMCopyData(path.toStdString(), std::move(reply));
                                       });
}

bool TfrmMain::StartUp() {
    if (m_session.App().m_HttpLib >= 1 && m_session.Transport().SelectTransport() != 0) {
        const std::string name = Transports::ModuleFileName(m_session.App().m_HttpLib);
        ShowMessage("网络模块" + name + "不存在");
        WriteLog("网络模块" + name + "不存在，开始自动以httplib=0系统模块");
        return false;
    }
    try {
        TfrmInit splash(m_session.App(), this);
        return splash.exec() == QDialog::Accepted;
    } catch (const std::exception&) {
        ShowMessage("初始化窗口异常");
        return false;
    }
}

// --- ReaderWindow ------------------------------------------------------------

std::vector<std::string> TfrmMain::SheetKeys() const {
    return m_pgread->Keys();
}

std::string TfrmMain::ActiveTabKey() const {
    return m_pgread->ActiveKey();
}

void TfrmMain::ActivateSheet(const std::string& key) {
    m_pgread->Activate(key);
}

void TfrmMain::AddOpeningSheet(const std::string& caption, const std::string& openingKey) {
    m_pgread->AddOpening(caption, openingKey);
}

BrowserView* TfrmMain::OpenSheetView(const std::string& openingKey, const std::string& tabKey) {
    const TabSheets::Opened opened = m_pgread->OpenView(openingKey, tabKey);
    if (!opened.view) return nullptr;
    connect(opened.bar, &VerdictBar::DetailsRequested, this,
            [this, tabKey](int seal) { m_seals->ShowSealOf(tabKey, seal); });
    ConnectView(opened.view);
    return opened.view;
}

void TfrmMain::RemoveSheet(const std::string& key) {
    m_pgread->Remove(key);
}

void TfrmMain::ConnectView(BrowserView* view) {
    connect(view, &BrowserView::ZoomSteps, this, [this](int steps) {
        for (; steps > 0; --steps) m_session.View().ZoomIn();
        for (; steps < 0; ++steps) m_session.View().ZoomOut();
    });
    connect(view, &BrowserView::WheelPastPage, this, [this, view](PageMove move) {
        // Wheeling up into the page before goes on from its end.
        view->ShowEndOfNextDocument(move == PageMove::Previous);
        if (!m_session.View().MovePage(move)) view->ShowEndOfNextDocument(false);
    });
    connect(view, &BrowserView::DocumentShown, this, [this, view] {
        m_findBar->PageShown(view);
        m_docks->RefreshSidePanel();  // the current page marked
    });
    connect(view, &BrowserView::Resized, this, [this, view] {
        if (QWidget* sheet = view->parentWidget())
            m_session.View().ReLayOut(sheet->objectName().toStdString());
    });
    // A click on a seal's stamp opens the seal dialog at that seal.
    connect(view, &BrowserView::PageClicked, this, [this, view](QPointF at) {
        if (QWidget* sheet = view->parentWidget())
            m_seals->ShowSealAt(sheet->objectName().toStdString(), ViewSize(view), at.x(), at.y());
    });
}

void TfrmMain::DestroyView(BrowserView* view) {
    delete view;
}

void TfrmMain::LoadPage(BrowserView* view, const std::string& html) {
    view->LoadDocument(html);
}

ViewBox TfrmMain::ViewSize(const BrowserView* view) const {
    if (!view) return {};
    // Qt's device-independent pixels are the page's CSS pixels; the physical
    // density is given in the same pixels.
    const QScreen* screen = view->screen();
    return ViewBox{static_cast<double>(view->width()), static_cast<double>(view->height()),
                   screen ? screen->physicalDotsPerInch() : 0};
}

int TfrmMain::ZoomListIndex() const {
    return m_commands->ZoomList()->currentIndex();
}

void TfrmMain::SetZoomListIndex(int index) {
    m_commands->SetZoomIndex(index);
}

void TfrmMain::SetPageIndicator(const std::string& text) {
    m_commands->PageBox()->setText(Q(text));
}

void TfrmMain::ShowMessage(const std::string& text) {
    // A message during a wait (a failed opening) is read with the normal pointer.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kCaption), Q(text), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);  // reasons quote file names and service texts
    box.exec();
    if (busy) QApplication::restoreOverrideCursor();
}

// --- MainThread --------------------------------------------------------------

void TfrmMain::Send(std::function<void()> task) {
    if (QThread::currentThread() == thread()) {
        task();
        return;
    }
    ++m_reaching;
    if (!m_closing) QMetaObject::invokeMethod(this, std::move(task), Qt::BlockingQueuedConnection);
    --m_reaching;
}

void TfrmMain::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool TfrmMain::WaitForLoaders(int timeoutMs) {
    m_closing = true;
    QElapsedTimer clock;
    clock.start();
    while ((m_reaching > 0 || m_session.Threads().Running() > 0) && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_session.Threads().WaitIdle(std::chrono::milliseconds(10));
    }
    return m_reaching == 0 && m_session.Threads().Running() == 0;
}

// --- window events -----------------------------------------------------------

bool TfrmMain::event(QEvent* event) {
    using namespace reader_events;
    const QEvent::Type type = event->type();
    if (type == WM_PRINTLOADED) return true;
    if (type == WM_SEALVERIFY) {
        if (ActivateMessageTab(event)) m_seals->VerifyActiveTab();
        return true;
    }
    if (type == QEvent::Wheel) return true;
    if (type == WM_BROWSERCREATED) {
        RunLogged("WM_BROWSERCREATED", [&] {
            // A tab closed before this message came round gets no loaders.
            const std::string key = static_cast<TabEvent*>(event)->TabKey();
            if (!m_session.Registry().Find(key)) return;
            m_seals->LookupStarted(key);
            if (key == ActiveTabKey()) m_docks->RefreshInvoicePanel(true);
        });
        return true;
    }
    if (type == WM_PRINTDOC) {
        if (ActivateMessageTab(event)) N3Click();
        return true;
    }
    return QMainWindow::event(event);
}

bool TfrmMain::ActivateMessageTab(QEvent* event) {
    const auto* message = dynamic_cast<const reader_events::TabEvent*>(event);
    const std::string key = message ? message->TabKey() : ActiveTabKey();
    if (!m_session.Registry().Find(key)) return false;
    ActivateSheet(key);
    return true;
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    // On another screen "实际大小" has another scale.
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
        for (const std::string& key : SheetKeys()) m_session.View().ReLayOut(key);
    });
    // After the first paint of the maximised window.
    QTimer::singleShot(0, this, &TfrmMain::FormShow);
}

void TfrmMain::FormShow() {
    RunLogged("FormShow", [&] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
        setPalette(palette);
        WriteLog("path" + m_session.App().m_AppPath);
        m_session.Tabs().OpenFile(m_ParamFile);
        m_ParamFile.clear();
        m_ready = true;
        // Hand-overs that came while the splash ran, in the order they came.
        TakeWaitingHandOvers();
        m_pgread->PrepareSpareView(0);
    });
}

void TfrmMain::WMCopyData(const std::string& path, SingleInstance::Reply reply) {
    RunLogged("WMCopyData", [&] {
        if (m_closing) {
            if (reply) reply(false);
            return;
        }
        // Before the splash ends the service address is not known; while the
        // user is asked whether to close, the answer decides.
        if (!m_ready || m_askingToClose) {
            m_waitingHandOvers.push_back({path, std::move(reply)});
            return;
        }
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
        m_session.Tabs().OpenFile(path);
        if (reply) reply(true);
    });
}

void TfrmMain::TakeWaitingHandOvers() {
    for (HandOver& handOver : std::exchange(m_waitingHandOvers, {}))
        WMCopyData(handOver.path, std::move(handOver.reply));
}

void TfrmMain::RefuseWaitingHandOvers() {
    for (HandOver& handOver : std::exchange(m_waitingHandOvers, {}))
        if (handOver.reply) handOver.reply(false);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (m_pgread->count() > 0) {
        m_askingToClose = true;
        const auto answer = QMessageBox::question(this, QStringLiteral("提示"),
                                                  QStringLiteral("是否要关闭阅读器？"),
                                                  QMessageBox::Yes | QMessageBox::No);
        m_askingToClose = false;
        if (answer != QMessageBox::Yes) {
            event->ignore();
            TakeWaitingHandOvers();
            return;
        }
    }
    // From here on a second start becomes the reader itself.
    m_closing = true;
    m_instance.Close();
    RefuseWaitingHandOvers();
    SaveWindowPlace(*this, m_session.App());
    m_session.Tabs().cleartab();
    m_pgread->clear();
    event->accept();
}

void TfrmMain::ShowFirstTime() {
    ShowAtLastPlace(*this, m_session.App(), kDefaultSize);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    RunLogged("dropEvent", [&] {
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) WMCopyData(url.toLocalFile().toStdString());
    });
    event->acceptProposedAction();
}

// --- commands ----------------------------------------------------------------

void TfrmMain::N1Click() {
    RunLogged("N1Click", [&] {
        std::optional<std::vector<std::string>> paths = m_session.History().RecentFileList();
        if (!paths) return;
        m_commands->RecentMenu()->clear();
        for (const std::string& path : *paths) {
            // The path travels with the item; the caption may gain "&" markers.
            QAction* item = m_commands->RecentMenu()->addAction(Caption(path));
            connect(item, &QAction::triggered, this, [this, path] { OpenRecent(path); });
        }
    });
}

void TfrmMain::OpenRecent(const std::string& path) {
    RunLogged("NCustomClick", [&] {
        if (UnreadableReason(path) == kFileMissing) {  // moved or deleted since
            QMessageBox ask(QMessageBox::Question, QString::fromUtf8(kCaption),
                            Q("文件不存在：" + path + "\n是否从最近打开中删除？"),
                            QMessageBox::Yes | QMessageBox::No, this);
            ask.setTextFormat(Qt::PlainText);
            if (ask.exec() != QMessageBox::Yes) return;
            if (!m_session.History().RemoveRecentFile(path)) ShowMessage("最近打开未能更新");
            m_commands->RecentMenu()->clear();
            N1Click();
            return;
        }
        m_session.Tabs().OpenFile(path);
    });
}

void TfrmMain::N2Click() {
    RunLogged("N2Click", [&] {
        QFileDialog dialog(this);
        dialog.setObjectName("dlgOpen");
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(QStringLiteral("(OFD文件) (*.ofd *.OFD *.pdf *.PDF)"));
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setDirectory(m_export->DialogFolder(ExportCommands::kOpenFolderKey));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        m_export->RememberDialogFolder(ExportCommands::kOpenFolderKey,
                                       dialog.selectedFiles().first());
        std::vector<std::string> paths;
        for (const QString& file : dialog.selectedFiles()) paths.push_back(file.toStdString());
        m_session.Tabs().OpenFiles(paths);
    });
}

void TfrmMain::N3Click() {
    RunLogged("N3Click", [&] { m_session.Print().N3Click(); });
}

bool TfrmMain::WaitForPageImages(const std::string& tabKey, PrintCommands::Wait mode) {
    TfrmLoadPrint box(
        static_cast<int>(mode),
        [this, tabKey](TfrmLoadPrint* shown) {
            QPointer<TfrmLoadPrint> target(shown);
            m_session.Loader().FillPageImagesThen(tabKey, [target] {
                if (target) reader_events::Send(target, reader_events::WM_PRINTLOADED);
            });
        },
        this);
    return box.exec() == QDialog::Accepted;
}

void TfrmMain::N4Click() {
    RunLogged("N4Click", [&] {
        TfrmSetting dialog(m_session.App(), this);
        dialog.exec();
        if (dialog.TrustChanged()) m_seals->TrustChanged();
    });
}

void TfrmMain::N5Click() {
    RunLogged("N5Click", [&] { close(); });
}

void TfrmMain::N7Click() {
    RunLogged("N7Click", [&] {
        TfrmAbout dialog(m_session.App(), this);
        dialog.exec();
    });
}

void TfrmMain::N9Click() {
    RunLogged("N9Click", [&] { m_session.Print().N9Click(); });
}

void TfrmMain::N17Click() {
    RunLogged("N17Click", [&] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kWebsite))); });
}

void TfrmMain::cbxzoomChange() {
    RunLogged("cbxzoomChange", [&] { m_session.View().cbxzoomChange(); });
}

void TfrmMain::pgreadChange() {
    RunLogged("pgreadChange", [&] {
        UpdateViewCommands();
        m_pgread->ShowCloseButtonOnActiveTabOnly();
        UpdateTitle();
        m_session.Tabs().pgreadChange();
        m_docks->RefreshInvoicePanel(true);
        m_docks->RefreshSidePanel();
        m_findBar->ActiveTabChanged();
        m_seals->ShowVerdictLine();
    });
}

void TfrmMain::pgreadClose(int index) {
    RunLogged("pgreadClose", [&] {
        QWidget* sheet = m_pgread->widget(index);
        if (!sheet) return;
        m_session.Tabs().CloseTab(sheet->objectName().toStdString());
        m_pgread->removeTab(index);
        sheet->deleteLater();
    });
}

void TfrmMain::UpdateViewCommands() {
    m_commands->UpdateViewCommands(m_pgread && m_pgread->count() > 0);
}

MainToolBar::Commands TfrmMain::ToolBarCommands() {
    MainToolBar::Commands c;
    c.fileMenuShown = [this] { N1Click(); };
    c.open = [this] { N2Click(); };
    c.print = [this] { N3Click(); };
    c.verify = [this] { m_seals->VerifyActiveTab(); };
    c.preferences = [this] { N4Click(); };
    c.pdf = [this] { PFD1Click(); };
    c.images = [this] { N9Click(); };
    c.sheet = [this] { SheetClick(); };
    c.quit = [this] { N5Click(); };
    c.website = [this] { N17Click(); };
    c.about = [this] { N7Click(); };
    c.closeTab = [this] {
        if (m_pgread->count() > 0) pgreadClose(m_pgread->currentIndex());
    };
    c.nextTab = [this] {
        if (m_pgread->count() > 1)
            m_pgread->setCurrentIndex((m_pgread->currentIndex() + 1) % m_pgread->count());
    };
    c.find = [this] { m_findBar->Open(); };
    c.findNext = [this] { m_findBar->Step(true); };
    c.findPrevious = [this] { m_findBar->Step(false); };
    c.zoomChosen = [this] { cbxzoomChange(); };
    c.showInvoicePanel = [this](bool shown) { m_docks->ShowInvoicePanel(shown); };
    c.showSidePanel = [this](bool shown) { m_docks->ShowSidePanel(shown); };
    return c;
}

void TfrmMain::UpdateTitle() {
    const int index = m_pgread->currentIndex();
    setWindowTitle(index < 0 ? QString::fromUtf8(kCaption)
                             : m_pgread->tabText(index).replace("&&", "&") + " - " +
                                   QString::fromUtf8(kCaption));
}
