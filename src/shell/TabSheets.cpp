#include "TabSheets.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "BrowserView.h"
#include "QtText.h"
#include "VerdictBar.h"

namespace {

// How long after a tab took the spare view the next one is made: past the
// tab's own first page, which is loading meanwhile.
constexpr int kSpareViewDelayMs = 1500;

}  // namespace

TabSheets::TabSheets(PageProfile& profile, QWidget& mainWindow, std::function<bool()> spareWanted)
    : QTabWidget(&mainWindow),
      m_profile(profile),
      m_mainWindow(mainWindow),
      m_spareWanted(std::move(spareWanted)) {
    setDocumentMode(true);
    setTabsClosable(true);
    setMovable(false);
    tabBar()->setSelectionBehaviorOnRemove(QTabBar::SelectLeftTab);
}

std::vector<std::string> TabSheets::Keys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < count(); ++i) keys.push_back(widget(i)->objectName().toStdString());
    return keys;
}

std::string TabSheets::ActiveKey() const {
    QWidget* sheet = currentWidget();
    return sheet ? sheet->objectName().toStdString() : std::string();
}

QWidget* TabSheets::Sheet(const std::string& key) const {
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == Q(key)) return widget(i);
    return nullptr;
}

void TabSheets::Activate(const std::string& key) {
    if (QWidget* sheet = Sheet(key)) setCurrentWidget(sheet);
}

void TabSheets::AddOpening(const std::string& caption, const std::string& openingKey) {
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
    connect(cancel, &QPushButton::clicked, this,
            [this, sheet] { emit tabCloseRequested(indexOf(sheet)); });
    column->addWidget(cancel, 0, Qt::AlignCenter);
    column->addStretch();
    layout->addWidget(notice);
    setCurrentIndex(addTab(sheet, Caption(caption)));
    ShowCloseButtonOnActiveTabOnly();
}

TabSheets::Opened TabSheets::OpenView(const std::string& openingKey, const std::string& tabKey) {
    QWidget* sheet = Sheet(openingKey);
    if (!sheet) return {};
    sheet->setObjectName(Q(tabKey));
    delete sheet->findChild<QWidget*>("opening");
    BrowserView* view = m_spareView.data();
    m_spareView.clear();
    if (view) {
        view->setParent(sheet);
        view->setEnabled(true);
        view->TakeTab(tabKey);
    } else {
        view = new BrowserView(m_profile, &m_mainWindow, tabKey, sheet);
    }
    // The seal verdict's bar above the page, the tab's own; shown once the
    // seal lookup has ended with something to say.
    auto* bar = new VerdictBar(sheet);
    sheet->layout()->addWidget(bar);
    sheet->layout()->addWidget(view);
    view->show();
    // Not at once: the tab's own page is loading now.
    PrepareSpareView(kSpareViewDelayMs);
    return {view, bar};
}

void TabSheets::PrepareSpareView(int delayMs) {
    if (m_spareView || m_spareViewPlanned) return;
    m_spareViewPlanned = true;
    QTimer::singleShot(delayMs, this, [this] {
        m_spareViewPlanned = false;
        if (m_spareView || !m_spareWanted()) return;
        // Shown, so that Chromium makes its drawing surface now too, but one
        // pixel large, under everything else of the window and out of the
        // focus chain.
        m_spareView = new BrowserView(m_profile, &m_mainWindow, {}, &m_mainWindow);
        m_spareView->setEnabled(false);
        m_spareView->setGeometry(0, 0, 1, 1);
        m_spareView->lower();
        m_spareView->show();
    });
}

void TabSheets::Remove(const std::string& key) {
    QWidget* sheet = Sheet(key);
    if (!sheet) return;
    removeTab(indexOf(sheet));
    sheet->deleteLater();
}

void TabSheets::ShowCloseButtonOnActiveTabOnly() {
    QTabBar* bar = tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (QWidget* close = bar->tabButton(i, QTabBar::RightSide))
            close->setVisible(i == bar->currentIndex());
}
