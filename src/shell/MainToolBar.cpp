#include "MainToolBar.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "support/Log.h"
#include "view/PageCommands.h"
#include "view/PageGeometry.h"

namespace {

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

}  // namespace

MainToolBar::MainToolBar(QMainWindow& window, PageCommands& view, Commands commands)
    : QObject(&window), m_window(window), m_view(view), m_commands(std::move(commands)) {
    BuildMenus();
    BuildToolBar();
    BuildShortcuts();
}

void MainToolBar::BuildMenus() {
    QMenu* file = m_window.menuBar()->addMenu(QStringLiteral("文件"));
    connect(file, &QMenu::aboutToShow, this, [this] { m_commands.fileMenuShown(); });
    file->addAction(QStringLiteral("打开"), this, [this] { m_commands.open(); });
    m_recentMenu = file->addMenu(QStringLiteral("最近打开"));
    file->addAction(QStringLiteral("首选项"), this, [this] { m_commands.preferences(); });
    file->addSeparator();
    file->addAction(QStringLiteral("打印"), this, [this] { m_commands.print(); });
    file->addAction(QStringLiteral("验证"), this, [this] { m_commands.verify(); });
    file->addSeparator();
    file->addAction(QStringLiteral("转换为PDF"), this, [this] { m_commands.pdf(); });
    file->addAction(QStringLiteral("转换为图片"), this, [this] { m_commands.images(); });
    file->addAction(QStringLiteral("打印发票单…"), this, [this] { m_commands.sheet(); });
    file->addAction(QStringLiteral("退出"), this, [this] { m_commands.quit(); });
    QMenu* help = m_window.menuBar()->addMenu(QStringLiteral("帮助"));
    help->addAction(QStringLiteral("进入官网"), this, [this] { m_commands.website(); });
    help->addAction(QStringLiteral("关于"), this, [this] { m_commands.about(); });
}

void MainToolBar::BuildToolBar() {
    QToolBar* bar = m_window.addToolBar(QStringLiteral("工具栏"));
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
    button("BtnOpen", "打开文件", "open", [this] { m_commands.open(); });
    button("BtnPrint", "打印", "print", [this] { m_commands.print(); });
    button("BtnVerify", "验证", "verify", [this] { m_commands.verify(); });
    spacer();
    button("BtnCut", "实际大小", "actual-size", [this] { m_view.SelectZoomStep(0); });
    button("BtnCopy", "适合宽度", "fit-width", [this] { m_view.SelectZoomStep(1); });
    button("BtnPaste", "适合高度", "fit-height", [this] { m_view.SelectZoomStep(2); });
    button("BtnUndo", "放大", "zoom-in", [this] { m_view.ZoomIn(); });
    m_cbxzoom = new QComboBox(bar);
    m_cbxzoom->setObjectName("cbxzoom");
    m_cbxzoom->setToolTip(QStringLiteral("缩放"));
    for (const ZoomStep& step : kZoomSteps) m_cbxzoom->addItem(QString::fromUtf8(step.caption));
    connect(m_cbxzoom, &QComboBox::activated, this, [this] { m_commands.zoomChosen(); });
    bar->addWidget(m_cbxzoom);
    button("RzToolButton1", "缩小", "zoom-out", [this] { m_view.ZoomOut(); });
    button("RzToolButton2", "顺时针", "rotate-cw", [this] { m_view.Rotate(true); });
    button("RzToolButton3", "逆时针", "rotate-ccw", [this] { m_view.Rotate(false); });
    spacer();
    button("RzToolButton4", "首页", "first-page", [this] { m_view.MovePage(PageMove::First); });
    button("RzToolButton5", "上一页", "previous-page",
           [this] { m_view.MovePage(PageMove::Previous); });
    m_edtpage = new QLineEdit(QStringLiteral("1/1"), bar);
    m_edtpage->setObjectName("edtpage");
    m_edtpage->setAlignment(Qt::AlignCenter);
    m_edtpage->setFixedWidth(72);
    m_edtpage->setToolTip(QStringLiteral("当前页/总页数：输入页码后按回车跳转"));
    m_edtpage->installEventFilter(new SelectAllOnFocus(m_edtpage));
    connect(m_edtpage, &QLineEdit::returnPressed, this,
            [this] { m_view.GoToTypedPage(m_edtpage->text().toStdString()); });
    // Left without Enter: the box shows the current page again.
    connect(m_edtpage, &QLineEdit::editingFinished, this, [this] { m_view.ShowPageIndicator(); });
    bar->addWidget(m_edtpage);
    button("RzToolButton6", "下一页", "next-page", [this] { m_view.MovePage(PageMove::Next); });
    button("RzToolButton7", "尾页", "last-page", [this] { m_view.MovePage(PageMove::Last); });
    spacer();
    button("BtnInvoice", "发票信息", "invoice",
           [this] { m_commands.showInvoicePanel(m_invoiceButton->isChecked()); });
    m_invoiceButton = bar->findChild<QToolButton*>("BtnInvoice");
    m_invoiceButton->setCheckable(true);
    button("BtnSide", "侧边栏", "side-panel",
           [this] { m_commands.showSidePanel(m_sideButton->isChecked()); });
    m_sideButton = bar->findChild<QToolButton*>("BtnSide");
    m_sideButton->setCheckable(true);
}

void MainToolBar::BuildShortcuts() {
    auto shortcut = [this](const QKeySequence& keys, auto handler) {
        connect(new QShortcut(keys, &m_window), &QShortcut::activated, this,
                [handler] { RunLogged("QShortcut", handler); });
    };
    shortcut(QKeySequence::Open, [this] { m_commands.open(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { m_commands.closeTab(); });
    shortcut(QKeySequence::ZoomIn, [this] { m_view.ZoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { m_view.ZoomIn(); });
    shortcut(QKeySequence::ZoomOut, [this] { m_view.ZoomOut(); });
    shortcut(QKeySequence(Qt::Key_PageDown), [this] { m_view.MovePage(PageMove::Next); });
    shortcut(QKeySequence(Qt::Key_PageUp), [this] { m_view.MovePage(PageMove::Previous); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { m_view.MovePage(PageMove::First); });
    shortcut(QKeySequence(Qt::Key_End), [this] { m_view.MovePage(PageMove::Last); });
    shortcut(QKeySequence::Find, [this] { m_commands.find(); });
    shortcut(QKeySequence(Qt::Key_F3), [this] { m_commands.findNext(); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { m_commands.findPrevious(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { m_commands.nextTab(); });
}

void MainToolBar::UpdateViewCommands(bool documentOpen) {
    for (const char* name : kViewCommands)
        if (auto* button = m_window.findChild<QToolButton*>(name)) button->setEnabled(documentOpen);
    m_cbxzoom->setEnabled(documentOpen);
    m_edtpage->setEnabled(documentOpen);
    if (documentOpen) return;
    SetZoomIndex(-1);
    m_edtpage->clear();
}

void MainToolBar::SetZoomIndex(int index) {
    QSignalBlocker quiet(m_cbxzoom);
    m_cbxzoom->setCurrentIndex(index);
}
