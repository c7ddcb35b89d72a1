#include "TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "BrowserView.h"
#include "ExportCommands.h"
#include "FindBar.h"
#include "InvoicePanel.h"
#include "PageProfile.h"
#include "PagesPdf.h"
#include "PanelDocks.h"
#include "QtText.h"
#include "ReaderEvents.h"
#include "SheetPrinting.h"
#include "SidePanel.h"
#include "TfrmAbout.h"
#include "TfrmInit.h"
#include "TfrmLoadPrint.h"
#include "TfrmSetting.h"
#include "TfrmSheet.h"
#include "TfrmYZ.h"
#include "VerdictBar.h"
#include "WindowPlace.h"
#include "app/Config.h"
#include "print/Ofdprintmgr.h"
#include "service/Brthirdinvoice.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "startup/LocalService.h"
#include "support/Aeslib.h"
#include "support/Ini.h"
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
// How long after a tab took the spare view the next one is made: past the
// tab's own first page, which is loading meanwhile.
constexpr int kSpareViewDelayMs = 1500;

// Tab and menu captions take "&" for a mnemonic marker; a file name shows as it is.
QString Caption(const std::string& text) {
    return Q(text).replace('&', "&&");
}

// The toolbar's page and zoom commands, by object name.
constexpr const char* kViewCommands[] = {"BtnCut",        "BtnCopy",       "BtnPaste",
                                         "BtnUndo",       "RzToolButton1", "RzToolButton2",
                                         "RzToolButton3", "RzToolButton4", "RzToolButton5",
                                         "RzToolButton6", "RzToolButton7"};

// The page box selects its text when it takes the focus, so a typed number
// replaces "2/5" instead of joining it.
class SelectAllOnFocus : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        return false;
    }
};

