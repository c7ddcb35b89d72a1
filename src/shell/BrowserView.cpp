#include "BrowserView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>

#include "PageProfile.h"
#include "ReaderEvents.h"

BrowserView::BrowserView(PageProfile& profile, QObject* mainWindow, QWidget* parent)
    : QWebEngineView(parent), m_profile(profile), m_mainWindow(mainWindow) {
    auto* page = new QWebEnginePage(profile.Profile(), this);
    page->setBackgroundColor(Qt::white);
    setPage(page);
    connect(this, &QWebEngineView::loadFinished, this, [this] {
        if (m_created) return;
        m_created = true;
        reader_events::Post(m_mainWindow, reader_events::WM_BROWSERCREATED);
    });
    load(QUrl(QStringLiteral("about:blank")));
}

BrowserView::~BrowserView() { m_profile.Forget(this); }

void BrowserView::LoadDocument(const std::string& html) {
    if (!m_created) return;
    load(m_profile.Publish(this, QByteArray::fromStdString(html)));
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("验证")), &QAction::triggered, this,
            [this] { reader_events::Post(m_mainWindow, reader_events::WM_SEALVERIFY); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("复制")), &QAction::triggered, this,
            [this] { page()->triggerAction(QWebEnginePage::Copy); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("打印")), &QAction::triggered, this,
            [this] { reader_events::Post(m_mainWindow, reader_events::WM_PRINTDOC); });
    menu.exec(event->globalPos());
}
