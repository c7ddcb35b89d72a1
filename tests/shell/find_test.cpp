// Ctrl+F: the find bar against the real service's pages. A match on a later
// page turns to it and is highlighted over the text objects that draw it; a
// word split across text objects is found; steps go both ways and wrap; an
// absent word says "未找到"; Esc takes the bar and the highlights away.
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "FindBar.h"
#include "ShellFixture.h"
#include "TestData.h"

using namespace shelltest;

namespace {

// The text objects of the shown page drawn under the current highlight (their
// boxes meet its inner part), left to right, joined; "none" without one.
const QString kUnderCurrent = QStringLiteral(R"((() => {
    const mark = document.getElementById('lqFindCurrent');
    if (!mark) return 'none';
    const m = mark.getBoundingClientRect();
    const inset = Math.min(m.width, m.height) / 5;
    const under = [];
    for (const t of document.querySelectorAll('text')) {
        const r = t.getBoundingClientRect();
        if (r.right > m.left + inset && r.left < m.right - inset &&
            r.bottom > m.top + inset && r.top < m.bottom - inset)
            under.push([r.left, t.textContent]);
    }
    under.sort((a, b) => a[0] - b[0]);
    return under.map(u => u[1]).join('|');
})())");

const QString kHighlights =
    QStringLiteral("String(document.querySelectorAll('#lqFind rect').length)");

class FindTest : public ReaderTest {
  protected:
    BrowserView* OpenFivePages() {
        BrowserView* view = Open(testdata::Path("invoice-5pages-sealed.ofd").string());
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(Bar()->isVisible());
        EXPECT_TRUE(Bar()->Edit()->hasFocus());
        // The bar takes room from the view, which lays its page out again.
        QSignalSpy shown(view, &BrowserView::DocumentShown);
        for (int seen = -1; seen != shown.count();) {
            seen = shown.count();
            QTest::qWait(400);
        }
        return view;
    }
    FindBar* Bar() { return m_window->Find(); }
    std::string Status() { return Bar()->Status()->text().toStdString(); }
    std::string Indicator() { return m_window->PageIndicator()->text().toStdString(); }
    // Waits until the current match is drawn; what lies under it.
    std::string UnderCurrent(BrowserView* view) {
        std::string under;
        WaitFor([&] { return (under = Evaluate(view, kUnderCurrent)) != "none"; }, 5000);
        return under;
    }
};

}  // namespace

TEST_F(FindTest, AWordOnALaterPageTurnsToItAndIsMarkedWhereItIsDrawn) {
    BrowserView* view = OpenFivePages();
    // "第", "2" and "页" are three text objects on page 3 (the list's "第 2 页").
    Bar()->Edit()->insert(QStringLiteral("第2页"));  // as an input method puts it
    ShowsAfter([&] { QTest::keyClick(Bar()->Edit(), Qt::Key_Return); });
    EXPECT_EQ(Indicator(), "3/5");
    EXPECT_EQ(Status(), "第 1 / 1 处");
    EXPECT_EQ(UnderCurrent(view), "第|2|页");

    // Zoomed, the page is shown anew and the mark comes back with it.
    ShowsAfter([&] { m_window->View().ZoomIn(); });
    EXPECT_EQ(UnderCurrent(view), "第|2|页");

    QTest::keyClick(Bar()->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return Evaluate(view, kHighlights) == "0"; }, 5000));
}

// Label and value are separate objects; full-width digits find half-width
// ones. The match is on every page: F3 and Shift+F3, Enter and Shift+Enter
// step through them and wrap round the document's ends.
TEST_F(FindTest, AMatchAcrossTextObjectsIsSteppedThroughBothWays) {
    BrowserView* view = OpenFivePages();
    Bar()->Edit()->insert(QStringLiteral("号码:１２２３５３５８"));
    QTest::keyClick(Bar()->Edit(), Qt::Key_Return);
    EXPECT_EQ(Status(), "第 1 / 5 处");
    EXPECT_EQ(Indicator(), "1/5");
    EXPECT_EQ(UnderCurrent(view), "发票号码：|12235358");

    ShowsAfter([&] { QTest::keyClick(m_window.get(), Qt::Key_F3); });
    EXPECT_EQ(Status(), "第 2 / 5 处");
    EXPECT_EQ(Indicator(), "2/5");
    EXPECT_EQ(UnderCurrent(view), "号码：|12235358");

    ShowsAfter([&] { QTest::keyClick(m_window.get(), Qt::Key_F3, Qt::ShiftModifier); });
    EXPECT_EQ(Indicator(), "1/5");
    ShowsAfter([&] { QTest::keyClick(Bar()->Edit(), Qt::Key_Return, Qt::ShiftModifier); });
    EXPECT_EQ(Status(), "第 5 / 5 处");
    EXPECT_EQ(Indicator(), "5/5");
    EXPECT_EQ(Evaluate(view, kHighlights), "1");
}

TEST_F(FindTest, AnAbsentWordIsNotFoundAndNothingMoves) {
    BrowserView* view = OpenFivePages();
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    Bar()->Edit()->insert(QStringLiteral("增值税专用发票"));
    QTest::keyClick(Bar()->Edit(), Qt::Key_Return);
    EXPECT_EQ(Status(), "未找到");
    QTest::keyClick(m_window.get(), Qt::Key_F3);
    EXPECT_EQ(Status(), "未找到");
    QTest::qWait(300);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(Indicator(), "1/5");
    EXPECT_EQ(Evaluate(view, kHighlights), "0");
}