// Marks the window busy while the service is asked (a seal record not filled yet).
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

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
    BuildMenus();
    BuildToolBar();
    addToolBarBreak();
    m_findBar = new FindBar(
        m_session.Find(),
        [this](std::int32_t page) { m_session.View().GoToTypedPage(std::to_string(page)); }, this);
    addToolBar(m_findBar);
    m_pgread = new QTabWidget(this);
    m_pgread->setDocumentMode(true);
    m_pgread->setTabsClosable(true);
    m_pgread->setMovable(false);
    m_pgread->tabBar()->setSelectionBehaviorOnRemove(QTabBar::SelectLeftTab);
    connect(m_pgread, &QTabWidget::currentChanged, this, &TfrmMain::pgreadChange);
    connect(m_pgread, &QTabWidget::tabCloseRequested, this, &TfrmMain::pgreadClose);
    setCentralWidget(m_pgread);
    statusBar()->setSizeGripEnabled(false);
    m_sealVerdict = new QLabel(statusBar());
    m_sealVerdict->setObjectName("sealVerdict");
    m_sealVerdict->setTextFormat(Qt::PlainText);
    // As tall empty as with a verdict, whose Chinese comes from a taller
    // fallback font: a status bar that grew when the verdict came would shrink
    // the page view and lay its page out a second time.
    m_sealVerdict->setText(QStringLiteral("签章"));
    m_sealVerdict->setMinimumHeight(m_sealVerdict->sizeHint().height());
    m_sealVerdict->clear();
    statusBar()->addWidget(m_sealVerdict);
    BuildShortcuts();
    m_docks = new PanelDocks(
        *this, m_session, [this] { return ActiveTabKey(); }, m_invoiceButton, m_sideButton);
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
    return m_instance.ListenOrHandOver(
        paramFile, [this](const QByteArray& path, SingleInstance::Reply reply) {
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

void TfrmMain::BuildMenus() {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    connect(m_fileMenu, &QMenu::aboutToShow, this, &TfrmMain::N1Click);
    m_fileMenu->addAction(QStringLiteral("打开"), this, &TfrmMain::N2Click);
    m_recentMenu = m_fileMenu->addMenu(QStringLiteral("最近打开"));
    m_fileMenu->addAction(QStringLiteral("首选项"), this, &TfrmMain::N4Click);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(QStringLiteral("打印"), this, &TfrmMain::N3Click);
    m_fileMenu->addAction(QStringLiteral("验证"), this, &TfrmMain::VerifyActiveTabSeal);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(QStringLiteral("转换为PDF"), this, &TfrmMain::PFD1Click);
    m_fileMenu->addAction(QStringLiteral("转换为图片"), this, &TfrmMain::N9Click);
    m_fileMenu->addAction(QStringLiteral("打印发票单…"), this, &TfrmMain::SheetClick);
    m_fileMenu->addAction(QStringLiteral("退出"), this, &TfrmMain::N5Click);
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    help->addAction(QStringLiteral("进入官网"), this, &TfrmMain::N17Click);
    help->addAction(QStringLiteral("关于"), this, &TfrmMain::N7Click);
}

void TfrmMain::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    auto button = [&](const char* name, const char* caption, const char* icon, auto handler) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(QString::fromUtf8(caption));
        b->setToolTip(QString::fromUtf8(caption));
        b->setIcon(QIcon(QStringLiteral(":/icons/") + icon + ".svg"));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(40, 60);  // wide enough for four characters under the glyph
        connect(b, &QToolButton::clicked, this, [name, handler] { RunLogged(name, handler); });
        bar->addWidget(b);
    };
    auto spacer = [&] {
        auto* gap = new QWidget(bar);
        gap->setFixedWidth(12);
        bar->addWidget(gap);
    };
    button("BtnOpen", "打开文件", "open", [this] { N2Click(); });
    button("BtnPrint", "打印", "print", [this] { N3Click(); });
    button("BtnVerify", "验证", "verify", [this] { VerifyActiveTabSeal(); });
    spacer();
    button("BtnCut", "实际大小", "actual-size", [this] { m_session.View().SelectZoomStep(0); });
    button("BtnCopy", "适合宽度", "fit-width", [this] { m_session.View().SelectZoomStep(1); });
    button("BtnPaste", "适合高度", "fit-height", [this] { m_session.View().SelectZoomStep(2); });
    button("BtnUndo", "放大", "zoom-in", [this] { m_session.View().ZoomIn(); });
    m_cbxzoom = new QComboBox(bar);
    m_cbxzoom->setObjectName("cbxzoom");
    m_cbxzoom->setToolTip(QStringLiteral("缩放"));
    for (const ZoomStep& step : kZoomSteps) m_cbxzoom->addItem(QString::fromUtf8(step.caption));
    connect(m_cbxzoom, &QComboBox::activated, this, &TfrmMain::cbxzoomChange);
    bar->addWidget(m_cbxzoom);
    button("RzToolButton1", "缩小", "zoom-out", [this] { m_session.View().ZoomOut(); });
    button("RzToolButton2", "顺时针", "rotate-cw", [this] { m_session.View().Rotate(true); });
    button("RzToolButton3", "逆时针", "rotate-ccw", [this] { m_session.View().Rotate(false); });
    spacer();
    button("RzToolButton4", "首页", "first-page", [this] { m_session.View().MovePage(PageMove::First); });
    button("RzToolButton5", "上一页", "previous-page",
           [this] { m_session.View().MovePage(PageMove::Previous); });
    m_edtpage = new QLineEdit(QStringLiteral("1/1"), bar);
    m_edtpage->setObjectName("edtpage");
    m_edtpage->setAlignment(Qt::AlignCenter);
    m_edtpage->setFixedWidth(72);
    m_edtpage->setToolTip(QStringLiteral("当前页/总页数：输入页码后按回车跳转"));
    m_edtpage->installEventFilter(new SelectAllOnFocus(m_edtpage));
    connect(m_edtpage, &QLineEdit::returnPressed, this,
            [this] { m_session.View().GoToTypedPage(m_edtpage->text().toStdString()); });
    // Left without Enter: the box shows the current page again.
    connect(m_edtpage, &QLineEdit::editingFinished, this, [this] { m_session.View().ShowPageIndicator(); });
    bar->addWidget(m_edtpage);
    button("RzToolButton6", "下一页", "next-page", [this] { m_session.View().MovePage(PageMove::Next); });
    button("RzToolButton7", "尾页", "last-page", [this] { m_session.View().MovePage(PageMove::Last); });
    spacer();
    button("BtnInvoice", "发票信息", "invoice",
           [this] { m_docks->ShowInvoicePanel(m_invoiceButton->isChecked()); });
    m_invoiceButton = bar->findChild<QToolButton*>("BtnInvoice");
    m_invoiceButton->setCheckable(true);
    button("BtnSide", "侧边栏", "side-panel", [this] { m_docks->ShowSidePanel(m_sideButton->isChecked()); });
    m_sideButton = bar->findChild<QToolButton*>("BtnSide");
    m_sideButton->setCheckable(true);
}

