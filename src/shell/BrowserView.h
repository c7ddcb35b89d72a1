// One tab's page view: a Chromium view on the shared page profile. It reports
// "browser created" to the main window as soon as it exists (a Qt WebEngine
// view takes documents from the start; its renderer starts with the first),
// shows the page documents it is given, and replaces the browser's own context
// menu with "验证", "复制" and "打印". Zooming is the reader's: Ctrl+wheel and
// pinch are reported as zoom steps and never reach the browser, and the wheel
// turned on past the end or start of the page is reported as a page move. A
// click (the left button pressed and let go without moving) is reported with
// where it fell in the page document; the page itself never sees a script
// or goes anywhere.
#pragma once

#include <QPointF>
#include <QTimer>
#include <QWebEngineView>
#include <optional>
#include <string>

#include "view/ViewInput.h"

class PageProfile;
class QMouseEvent;
class QTouchEvent;

class BrowserView : public QWebEngineView {
    Q_OBJECT
  public:
    // `mainWindow` receives the view's messages (posted, never sent), each
    // naming the view's tab `tabKey`. A view made with an empty key is a spare,
    // made ahead while the window is idle (Chromium makes a view on the main
    // thread, which takes tens of milliseconds); it reports nothing until
    // TakeTab gives it its tab.
    BrowserView(PageProfile& profile, QObject* mainWindow, std::string tabKey,
                QWidget* parent = nullptr);
    ~BrowserView() override;

    // A spare view becomes the view of `tabKey` and reports itself created,
    // as a view made for the tab does. Once only.
    void TakeTab(std::string tabKey);

    // Shows `html` as the main document.
    void LoadDocument(const std::string& html);
    // The next document shown opens scrolled to its end (the page before,
    // reached by wheeling up from the top of a page).
    void ShowEndOfNextDocument(bool atEnd) { m_showEnd = atEnd; }

  signals:
    // A page document has finished loading and is on screen.
    void DocumentShown();
    // Ctrl+wheel or a pinch made `steps` zoom steps, positive for larger.
    void ZoomSteps(int steps);
    // The wheel went on past the end (PageMove::Next) or the start of the page.
    void WheelPastPage(PageMove move);
    // The view's size has settled after a change.
    void Resized();
    // A click at `at`: CSS pixels from the page document's top left corner
    // (the point in the view plus the scroll position).
    void PageClicked(QPointF at);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool Wheel(QWheelEvent* wheel);
    void Touch(const QTouchEvent* touch);
    // Notes a press of the left button, and reports the release near it as a click.
    void Mouse(QObject* watched, const QMouseEvent* mouse);

    PageProfile& m_profile;
    QObject* m_mainWindow;
    std::string m_tabKey;
    QTimer m_resizeSettle;
    bool m_showEnd = false;
    StepGatherer m_zoomWheel{kWheelNotch};
    StepGatherer m_pinch{kPinchStep};
    double m_fingerDistance = 0;         // between two fingers on a touch screen; 0 without two
    std::optional<QPointF> m_pressedAt;  // the left button is down here, in the view
    WheelPager m_pager;
};
