// Where the page lands in a real view, measured from the page's own DOM and
// from the pixels drawn, and the zoom, wheel and page-box input of the window.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <sstream>

#include "ShellFixture.h"
#include "TestData.h"
#include "view/PageGeometry.h"

using namespace shelltest;

namespace {

constexpr double kSlack = 1;  // the browser places boxes on fractions of a pixel

QToolButton* Button(TfrmMain& window, const char* name) {
    return window.findChild<QToolButton*>(name);
}

// The scale "实际大小" should show on the view's screen.
double ActualScale(QWidget* view) {
    const double dpi = view->screen()->physicalDotsPerInch();
    return dpi >= 24 && dpi <= 2400 ? dpi / 96 : 1;
}

// The page lies where a reader should put it: at the step's scale, centred on
// an axis where it is smaller than the view, and within the scrolled extent,
// one margin from its start, where it is larger.
void ExpectPlaced(const PagePlacement& p, int zoom, int quarterTurns, double actualScale,
                  const std::string& where) {
    std::ostringstream describe;
    describe << where << ": page at " << p.left << "," << p.top << " " << p.width << "x" << p.height
             << ", scrolled extent " << p.scrollWidth << "x" << p.scrollHeight << ", client "
             << p.clientWidth << "x" << p.clientHeight << ", view " << p.viewWidth << "x"
             << p.viewHeight;
    const std::string at = describe.str();
    const bool turned = quarterTurns % 2 == 1;
    const double boxWidth = turned ? p.boxHeight : p.boxWidth;
    const double boxHeight = turned ? p.boxWidth : p.boxHeight;
    const double m2 = 2 * kPageMargin;
    ASSERT_GT(p.width, 0) << at;
    EXPECT_NEAR(p.width / p.height, boxWidth / boxHeight, 0.01) << at << ": the page is distorted";
    switch (kZoomSteps[zoom].kind) {
        case ZoomKind::Percent:
            EXPECT_NEAR(p.width, boxWidth * kZoomSteps[zoom].scale, kSlack) << at;
            break;
        case ZoomKind::ActualSize:
            EXPECT_NEAR(p.width, boxWidth * actualScale, kSlack) << at;
            break;
        case ZoomKind::FitWidth:
            EXPECT_LE(p.width + m2, p.clientWidth + kSlack) << at;
            EXPECT_GE(p.width + m2, p.viewWidth - kScrollbarWidth - kSlack) << at;
            break;
        case ZoomKind::FitHeight:
            EXPECT_LE(p.height + m2, p.clientHeight + kSlack) << at;
            EXPECT_GE(p.height + m2, p.viewHeight - kScrollbarWidth - kSlack) << at;
            break;
    }
    // Every part of the page can be scrolled to.
    EXPECT_GE(p.left, -0.5) << at;
    EXPECT_GE(p.top, -0.5) << at;
    EXPECT_LE(p.left + p.width, p.scrollWidth + 0.5) << at;
    EXPECT_LE(p.top + p.height, p.scrollHeight + 0.5) << at;
    if (p.width + m2 <= p.clientWidth + kSlack) {
        EXPECT_NEAR(p.left, p.clientWidth - p.left - p.width, 2) << at << ": not centred";
        EXPECT_LE(p.scrollWidth, p.clientWidth) << at << ": scrolls though it fits";
    } else {
        EXPECT_NEAR(p.left, kPageMargin, kSlack) << at;
        EXPECT_GE(p.scrollWidth, p.left + p.width + kPageMargin - kSlack) << at;
    }
    if (p.height + m2 <= p.clientHeight + kSlack) {
        EXPECT_NEAR(p.top, p.clientHeight - p.top - p.height, 2) << at << ": not centred";
        EXPECT_LE(p.scrollHeight, p.clientHeight) << at << ": scrolls though it fits";
    } else {
        EXPECT_NEAR(p.top, kPageMargin, kSlack) << at;
        EXPECT_GE(p.scrollHeight, p.top + p.height + kPageMargin - kSlack) << at;
    }
}

// The bounding box of the white page in a grab of the view, in the view's
// pixels (the grab has the screen's).
QRectF WhiteArea(const QImage& shot) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == qRgb(255, 255, 255)) box |= QRect(x, y, 1, 1);
    const double dpr = shot.devicePixelRatio();
    return QRectF(box.x() / dpr, box.y() / dpr, box.width() / dpr, box.height() / dpr);
}

}  // namespace