void TfrmMain::BuildShortcuts() {
    auto shortcut = [this](const QKeySequence& keys, auto handler) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
                [handler] { RunLogged("QShortcut", handler); });
    };
    shortcut(QKeySequence::Open, [this] { N2Click(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (m_pgread->count() > 0) pgreadClose(m_pgread->currentIndex());
    });
    shortcut(QKeySequence::ZoomIn, [this] { m_session.View().ZoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { m_session.View().ZoomIn(); });
    shortcut(QKeySequence::ZoomOut, [this] { m_session.View().ZoomOut(); });
    shortcut(QKeySequence(Qt::Key_PageDown), [this] { m_session.View().MovePage(PageMove::Next); });
    shortcut(QKeySequence(Qt::Key_PageUp), [this] { m_session.View().MovePage(PageMove::Previous); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { m_session.View().MovePage(PageMove::First); });
    shortcut(QKeySequence(Qt::Key_End), [this] { m_session.View().MovePage(PageMove::Last); });
    shortcut(QKeySequence::Find, [this] { m_findBar->Open(); });
    shortcut(QKeySequence(Qt::Key_F3), [this] { m_findBar->Step(true); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { m_findBar->Step(false); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] {
        if (m_pgread->count() > 1)
            m_pgread->setCurrentIndex((m_pgread->currentIndex() + 1) % m_pgread->count());
    });
}

// --- ReaderWindow ------------------------------------------------------------

std::vector<std::string> TfrmMain::SheetKeys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < m_pgread->count(); ++i)
        keys.push_back(m_pgread->widget(i)->objectName().toStdString());
    return keys;
}

std::string TfrmMain::ActiveTabKey() const {
    QWidget* sheet = m_pgread->currentWidget();
    return sheet ? sheet->objectName().toStdString() : std::string();
}

QWidget* TfrmMain::Sheet(const std::string& key) const {
    for (int i = 0; i < m_pgread->count(); ++i)
        if (m_pgread->widget(i)->objectName() == Q(key)) return m_pgread->widget(i);
    return nullptr;
}

void TfrmMain::ActivateSheet(const std::string& key) {
    if (QWidget* sheet = Sheet(key)) m_pgread->setCurrentWidget(sheet);
}

void TfrmMain::AddOpeningSheet(const std::string& caption, const std::string& openingKey) {
    auto* sheet = new QWidget;
    sheet->setObjectName(Q(openingKey));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);  // the verdict bar sits right on the page view
    // What the tab shows until the document's pages are there.
    auto* notice = new QWidget(sheet);
    notice->setObjectName("opening");
    auto* column = new QVBoxLayout(notice);
    column->addStretch();
    auto* text = new QLabel(QStringLiteral("正在打开…"), notice);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* name = new QLabel(Q(caption), notice);
    name->setAlignment(Qt::AlignCenter);
    name->setTextFormat(Qt::PlainText);
    column->addWidget(name);
    auto* cancel = new QPushButton(QStringLiteral("取消"), notice);
    cancel->setObjectName("cancelOpening");
    connect(cancel, &QPushButton::clicked, this, [this, sheet] {
        RunLogged("cancelOpening", [&] { pgreadClose(m_pgread->indexOf(sheet)); });
    });
    column->addWidget(cancel, 0, Qt::AlignCenter);
    column->addStretch();
    layout->addWidget(notice);
    m_pgread->setCurrentIndex(m_pgread->addTab(sheet, Caption(caption)));
    ShowCloseButtonOnActiveTabOnly();
}

