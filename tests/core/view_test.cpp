// The page view: transforms, page HTML and the toolbar's moves on a registry
// and a window held as plain data.
#include <gtest/gtest.h>

#include "FakeWindow.h"
#include "tabs/TabRegistry.h"
#include "view/PageCommands.h"
#include "view/PageView.h"

using namespace coretest;

namespace {

const std::string kPage =
    "<html><body bgcolor='#A0A0A0'><svg width=\"210mm\"><g/></svg></body></html>";

// The transform the record's current page is shown with.
std::string Transform(const __TabData& r) {
    const std::string html = CurrentPageHtml(r);
    const auto at = html.find("transform=\"");
    if (at == std::string::npos) return "";
    const auto from = at + 11;
    return html.substr(from, html.find('"', from) - from);
}

__TabData AtZoom(int zoomIndex, float rotation) {
    __TabData r;
    r.svgPages = {{1, kPage}};
    r.pageCount = 1;
    r.curPage = 1;
    r.rotation = rotation;
    ApplyZoomStep(r, zoomIndex);
    return r;
}

}  // namespace

TEST(PageView, EveryZoomStepGivesItsTransform) {
    struct Case {
        int zoom;
        float rotation;
        const char* transform;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, "translate(11,-84)scale(0.699999988079071)rotate(0)"},
             {1, 0, "translate(0,0)scale(1)rotate(0)"},
             {2, 0, "translate(0,-47)scale(0.800000011920929)rotate(0)"},
             {3, 0, "translate(28,52)scale(0.25)rotate(0)"},
             {4, 0, "translate(12,35)scale(0.5)rotate(0)"},
             {5, 0, "translate(6,-63)scale(0.75)rotate(0)"},
             {6, 0, "translate(0,0)scale(1)rotate(0)"},
             {7, 0, "translate(104,68)scale(1.25)rotate(0)"},
             {8, 0, "translate(260,175)scale(1.5)rotate(0)"},
             {9, 0, "translate(630,420)scale(2)rotate(0)"},
             {10, 0, "translate(1365,910)scale(3)rotate(0)"},
             // A quarter turn lifts the page by 126 at the integer scales 1 to 3 only.
             {6, 90, "translate(0,126)scale(1)rotate(90)"},
             {9, 90, "translate(630,546)scale(2)rotate(90)"},
             {9, 180, "translate(630,420)scale(2)rotate(180)"},
             {9, -90, "translate(630,546)scale(2)rotate(-90)"},
             {9, 450, "translate(630,546)scale(2)rotate(450)"},
             {1, 270, "translate(0,126)scale(1)rotate(270)"},
             {2, 90, "translate(0,-47)scale(0.800000011920929)rotate(90)"},
             {8, 90, "translate(260,301)scale(1.5)rotate(90)"},
             {0, 90, "translate(11,-84)scale(0.699999988079071)rotate(90)"},
             {6, 360, "translate(0,0)scale(1)rotate(360)"},
             // Out of the table: the nearest step.
             {15, 0, "translate(1365,910)scale(3)rotate(0)"},
             {-1, 0, "translate(11,-84)scale(0.699999988079071)rotate(0)"}}) {
        EXPECT_EQ(Transform(AtZoom(c.zoom, c.rotation)), c.transform)
            << "zoom " << c.zoom << " rotation " << c.rotation;
    }
}

TEST(PageView, TheTransformGoesIntoEveryLowerCaseSvgStartTag) {
    struct Case {
        const char* name;
        std::string page, html;
    };
    const std::string t = "<svg transform=\"translate(1,2)scale(0.5)rotate(-90)\"";
    for (const Case& c : std::vector<Case>{
             {"one tag", "<svg a=\"1\"></svg>", t + " a=\"1\"></svg>"},
             {"nested tags", "<svg><svg x=\"1\"/></svg>", t + ">" + t + " x=\"1\"/></svg>"},
             {"upper case left alone", "<SVG a=\"1\"></SVG>", "<SVG a=\"1\"></SVG>"},
             {"doctype untouched", "<!DOCTYPE svg><svg/>", "<!DOCTYPE svg>" + t + "/>"},
             {"no svg", "<html>text</html>", "<html>text</html>"},
             {"empty page", "", ""}}) {
        EXPECT_EQ(MakePageHtml(c.page, 1, 2, 0.5f, -90), c.html) << c.name;
    }
}

TEST(PageView, CurrentPageBeforeTheStartShowsPageOneAndPastTheEndNothing) {
    __TabData r = AtZoom(6, 0);
    r.svgPages = {{1, "<svg>1</svg>"}, {2, "<svg>2</svg>"}};
    r.curPage = 0;
    EXPECT_NE(CurrentPageHtml(r).find(">1</svg>"), std::string::npos);
    r.curPage = 3;
    EXPECT_EQ(CurrentPageHtml(r), "");
    EXPECT_EQ(r.svgPages.size(), 2u);  // showing never adds an entry
}