class PageGeometryTest : public ReaderTest {
  protected:
    void SelectZoom(int zoom) {
        ShowsAfter([&] {
            m_window->ZoomList()->setCurrentIndex(zoom);
            emit m_window->ZoomList()->activated(zoom);
        });
    }
    // Resizes the window and waits until the active view has its new size and
    // has been laid out for it.
    void ResizeWindow(int width, int height) {
        const QSize before = ActiveView() ? ActiveView()->size() : QSize();
        m_window->resize(width, height);
        ASSERT_TRUE(WaitFor([&] { return m_window->size() == QSize(width, height); }));
        if (ActiveView()) {
            ASSERT_TRUE(WaitFor([&] { return ActiveView()->size() != before; }));
        }
        QTest::qWait(400);  // the view's layout after its size settled
    }
    std::string Wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        return m_window->ZoomList()->currentText().toStdString();
    }
    void Pinch(QWidget* target, double value) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        for (Qt::NativeGestureType type :
             {Qt::BeginNativeGesture, Qt::ZoomNativeGesture, Qt::EndNativeGesture}) {
            QNativeGestureEvent gesture(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                        target->mapToGlobal(at),
                                        type == Qt::ZoomNativeGesture ? value : 0, QPointF());
            QApplication::sendEvent(target, &gesture);
        }
    }
    std::string Indicator() { return m_window->PageIndicator()->text().toStdString(); }
    // Waits until the active page is shown `width` wide (a command that made
    // several steps loads several documents).
    bool ShownWidth(double width) {
        return WaitFor([&] { return std::abs(Placement(ActiveView()).width - width) <= kSlack; },
                       10000);
    }
};

TEST_F(PageGeometryTest, EveryZoomStepAndRotationPlacesThePageInTwoWindowSizes) {
    const std::vector<std::string> documents = {"invoice.ofd", "fonts-images-3pages.ofd"};
    bool opened = false;
    for (QSize size : {QSize(900, 760), QSize(1500, 1100)}) {
        ResizeWindow(size.width(), size.height());
        for (std::size_t d = 0; d < documents.size(); ++d) {
            if (opened)
                m_window->TabControl()->setCurrentIndex(static_cast<int>(d));
            else
                Open(testdata::Path(documents[d]).string());
            for (int turns = 0; turns < 4; ++turns) {
                for (int zoom = 0; zoom < kZoomStepCount; ++zoom) {
                    SelectZoom(zoom);
                    const std::string at = documents[d] + " in " + std::to_string(size.width()) +
                                           "x" + std::to_string(size.height()) + " at " +
                                           kZoomSteps[zoom].caption + ", " +
                                           std::to_string(turns * 90) + "°";
                    ExpectPlaced(Placement(ActiveView()), zoom, turns, ActualScale(ActiveView()),
                                 at);
                }
                ShowsAfter([&] { Button(*m_window, "RzToolButton2")->click(); });  // "顺时针"
            }
        }
        opened = true;
    }
}