BrowserView* TfrmMain::OpenSheetView(const std::string& openingKey, const std::string& tabKey) {
    QWidget* sheet = Sheet(openingKey);
    if (!sheet) return nullptr;
    sheet->setObjectName(Q(tabKey));
    delete sheet->findChild<QWidget*>("opening");
    BrowserView* view = m_spareView.data();
    m_spareView.clear();
    if (view) {
        view->setParent(sheet);
        view->setEnabled(true);
        view->TakeTab(tabKey);
    } else {
        view = new BrowserView(m_profile, this, tabKey, sheet);
    }
    // The seal verdict's bar above the page, the tab's own; shown once the
    // seal lookup has ended with something to say.
    auto* bar = new VerdictBar(sheet);
    connect(bar, &VerdictBar::DetailsRequested, this, [this, tabKey](int seal) {
        RunLogged("VerdictBar", [&] {
            if (auto answer = m_session.Seals().SealDialog(tabKey, seal)) ShowSeal(*answer);
        });
    });
    sheet->layout()->addWidget(bar);
    sheet->layout()->addWidget(view);
    view->show();
    ConnectView(view);
    // Not at once: the tab's own page is loading now.
    PrepareSpareView(kSpareViewDelayMs);
    return view;
}

void TfrmMain::PrepareSpareView(int delayMs) {
    if (m_spareView || m_spareViewPlanned) return;
    m_spareViewPlanned = true;
    QTimer::singleShot(delayMs, this, [this] {
        m_spareViewPlanned = false;
        if (m_spareView || m_askingToClose) return;
        // Shown, so that Chromium makes its drawing surface now too, but one
        // pixel large, under everything else of the window and out of the
        // focus chain.
        m_spareView = new BrowserView(m_profile, this, {}, this);
        m_spareView->setEnabled(false);
        m_spareView->setGeometry(0, 0, 1, 1);
        m_spareView->lower();
        m_spareView->show();
    });
}

void TfrmMain::RemoveSheet(const std::string& key) {
    QWidget* sheet = Sheet(key);
    if (!sheet) return;
    m_pgread->removeTab(m_pgread->indexOf(sheet));
    sheet->deleteLater();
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
        RunLogged("PageClicked", [&] {
            QWidget* sheet = view->parentWidget();
            if (!sheet) return;
            if (auto answer = m_session.Seals().SealDialogAt(sheet->objectName().toStdString(),
                                                         ViewSize(view), at.x(), at.y()))
                ShowSeal(*answer);
        });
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
    return m_cbxzoom->currentIndex();
}

void TfrmMain::SetZoomListIndex(int index) {
    QSignalBlocker quiet(m_cbxzoom);
    m_cbxzoom->setCurrentIndex(index);
}