TEST(PageView, ZoomAndPageMoves) {
    struct Zoom {
        int from;
        std::optional<int> in, out;
    };
    for (const Zoom& z : std::vector<Zoom>{{0, 8, 5},
                                           {1, 8, 5},
                                           {2, 8, 5},
                                           {3, 4, std::nullopt},
                                           {4, 5, 3},
                                           {6, 7, 5},
                                           {9, 10, 8},
                                           {10, std::nullopt, 9}}) {
        EXPECT_EQ(ZoomInIndex(z.from), z.in) << z.from;
        EXPECT_EQ(ZoomOutIndex(z.from), z.out) << z.from;
    }
    struct Page {
        PageMove move;
        std::int32_t cur, count;
        std::optional<std::int32_t> to;
    };
    for (const Page& p : std::vector<Page>{{PageMove::Next, 1, 3, 2},
                                           {PageMove::Last, 2, 3, 3},
                                           {PageMove::Next, 3, 3, std::nullopt},
                                           {PageMove::Last, 3, 3, std::nullopt},
                                           {PageMove::Previous, 3, 3, 2},
                                           {PageMove::First, 3, 3, 1},
                                           {PageMove::First, 1, 3, std::nullopt},
                                           {PageMove::Previous, 1, 3, std::nullopt},
                                           {PageMove::Next, 1, 1, std::nullopt},
                                           {PageMove::Previous, 1, 1, std::nullopt},
                                           {PageMove::Next, 1, 0, std::nullopt}}) {
        EXPECT_EQ(MovedPage(p.move, p.cur, p.count), p.to)
            << static_cast<int>(p.move) << " from " << p.cur << "/" << p.count;
    }
    EXPECT_EQ(PageIndicatorText(2, 5), "2/5");
}

class PageCommandsTest : public ::testing::Test {
  protected:
    PageCommandsTest() {
        __TabData r;
        r.tabKey = "tA";
        r.ofdMd5 = "A";
        r.svgPages = {{1, "<svg>1</svg>"}, {2, "<svg>2</svg>"}, {3, "<svg>3</svg>"}};
        r.pageCount = 3;
        r.curPage = 1;
        r.chromiumWindow = m_window.AddSheet("a.ofd", "tA");
        m_registry.Insert(r);
    }
    __TabData Record() { return *m_registry.Find("tA"); }
    const std::string& Shown() { return m_window.shown[Record().chromiumWindow]; }

    TabRegistry m_registry;
    FakeWindow m_window;
    PageCommands m_view{m_registry, m_window};
};

TEST_F(PageCommandsTest, ZoomChangesStoreOnlyTheViewFieldsAndShowThePage) {
    // A seal loader stores back while the user zooms: both survive.
    __TabData sealed = Record();
    sealed.sealInfo.companyId = "91110000";
    m_registry.StoreBack("tA", sealed, TabOwner::Seal);
    m_window.SetZoomListIndex(9);
    m_view.cbxzoomChange();
    EXPECT_EQ(Record().sealInfo.companyId, "91110000");
    EXPECT_EQ(Record().zoomIndex, 9);
    EXPECT_EQ(Record().translateX, 630);
    EXPECT_NE(Shown().find("scale(2)"), std::string::npos) << Shown();
    EXPECT_NE(Shown().find(">1</svg>"), std::string::npos);
}

TEST_F(PageCommandsTest, ZoomInFromAFitStepLandsOnOneHundredFiftyPercent) {
    m_view.SelectZoomStep(0);
    m_view.ZoomIn();
    EXPECT_EQ(m_window.zoom, 8);
    EXPECT_NE(Shown().find("scale(1.5)"), std::string::npos);
    m_view.SelectZoomStep(10);
    const int loads = m_window.loads;
    m_view.ZoomIn();  // "300%": nothing changes, nothing is shown again
    EXPECT_EQ(m_window.zoom, 10);
    EXPECT_EQ(m_window.loads, loads);
    m_view.SelectZoomStep(1);
    m_view.ZoomOut();
    EXPECT_EQ(m_window.zoom, 5);
}

TEST_F(PageCommandsTest, RotationAndPagingSurviveZoomChanges) {
    for (int i = 0; i < 4; ++i) m_view.Rotate(true);
    EXPECT_EQ(Record().rotation, 360.0f);
    EXPECT_NE(Shown().find("rotate(360)"), std::string::npos);
    m_view.Rotate(false);
    EXPECT_EQ(Record().rotation, 270.0f);

    m_view.MovePage(PageMove::Next);
    EXPECT_EQ(m_window.indicator, "2/3");
    EXPECT_NE(Shown().find(">2</svg>"), std::string::npos);
    m_view.MovePage(PageMove::Last);
    EXPECT_EQ(m_window.indicator, "3/3");
    const int loads = m_window.loads;
    m_view.MovePage(PageMove::Next);
    EXPECT_EQ(m_window.loads, loads);

    m_view.SelectZoomStep(4);
    EXPECT_EQ(Record().curPage, 3);
    EXPECT_EQ(Record().rotation, 270.0f);
    EXPECT_NE(Shown().find(">3</svg>"), std::string::npos);
}

TEST_F(PageCommandsTest, WithoutADocumentTheZoomListStillMovesAndNothingIsShown) {
    m_window.active.clear();
    m_window.SetZoomListIndex(6);
    m_view.ZoomIn();
    EXPECT_EQ(m_window.zoom, 7);
    m_view.Rotate(true);
    m_view.MovePage(PageMove::Next);
    EXPECT_EQ(m_window.loads, 0);
    EXPECT_EQ(Record().rotation, 0.0f);
    EXPECT_EQ(Record().curPage, 1);
}