TEST_F(PageGeometryTest, ThePageIsDrawnWhereItsBoxIsAndItsFarCornerCanBeScrolledTo) {
    ResizeWindow(1000, 800);
    BrowserView* view = Open(testdata::Path("invoice.ofd").string());
    SelectZoom(4);  // "50%": smaller than the view, centred
    for (int turns = 0; turns < 4; ++turns) {
        if (turns > 0) ShowsAfter([&] { Button(*m_window, "RzToolButton2")->click(); });
        const PagePlacement p = Placement(view);
        QRectF white;
        ASSERT_TRUE(WaitFor(
            [&] {
                white = WhiteArea(view->grab().toImage());
                return std::abs(white.width() - p.width) <= 2 &&
                       std::abs(white.left() - p.left) <= 2 && std::abs(white.top() - p.top) <= 2;
            },
            10000))
            << turns * 90 << "°: page drawn at " << white.x() << "," << white.y() << " "
            << white.width() << "x" << white.height() << ", its box at " << p.left << "," << p.top
            << " " << p.width << "x" << p.height;
    }
    // "300%", turned: scrolled to the far corner, the page ends one margin before
    // the view's scrolled edge, with grey beyond it.
    SelectZoom(10);
    Evaluate(view, "window.scrollTo(1e6, 1e6)");
    const PagePlacement p = Placement(view);
    ASSERT_GT(p.scrollX, 0);
    ASSERT_GT(p.scrollY, 0);
    QRectF white;
    ASSERT_TRUE(WaitFor(
        [&] {
            white = WhiteArea(view->grab().toImage());
            return std::abs(white.right() - (p.clientWidth - kPageMargin)) <= 2 &&
                   std::abs(white.bottom() - (p.clientHeight - kPageMargin)) <= 2 &&
                   white.left() == 0 && white.top() == 0;
        },
        10000))
        << "page drawn to " << white.right() << "," << white.bottom() << " in a view of "
        << p.clientWidth << "x" << p.clientHeight;
}

TEST_F(PageGeometryTest, FitsFollowTheWindowAndZoomStepsGoOnFromTheScaleShown) {
    // Both sizes leave room below an invoice as wide as the view.
    ResizeWindow(1000, 900);
    BrowserView* view = Open(testdata::Path("invoice.ofd").string());
    ShowsAfter([&] { Button(*m_window, "BtnCopy")->click(); });  // "适合宽度"
    PagePlacement p = Placement(view);
    EXPECT_NEAR(p.width + 2 * kPageMargin, p.clientWidth, 2 * kSlack);
    // A larger window: the page follows its width.
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    m_window->resize(1400, 1100);
    ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
    const PagePlacement wider = Placement(view);
    EXPECT_GT(wider.width, p.width + 300);
    EXPECT_NEAR(wider.width + 2 * kPageMargin, wider.clientWidth, 2 * kSlack);
    EXPECT_EQ(m_window->ZoomList()->currentText(), "适合宽度");

    // "放大" from the fit: the next fixed percentage above the scale shown.
    const double fit = wider.width / wider.boxWidth;
    ShowsAfter([&] { Button(*m_window, "BtnUndo")->click(); });
    const std::optional<int> next = ZoomInIndex(fit);
    ASSERT_TRUE(next);
    EXPECT_EQ(m_window->ZoomList()->currentIndex(), *next) << "from a fit at " << fit;
    EXPECT_GT(kZoomSteps[*next].scale, fit);
    EXPECT_NEAR(Placement(view).width, wider.boxWidth * kZoomSteps[*next].scale, kSlack);

    // "缩小" from "实际大小" makes the page smaller.
    ShowsAfter([&] { Button(*m_window, "BtnCut")->click(); });
    const double actual = Placement(view).width;
    ShowsAfter([&] { Button(*m_window, "RzToolButton1")->click(); });
    EXPECT_LT(Placement(view).width, actual - 10);
    EXPECT_LT(kZoomSteps[m_window->ZoomList()->currentIndex()].scale, ActualScale(view));
}