void TfrmMain::SetPageIndicator(const std::string& text) {
    m_edtpage->setText(Q(text));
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
        if (ActivateMessageTab(event)) VerifyActiveTabSeal();
        return true;
    }
    if (type == QEvent::Wheel) return true;
    if (type == WM_BROWSERCREATED) {
        RunLogged("WM_BROWSERCREATED", [&] {
            // A tab closed before this message came round gets no loaders.
            const std::string key = static_cast<TabEvent*>(event)->TabKey();
            if (!m_session.Registry().Find(key)) return;
            m_session.Seals().LookupStarted(key);
            m_session.Loader().BrowserCreated(key, [this](const std::string& k) { SealLookupEnded(k); });
            ShowSealVerdict();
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
        PrepareSpareView(0);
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
        m_recentMenu->clear();
        for (const std::string& path : *paths) {
            // The path travels with the item; the caption may gain "&" markers.
            QAction* item = m_recentMenu->addAction(Caption(path));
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
            m_recentMenu->clear();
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
        m_export->RememberDialogFolder(ExportCommands::kOpenFolderKey, dialog.selectedFiles().first());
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
        if (dialog.TrustChanged()) TrustChanged();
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

void TfrmMain::VerifyActiveTabSeal() {
    RunLogged("VerifyActiveTabSeal", [&] {
        const std::string key = ActiveTabKey();
        bool startLookup = false;
        std::optional<SealAnswer> answer = m_session.Seals().Verify(key, startLookup);
        if (startLookup) m_session.Loader().FillSealThen(key, [this, key] { SealLookupEnded(key); });
        ShowSealVerdict();
        if (answer) ShowSeal(*answer);
    });
}

void TfrmMain::ShowSeal(const SealAnswer& answer) {
    if (ShowSealAnswer(answer, this)) TrustChanged();
}

void TfrmMain::TrustChanged() {
    for (const std::string& key : m_session.Seals().AskAgain(SheetKeys()))
        m_session.Loader().FillSealThen(
            key, [this, key] { SealLookupEnded(key); }, true);
    ShowSealVerdict();
}

void TfrmMain::SealLookupEnded(const std::string& tabKey) {
    RunLogged("SealLookupEnded", [&] {
        std::optional<SealAnswer> answer = m_session.Seals().LookupEnded(tabKey);
        if (m_session.Seals().AskAgainAfter(tabKey))  // asked before the trust anchors changed
            m_session.Loader().FillSealThen(
                tabKey, [this, tabKey] { SealLookupEnded(tabKey); }, true);
        ShowSealVerdict();
        if (QWidget* sheet = Sheet(tabKey))
            if (auto* bar = sheet->findChild<VerdictBar*>()) bar->Show(m_session.Seals().Bar(tabKey));
        // Shown after the loader is let go; only for the tab still in front.
        if (answer && tabKey == ActiveTabKey())
            QTimer::singleShot(0, this, [this, answer = *answer] {
                RunLogged("VerifyActiveTabSeal", [&] { ShowSeal(answer); });
            });
    });
}

void TfrmMain::ShowSealVerdict() {
    m_sealVerdict->setText(Q(m_session.Seals().VerdictLine(ActiveTabKey())));
}

void TfrmMain::cbxzoomChange() {
    RunLogged("cbxzoomChange", [&] { m_session.View().cbxzoomChange(); });
}

void TfrmMain::pgreadChange() {
    RunLogged("pgreadChange", [&] {
        UpdateViewCommands();
        ShowCloseButtonOnActiveTabOnly();
        UpdateTitle();
        m_session.Tabs().pgreadChange();
        m_docks->RefreshInvoicePanel(true);
        m_docks->RefreshSidePanel();
        m_findBar->ActiveTabChanged();
        ShowSealVerdict();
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
    const bool open = m_pgread && m_pgread->count() > 0;
    for (const char* name : kViewCommands)
        if (auto* button = findChild<QToolButton*>(name)) button->setEnabled(open);
    m_cbxzoom->setEnabled(open);
    m_edtpage->setEnabled(open);
    if (open) return;
    SetZoomListIndex(-1);
    m_edtpage->clear();
}

void TfrmMain::ShowCloseButtonOnActiveTabOnly() {
    QTabBar* bar = m_pgread->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (QWidget* close = bar->tabButton(i, QTabBar::RightSide))
            close->setVisible(i == bar->currentIndex());
}

void TfrmMain::UpdateTitle() {
    const int index = m_pgread->currentIndex();
    setWindowTitle(index < 0 ? QString::fromUtf8(kCaption)
                             : m_pgread->tabText(index).replace("&&", "&") + " - " +
                                   QString::fromUtf8(kCaption));
}
