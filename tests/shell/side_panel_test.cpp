// "侧边栏": page thumbnails and the document's outline against the real
// service; a click on either goes to its page, the current page is marked, the
// choice to show the panel is remembered, and a document without an outline
// has no "目录" tab.
#include <QDockWidget>
#include <QListWidget>
#include <QTreeWidget>

#include "OutlineDocs.h"
#include "ShellFixture.h"
#include "SidePanel.h"
#include "TestData.h"
#include "support/Ini.h"

using namespace shelltest;

namespace {

class SidePanelTest : public ReaderTest {
  protected:
    SidePanel* Panel() { return m_window->Side(); }
    bool HasOutline() { return Panel()->indexOf(Panel()->Outline()) >= 0; }
    std::int32_t CurrentPage() {
        return m_window->Registry().Find(m_window->ActiveTabKey())->curPage;
    }
    // Every page listed, each with its picture.
    bool ThumbnailsDrawn(int pages) {
        QListWidget* list = Panel()->Thumbnails();
        if (list->count() != pages) return false;
        for (int i = 0; i < pages; ++i)
            if (list->item(i)->icon().isNull()) return false;
        return true;
    }
    void Click(QTreeWidget* tree, QTreeWidgetItem* item) {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
    }
    void Click(QListWidget* list, int row) {
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // The outline as "title>page" lines, children indented.
    static std::string Tree(QTreeWidgetItem* parent, const std::string& indent = "") {
        std::string text;
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* item = parent->child(i);
            text += indent + item->text(0).toStdString() + ">" +
                    std::to_string(item->data(0, Qt::UserRole).toInt()) + "\n" +
                    Tree(item, indent + "  ");
        }
        return text;
    }
};

}  // namespace

TEST_F(SidePanelTest, AnOfdOutlineAndThumbnailsGoToTheirPages) {
    const auto file = m_tmp.Path() / "outline.ofd";
    coretest::WriteFile(file, outlinetest::OfdWithOutline());
    Open(file.string());
    m_window->ShowSidePanel(true);
    ASSERT_TRUE(WaitFor([&] { return ThumbnailsDrawn(5) && HasOutline(); }));
    EXPECT_EQ(Panel()->Thumbnails()->currentRow(), 0);
    QTreeWidget* tree = Panel()->Outline();
    EXPECT_EQ(Tree(tree->invisibleRootItem()),
              "发票>1\n销货清单>2\n  第2页 & 3>3\n  第4页>5\n说明>0\n失效>0\n");

    Panel()->setCurrentWidget(tree);
    QTreeWidgetItem* fourth = tree->topLevelItem(1)->child(1);
    ShowsAfter([&] { Click(tree, fourth); });
    EXPECT_EQ(CurrentPage(), 5);
    EXPECT_EQ(Panel()->Thumbnails()->currentRow(), 4);  // marked as the page turns
    // An entry that goes nowhere leaves the page.
    Click(tree, tree->topLevelItem(2));
    QTest::qWait(300);
    EXPECT_EQ(CurrentPage(), 5);

    Panel()->setCurrentWidget(Panel()->Thumbnails());
    ShowsAfter([&] { Click(Panel()->Thumbnails(), 2); });
    EXPECT_EQ(CurrentPage(), 3);

    // Remembered for the next start, like the invoice panel.
    const std::string ini = m_program + "lqread.ini";
    EXPECT_EQ(ReadIniInt(ini, "SETTING", "sidepanel", 0), 1);
    m_window->ShowSidePanel(false);
    EXPECT_EQ(ReadIniInt(ini, "SETTING", "sidepanel", 1), 0);
    EXPECT_FALSE(m_window->findChild<QDockWidget*>("sideDock")->isVisible());
}

// A PDF's bookmarks are its outline; a document without one has no "目录"
// tab, and the panel follows the active tab.
TEST_F(SidePanelTest, PdfBookmarksAndDocumentsWithoutAnOutline) {
    const auto pdf = m_tmp.Path() / "bookmarks.pdf";
    coretest::WriteFile(pdf, outlinetest::PdfWithBookmarks());
    m_window->ShowSidePanel(true);
    Open(pdf.string());
    ASSERT_TRUE(WaitFor([&] { return ThumbnailsDrawn(3) && HasOutline(); }));
    QTreeWidget* tree = Panel()->Outline();
    EXPECT_EQ(Tree(tree->invisibleRootItem()), "封面>1\n  正文>2\n附录>3\n");
    Panel()->setCurrentWidget(tree);
    ShowsAfter([&] { Click(tree, tree->topLevelItem(1)); });
    EXPECT_EQ(CurrentPage(), 3);

    Open(testdata::Path("invoice.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return ThumbnailsDrawn(1); }));
    QTest::qWait(1000);  // the outline's answer has come by now
    EXPECT_FALSE(HasOutline());
    EXPECT_FALSE(Panel()->Outline()->isVisible());

    m_window->TabControl()->setCurrentIndex(0);
    EXPECT_TRUE(ThumbnailsDrawn(3) || WaitFor([&] { return ThumbnailsDrawn(3); }));
    EXPECT_TRUE(HasOutline());
    EXPECT_EQ(Panel()->Thumbnails()->currentRow(), 2);
}
