#include "BrowserView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWheelEvent>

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
        if (!ok) return;
        if (std::exchange(m_showEnd, false))
            QWebEngineView::page()->runJavaScript(
                QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight)"),
                QWebEngineScript::ApplicationWorld);
        emit DocumentShown();
    });
    // One layout per settled size, not one per step of a window being dragged larger.
    m_resizeSettle.setSingleShot(true);
    m_resizeSettle.setInterval(60);
    connect(&m_resizeSettle, &QTimer::timeout, this, &BrowserView::Resized);
    setAcceptDrops(false);  // files dropped on a page go to the window, which opens them
    if (!m_tabKey.empty()) TakeTab(std::move(m_tabKey));
}

void BrowserView::TakeTab(std::string tabKey) {
    m_tabKey = std::move(tabKey);
    // Posted: the main window handles it after the tab that holds this view is
    // registered.
    reader_events::Post(m_mainWindow, reader_events::WM_BROWSERCREATED, m_tabKey);
}

BrowserView::~BrowserView() {
    m_profile.Forget(this);
}

void BrowserView::LoadDocument(const std::string& html) {
    load(m_profile.Publish(this, QByteArray::fromStdString(html)));
}

bool BrowserView::event(QEvent* event) {
    // Chromium draws into a child widget that it creates when it needs one.
    if (event->type() == QEvent::ChildPolished)
        static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    return QWebEngineView::event(event);
}

void BrowserView::resizeEvent(QResizeEvent* event) {
    QWebEngineView::resizeEvent(event);
    m_resizeSettle.start();
}

bool BrowserView::Wheel(QWheelEvent* wheel) {
    const int delta = wheel->angleDelta().y();
    if (wheel->modifiers() & Qt::ControlModifier) {
        if (const int steps = m_zoomWheel.Add(delta)) emit ZoomSteps(steps);
        return true;  // never the browser's own zoom
    }
    // Momentum after the fingers left a touchpad scrolls, but turns no page.
    if (wheel->modifiers() != Qt::NoModifier || wheel->phase() == Qt::ScrollMomentum) return false;
    // Qt WebEngine gives the scroll position and the contents' size in device
    // pixels; the view's size is in the page's CSS pixels.
    const double dpr = devicePixelRatioF();
    const QSizeF content = page()->contentsSize() / dpr;
    const ScrollEdges edges =
        EdgesOf(page()->scrollPosition().y() / dpr, content.width(), content.height(),
                ViewBox{static_cast<double>(width()), static_cast<double>(height()), 0});
    if (std::optional<PageMove> move = m_pager.Wheel(delta, edges)) {
        emit WheelPastPage(*move);
        return true;
    }
    return false;
}

// Two fingers moving apart or together on a touch screen: the change of their
// distance makes zoom steps as a touchpad's pinch does. The browser still gets
// the touches (two fingers scroll), its own pinch being off.
void BrowserView::Touch(const QTouchEvent* touch) {
    const QList<QEventPoint>& points = touch->points();
    if (touch->type() == QEvent::TouchEnd || touch->type() == QEvent::TouchCancel ||
        points.size() < 2) {
        m_fingerDistance = 0;
        return;
    }
    const double distance = QLineF(points[0].position(), points[1].position()).length();
    if (m_fingerDistance <= 0) {
        m_pinch.Reset();
    } else if (distance > 0) {
        if (const int steps = m_pinch.Add(distance / m_fingerDistance - 1)) emit ZoomSteps(steps);
    }
    m_fingerDistance = distance;
}

void BrowserView::Mouse(QObject* watched, const QMouseEvent* mouse) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || mouse->button() != Qt::LeftButton) return;
    const QPointF at = widget->mapTo(this, mouse->position().toPoint());
    if (mouse->type() == QEvent::MouseButtonPress) {
        m_pressedAt = mouse->modifiers() == Qt::NoModifier ? std::optional(at) : std::nullopt;
        return;
    }
    const std::optional<QPointF> pressed = std::exchange(m_pressedAt, std::nullopt);
    // Moved farther than a tremble: a selection or a drag, no click.
    if (!pressed || (at - *pressed).manhattanLength() > 4) return;
    const double dpr = devicePixelRatioF();
    emit PageClicked(at + page()->scrollPosition() / dpr);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && Wheel(static_cast<QWheelEvent*>(event))) return true;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        Mouse(watched, static_cast<QMouseEvent*>(event));
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            Touch(static_cast<QTouchEvent*>(event));
            break;
        default:
            break;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                m_pinch.Reset();
                break;
            case Qt::ZoomNativeGesture:
                if (const int steps = m_pinch.Add(gesture->value())) emit ZoomSteps(steps);
                return true;
            case Qt::SmartZoomNativeGesture:
                return true;
            default:
                break;
        }
    }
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
