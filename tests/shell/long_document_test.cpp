// A long document in the window against the real service: its first page
// shows with the whole count while the rest is still coming, and paging to the
// last page gets there.
#include <QLineEdit>
#include <QTabWidget>

#include "LargeOfd.h"
#include "ShellFixture.h"
#include "view/PageView.h"

namespace shelltest {
namespace {

bool ShowsAPage(BrowserView* view) {
    return Evaluate(view,
                    "document.querySelector('svg') ? 'page' : "
                    "(document.getElementById('waiting') || {}).textContent || ''") == "page";
}

TEST_F(ReaderTest, ALongDocumentShowsItsFirstPageAndPagesToItsLast) {
    const std::string file = m_tmp.Folder() + "长文档.ofd";
    coretest::WriteFile(file, ofdtest::MakeLongOfd(60));
    BrowserView* view = Open(file);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/60");
    EXPECT_TRUE(ShowsAPage(view));
    ShowsAfter([&] { m_window->View().MovePage(PageMove::Last); });
    EXPECT_EQ(m_window->PageIndicator()->text(), "60/60");
    // The waiting page, if it was not there yet, then the page itself.
    EXPECT_TRUE(WaitFor([&] { return ShowsAPage(ActiveView()); }, 120000));
    const PagePlacement placed = Placement(ActiveView());
    EXPECT_GT(placed.width, 100);
    EXPECT_GT(placed.height, 100);
}

}  // namespace
}  // namespace shelltest
