// Finding text on pages: lines joined from text objects in reading order,
// characters compared as a reader expects (full-width and half-width alike,
// Latin case ignored, spacing ignored), boxes where the text is drawn, and
// the steps from match to match across pages.
#include <gtest/gtest.h>

#include "find/FindIndex.h"
#include "find/Outline.h"
#include "tabs/PageList.h"

namespace {

using findtext::Box;
using findtext::FindCursor;
using findtext::FindIndex;
using findtext::Match;

// A page document as a tab holds it: an A4 page in millimetres with `body`.
std::string Page(const std::string& body) {
    return MakePageDocument(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="793.7" height="1122.5" viewBox="0 0 210 297">)" +
        body + "</svg>");
}

// A text object as the service writes one: placed by its matrix, each
// character at its own x, `size` high.
std::string Text(double x, double y, const std::string& xs, const std::string& text,
                 double size = 3) {
    return "<text transform=\"matrix(1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) +
           ")\" x=\"" + xs + "\" y=\"" + std::to_string(size) + "\" font-size=\"" +
           std::to_string(size) + "\" xml:space=\"preserve\">" + text + "</text>";
}

std::vector<Match> FindIn(const std::vector<std::string>& pages, const std::string& query) {
    PageList list;
    for (std::size_t i = 0; i < pages.size(); ++i) list[static_cast<int>(i) + 1] = pages[i];
    FindIndex index{Shared<PageList>(list)};
    return index.FindAll(query);
}

TEST(FindText, CharactersCompareAsReadersExpect) {
    struct Case {
        const char* name;
        std::string body;
        const char* query;
        std::size_t matches;
    } cases[] = {
        {"a word split across two text objects on one line",
         Text(10, 20, "0 3 6", "销售方") + Text(19, 20, "0 3", "名称"), "方名称", 1},
        {"objects given out of reading order",
         Text(19, 20, "0 3", "名称") + Text(10, 20, "0 3 6", "销售方"), "销售方名称", 1},
        {"a baseline a little off", Text(10, 20, "0 3", "号码") + Text(16, 20.4, "0 1.5", "12"),
         "号码12", 1},
        {"spaced-out label", Text(10, 20, "0 6", "名 称"), "名称", 1},
        {"full-width digits and letters for half-width", Text(10, 20, "0 3 6 9", "ＡＢ１２"),
         "ab12", 1},
        {"half-width for full-width, upper case for lower", Text(10, 20, "0 2 4", "Abc"), "ＡＢＣ",
         1},
        {"every occurrence, overlapping too", Text(10, 20, "0 2 4 6", "aaaa"), "aa", 3},
        {"two cells of a table row are not one string",
         Text(10, 20, "0 3", "单价") + Text(100, 20, "0 3", "金额"), "单价金额", 0},
        {"two lines are not one string", Text(10, 20, "0 3", "单价") + Text(16, 30, "0 3", "金额"),
         "单价金额", 0},
        {"text of definitions is not on the page",
         "<defs>" + Text(10, 20, "0 3", "隐藏") + "</defs><clipPath>" + Text(10, 20, "0", "藏") +
             "</clipPath>",
         "藏", 0},
        {"the yen sign the page document escapes", Text(10, 20, "0 3 6", "￥12"), "￥12", 1},
        {"escaped markup", Text(10, 20, "0 2 4", "a&amp;b"), "A&B", 1},
        {"a query of nothing but spaces", Text(10, 20, "0", "a"), " 　", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindIn({Page(c.body)}, c.query).size(), c.matches);
    }
}

