#include "BrowserView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "PageProfile.h"
#include "ReaderEvents.h"

namespace {

// A view's page goes only where its view sends it: the page documents the view
// loads itself (or reloads). Page content is data from documents and from
// whatever service SERVER.INI names, so a link in it, of any scheme (http,
// file, smb, mailto, javascript, data, a fragment), opens nothing and leaves
// the page as it is; links are not even handed to the desktop.
class DocumentPage : public QWebEnginePage {
  public:
    DocumentPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        // A click on a link is stopped before it becomes a navigation: one
        // within the page (a fragment) would not even be asked about below.
        // The page's own scripts stay off; this runs in the reader's world.
        QWebEngineScript guard;
        guard.setName(QStringLiteral("lqreader-links"));
        guard.setWorldId(QWebEngineScript::ApplicationWorld);
        guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
        guard.setRunsOnSubFrames(true);
        guard.setSourceCode(QStringLiteral(
            "for (const type of ['click', 'auxclick']) document.addEventListener(type, e => {"
            "  for (let n = e.target; n; n = n.parentNode)"
            "    if (n.localName === 'a' || n.localName === 'area') { e.preventDefault(); return; }"
            "}, true);"));
        scripts().insert(guard);
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return isMainFrame && (type == NavigationTypeTyped || type == NavigationTypeReload) &&
               url.scheme() == QLatin1String(PageProfile::kScheme);
    }
};

}  // namespace

BrowserView::BrowserView(PageProfile& profile, QObject* mainWindow, std::string tabKey,
                         QWidget* parent)
    : QWebEngineView(parent),
      m_profile(profile),
      m_mainWindow(mainWindow),
      m_tabKey(std::move(tabKey)) {
    auto* page = new DocumentPage(profile.Profile(), this);
    page->setBackgroundColor(Qt::white);
    setPage(page);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok) emit DocumentShown();
    });
    setAcceptDrops(false);  // files dropped on a page go to the window, which opens them
    // Posted: the main window handles it after the tab that holds this view is
    // registered.
    reader_events::Post(m_mainWindow, reader_events::WM_BROWSERCREATED, m_tabKey);
}

BrowserView::~BrowserView() { m_profile.Forget(this); }

void BrowserView::LoadDocument(const std::string& html) {
    load(m_profile.Publish(this, QByteArray::fromStdString(html)));
}

bool BrowserView::event(QEvent* event) {
    // Chromium draws into a child widget that it creates when it needs one.
    if (event->type() == QEvent::ChildPolished)
        static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    return QWebEngineView::event(event);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
    // The page would take the paging keys for scrolling; they page the document.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                if (key->modifiers() == Qt::NoModifier) {
                    event->ignore();
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("验证")), &QAction::triggered, this,
            [this] { reader_events::Post(m_mainWindow, reader_events::WM_SEALVERIFY, m_tabKey); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("复制")), &QAction::triggered, this,
            [this] { page()->triggerAction(QWebEnginePage::Copy); });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("打印")), &QAction::triggered, this,
            [this] { reader_events::Post(m_mainWindow, reader_events::WM_PRINTDOC, m_tabKey); });
    menu.exec(event->globalPos());
}