TEST_F(PageGeometryTest, CtrlWheelAndPinchesStepTheReadersZoomNotTheBrowsers) {
    BrowserView* view = Open(testdata::Path("invoice.ofd").string());
    SelectZoom(6);  // "100%"
    QWidget* surface = view->focusProxy();
    ASSERT_NE(surface, nullptr);
    const double box = Placement(view).boxWidth;
    ShowsAfter([&] { EXPECT_EQ(Wheel(surface, 120, Qt::ControlModifier), "125%"); });
    EXPECT_NEAR(Placement(view).width, box * 1.25, kSlack);
    EXPECT_EQ(Wheel(surface, -240, Qt::ControlModifier), "75%");
    EXPECT_TRUE(ShownWidth(box * 0.75));
    // A touchpad's small steps make one step once they add up to a notch.
    EXPECT_EQ(Wheel(surface, 60, Qt::ControlModifier), "75%");
    ShowsAfter([&] { EXPECT_EQ(Wheel(surface, 60, Qt::ControlModifier), "100%"); });
    ShowsAfter([&] { Pinch(surface, 0.25); });
    EXPECT_EQ(m_window->ZoomList()->currentText(), "125%");
    Pinch(surface, -0.45);
    EXPECT_EQ(m_window->ZoomList()->currentText(), "75%");
    EXPECT_TRUE(ShownWidth(box * 0.75));
    // Two fingers moving apart on a touch screen: 100 to 116 px is less than a
    // step; to 140 px is one, and the browser zooms nothing of its own.
    SelectZoom(6);
    QPointingDevice* screen = QTest::createTouchDevice();
    const QPoint c(surface->width() / 2, surface->height() / 2);
    auto spread = [&](int from, int to) {
        QTest::touchEvent(surface, screen)
            .press(0, c - QPoint(from, 0))
            .press(1, c + QPoint(from, 0));
        for (int d = from + 2; d <= to; d += 2) {
            QTest::qWait(20);  // at a finger's pace, or the browser takes no pinch from it
            QTest::touchEvent(surface, screen).move(0, c - QPoint(d, 0)).move(1, c + QPoint(d, 0));
        }
        QTest::qWait(20);
        QTest::touchEvent(surface, screen)
            .release(0, c - QPoint(to, 0))
            .release(1, c + QPoint(to, 0));
        QTest::qWait(500);
    };
    spread(50, 58);
    EXPECT_EQ(m_window->ZoomList()->currentText(), "100%");
    spread(50, 70);
    EXPECT_EQ(m_window->ZoomList()->currentText(), "125%");
    EXPECT_TRUE(ShownWidth(box * 1.25));
    EXPECT_EQ(Evaluate(view, "String(visualViewport.scale)"), "1");
    // The browser's own zoom never moved: "100%" is 100% again.
    EXPECT_EQ(view->page()->zoomFactor(), 1.0);
    SelectZoom(6);
    EXPECT_NEAR(Placement(view).width, box, kSlack);
    EXPECT_EQ(Evaluate(view, "String(visualViewport.scale)"), "1");
}

TEST_F(PageGeometryTest, TheWheelPastTheEndOrStartOfAPageTurnsIt) {
    ResizeWindow(1000, 800);
    // Invoice pages fit the view at "实际大小": a notch either way turns the page.
    BrowserView* view = Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    QWidget* surface = view->focusProxy();
    // The browser reports the page's extent a little after showing it; the
    // wheel's turn is judged from that extent, once it fits the view.
    ASSERT_TRUE(WaitFor([&] {
        const QSizeF extent = view->page()->contentsSize() / view->devicePixelRatioF();
        return !extent.isEmpty() && extent.height() <= view->height() + 1;
    }));
    ShowsAfter([&] { Wheel(surface, -120, Qt::NoModifier); });
    EXPECT_EQ(Indicator(), "2/5");
    ShowsAfter([&] { Wheel(surface, 120, Qt::NoModifier); });
    EXPECT_EQ(Indicator(), "1/5");
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    Wheel(surface, 120, Qt::NoModifier);  // the first page: nothing before it
    QTest::qWait(300);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(Indicator(), "1/5");

    // An A4 page at 100% is taller than the view: the wheel scrolls it first.
    view = Open(testdata::Path("fonts-images-3pages.ofd").string());
    SelectZoom(6);
    surface = view->focusProxy();
    QSignalSpy turned(view, &BrowserView::DocumentShown);
    ASSERT_TRUE(WaitFor([&] {
        const PagePlacement p = Placement(view);
        return p.scrollHeight > p.clientHeight + 1;
    })) << "the page is not shown taller than the view";
    // A busy browser drops a wheel that comes before it has drawn the page.
    // Notches are sent until one scrolls; each is judged when it is sent, at
    // the page's top, so none of them turns the page.
    bool scrolled = false;
    for (int notch = 0; notch < 10 && !scrolled; ++notch) {
        Wheel(surface, -120, Qt::NoModifier);
        scrolled = WaitFor([&] { return view->page()->scrollPosition().y() > 0; }, 3000);
    }
    ASSERT_TRUE(scrolled) << "the wheel never scrolled the page";
    EXPECT_EQ(Indicator(), "1/3");
    Evaluate(view, "window.scrollTo(0, 1e6)");
    const PagePlacement end = Placement(view);
    // Qt gives the scroll position in device pixels.
    ASSERT_TRUE(WaitFor([&] {
        return view->page()->scrollPosition().y() / view->devicePixelRatioF() >= end.scrollY - 1;
    }));
    turned.clear();
    Wheel(surface, -120, Qt::NoModifier);
    ASSERT_TRUE(WaitFor([&] { return turned.count() > 0; }));
    EXPECT_EQ(Indicator(), "2/3");
    EXPECT_EQ(Placement(view).scrollY, 0);  // the next page from its top
    // The wheel is judged from the scroll position the view reports, which
    // follows the browser's a little later.
    ASSERT_TRUE(WaitFor([&] { return view->page()->scrollPosition().y() == 0; }));
    // Up from the top of page 2: page 1, from its end.
    ShowsAfter([&] { Wheel(surface, 120, Qt::NoModifier); });
    EXPECT_EQ(Indicator(), "1/3");
    ASSERT_TRUE(WaitFor([&] {
        const PagePlacement p = Placement(view);
        return p.scrollY > 0 && p.scrollY + p.clientHeight >= p.scrollHeight - 1;
    })) << "the page before is not shown from its end";
}