TEST(FindText, BoxesAreWhereTheTextIsDrawn) {
    // Two objects joined: the box runs from the first character of one to
    // the end of the other, from above the baseline to just below it.
    auto m = FindIn({Page(Text(10, 20, "0 3 6", "销售方") + Text(19, 20, "0 3", "名称"))}, "方名");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m[0].box.x, 16, 1e-6);
    EXPECT_NEAR(m[0].box.x + m[0].box.width, 22, 1e-6);
    EXPECT_LT(m[0].box.y, 23 - 2);  // the baseline is at 20 + 3
    EXPECT_GT(m[0].box.y + m[0].box.height, 23);
    EXPECT_LT(m[0].box.y + m[0].box.height, 24);

    // Groups' transforms apply: scaled twice and moved.
    m = FindIn({Page(R"x(<g transform="translate(5,7) scale(2)">)x" + Text(10, 20, "0 3", "金额") +
                     "</g>")},
               "额");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m[0].box.x, 5 + 2 * 13, 1e-6);
    EXPECT_NEAR(m[0].box.width, 6, 1e-6);

    // Turned text (a vertical label) is found, its box turned with it.
    m = FindIn(
        {Page(
            R"x(<text transform="matrix(0 1 -1 0 50 50)" x="0 3" y="0" font-size="3">备注</text>)x")},
        "备注");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m[0].box.height, 6, 1e-6);
    EXPECT_LT(m[0].box.width, 4);
}

TEST(FindText, BrokenPagesHoldNoText) {
    for (const std::string& doc :
         {std::string("<html><body>no page</body></html>"), Page("<text>unclosed"),
          MakePageDocument("<svg><!DOCTYPE x [<!ENTITY a \"b\">]><text>&a;</text></svg>")}) {
        EXPECT_TRUE(findtext::ReadPageText(doc).empty()) << doc;
    }
}

// Pages 1 and 3 hold the word once each, page 2 twice.
std::vector<std::string> ThreePages() {
    return {Page(Text(10, 20, "0 3", "合计")),
            Page(Text(10, 20, "0 3", "合计") + Text(10, 40, "0 3", "合计")),
            Page(Text(10, 20, "0 3", "合计"))};
}

TEST(FindText, StepsGoFromTheCurrentPageAndWrap) {
    PageList list;
    for (int i = 0; i < 3; ++i) list[i + 1] = ThreePages()[i];
    FindIndex index{Shared<PageList>(list)};
    auto pageOf = [&](const FindCursor& c) { return c.Matches()[*c.Current()].page; };

    FindCursor cursor;
    ASSERT_TRUE(cursor.Step(index, "合计", true, 2));  // from page 2: its first match
    EXPECT_EQ(*cursor.Current(), 1u);
    EXPECT_EQ(findtext::FindStatusText(cursor), "第 2 / 4 处");
    cursor.Step(index, "合计", true, 2);
    cursor.Step(index, "合计", true, 2);
    EXPECT_EQ(pageOf(cursor), 3);
    cursor.Step(index, "合计", true, 3);  // past the end: back to page 1
    EXPECT_EQ(*cursor.Current(), 0u);
    cursor.Step(index, "合计", false, 1);  // and back round to the last
    EXPECT_EQ(*cursor.Current(), 3u);

    FindCursor back;  // a new search going back starts on or before the page
    back.Step(index, "合计", false, 2);
    EXPECT_EQ(*back.Current(), 2u);

    FindCursor none;
    EXPECT_FALSE(none.Step(index, "发票", true, 1));
    EXPECT_EQ(findtext::FindStatusText(none), "未找到");
    EXPECT_FALSE(none.Step(index, "发票", true, 1));
}

}  // namespace

// The service's outline: pages outside the document go nowhere, broken or
// foreign answers hold no entries.
TEST(Outline, AnswersAreReadIntoATree) {
    const auto entries = findtext::ReadOutline(
        R"(<OUTLINE><ITEM TITLE="发票 &amp; 清单" PAGE="2"><ITEM TITLE="a" PAGE="9"/></ITEM>)"
        R"(<ITEM TITLE="b" PAGE="-1"/><ITEM TITLE="c" PAGE="x"/></OUTLINE>)",
        5);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "发票 & 清单");
    EXPECT_EQ(entries[0].page, 2);
    ASSERT_EQ(entries[0].children.size(), 1u);
    EXPECT_EQ(entries[0].children[0].page, 0);  // past the last page
    EXPECT_EQ(entries[1].page, 0);
    EXPECT_EQ(entries[2].page, 0);

    for (const char* xml :
         {"", "<OUTLINE><ITEM", "<INVOICE><ITEM TITLE=\"a\" PAGE=\"1\"/></INVOICE>"})
        EXPECT_TRUE(findtext::ReadOutline(xml, 5).empty()) << xml;
}