TEST_F(PageGeometryTest, APageNumberTypedIntoThePageBoxIsShownOnEnter) {
    BrowserView* view = Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    QLineEdit* box = m_window->PageIndicator();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    box->setFocus();
    ASSERT_TRUE(WaitFor([&] { return box->hasSelectedText(); }, 2000))
        << "the page number is not selected for typing over";
    QTest::keyClicks(box, "4");
    ShowsAfter([&] { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(Indicator(), "4/5");
    EXPECT_EQ(m_window->Registry().Find(m_window->ActiveTabKey())->curPage, 4);
    // No such page: nothing moves and the box shows the page again.
    box->selectAll();
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    QTest::keyClicks(box, "9");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Indicator(), "4/5");
    // Typed and left without Enter: the box shows the page again.
    box->selectAll();
    QTest::keyClicks(box, "2");
    view->focusProxy()->setFocus();
    EXPECT_EQ(Indicator(), "4/5");
    QTest::qWait(300);
    EXPECT_EQ(shown.count(), 0);
}

TEST_F(PageGeometryTest, WithoutADocumentThePageBoxAndZoomListAreEmptyAndTheCommandsOff) {
    const std::vector<const char*> commands = {"BtnCut",        "BtnCopy",       "BtnPaste",
                                               "BtnUndo",       "RzToolButton1", "RzToolButton2",
                                               "RzToolButton3", "RzToolButton4", "RzToolButton5",
                                               "RzToolButton6", "RzToolButton7"};
    auto expectOff = [&](const std::string& when) {
        EXPECT_EQ(m_window->ZoomList()->currentIndex(), -1) << when;
        EXPECT_EQ(m_window->ZoomList()->currentText(), "") << when;
        EXPECT_EQ(Indicator(), "") << when;
        EXPECT_FALSE(m_window->ZoomList()->isEnabled()) << when;
        EXPECT_FALSE(m_window->PageIndicator()->isEnabled()) << when;
        for (const char* name : commands)
            EXPECT_FALSE(Button(*m_window, name)->isEnabled()) << name;
    };
    expectOff("at the start");
    Open(testdata::Path("invoice.ofd").string());
    EXPECT_EQ(m_window->ZoomList()->currentText(), "实际大小");
    EXPECT_EQ(Indicator(), "1/1");
    EXPECT_TRUE(m_window->ZoomList()->isEnabled());
    EXPECT_TRUE(m_window->PageIndicator()->isEnabled());
    for (const char* name : commands) EXPECT_TRUE(Button(*m_window, name)->isEnabled()) << name;
    emit m_window->TabControl()->tabCloseRequested(0);
    expectOff("after the last tab closed");
}
