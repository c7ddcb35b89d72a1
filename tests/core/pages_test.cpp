// Page documents from the page list, and page images from the page-image list.
#include <gtest/gtest.h>

#include "FakeSource.h"
#include "TestSupport.h"
#include "support/Aeslib.h"
#include "support/cipher/AesGcm.h"
#include "tabs/PageImages.h"
#include "tabs/PageList.h"
#include "tabs/TabRegistry.h"

using namespace coretest;

namespace {

std::string Item(const std::string& svg) {
    return "<svgItem>" + cipher::SealBase64(svg, kPageKey) + "</svgItem>";
}

class PageListTest : public ::testing::Test {
  protected:
    TempFolder m_tmp;
    CAESLib m_aes{kProgramDir};
};

TEST_F(PageListTest, PagesAreDecryptedRepairedNumberedAndWrapped) {
    ASSERT_TRUE(m_aes.Loaded());
    struct Case {
        const char* name;
        std::string list;
        PageList pages;
    };
    const std::string wrongKey =
        "<svgItem>" + cipher::SealBase64("<svg/>", "other key") + "</svgItem>";
    const Case cases[] = {
        {"five items, the third decrypts to nothing",
         "<ofd><svg>" + Item("<svg>1</svg>") + Item("<svg>2</svg>") + wrongKey +
             Item("<svg>4</svg>") + Item("<svg>5</svg>") + "</svg></ofd>",
         {{1, MakePageDocument("<svg>1</svg>")},
          {2, MakePageDocument("<svg>2</svg>")},
          {3, MakePageDocument("<svg>4</svg>")},
          {4, MakePageDocument("<svg>5</svg>")}}},
        {"full-width yen sign only",
         "<ofd><svg>" + Item("<svg><text>￥12.00 ¥ 价税合计</text></svg>") + "</svg></ofd>",
         {{1,
           "<html><body bgcolor='#A0A0A0'><svg><text>&yen12.00 ¥ "
           "价税合计</text></svg></body></html>"}}},
        {"item names are not looked at",
         "<ofd><svg>" + Item("<svg>a</svg>") + "<x>" +
             cipher::SealBase64("<svg>b</svg>", kPageKey) + "</x></svg></ofd>",
         {{1, MakePageDocument("<svg>a</svg>")}, {2, MakePageDocument("<svg>b</svg>")}}},
        {"empty items use up no number",
         "<ofd><svg><svgItem/>" + Item("<svg>a</svg>") + "</svg></ofd>",
         {{1, MakePageDocument("<svg>a</svg>")}}},
        {"no svg element", "<ofd><png/></ofd>", {}},
        {"no ofd element", "<OFD><svg>" + Item("<svg/>") + "</svg></OFD>", {}},
    };
    for (const Case& c : cases) {
        __TabData record;
        std::string error = "untouched";
        EXPECT_EQ(FillTabPages(record, c.list, "/a.ofd", m_aes, error), 0) << c.name;
        EXPECT_EQ(record.svgPages, c.pages) << c.name;
        EXPECT_EQ(record.pageCount, static_cast<int>(c.pages.size())) << c.name;
        EXPECT_EQ(record.curPage, 1) << c.name;
        EXPECT_EQ(record.fileFullName, "/a.ofd") << c.name;
        EXPECT_EQ(error, "untouched") << c.name;
    }
}

TEST_F(PageListTest, ABrokenListFailsWithItsReason) {
    __TabData record;
    std::string error;
    EXPECT_EQ(FillTabPages(record, "<ofd><svg>", "/a.ofd", m_aes, error), -1);
    EXPECT_EQ(error.rfind("xml数据格式解析错误！", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("xml数据格式解析错误！").size());

    error = "kept";
    EXPECT_EQ(FillTabPages(record, "<ofd><svg><svgItem><b/></svgItem></svg></ofd>", "/a.ofd", m_aes,
                           error),
              -1);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(m_tmp.LogLines(), std::vector<std::string>{"异常：FillTabDataEx"});
}

class PageImageTest : public ::testing::Test {
  protected:
    TempFolder m_tmp;
    FakeSource m_source;
};

TEST_F(PageImageTest, TheListFillsPageImagesInOrder) {
    struct Case {
        const char* name;
        std::string list;
        int result;
        PageList pages;
        std::string error;
    };
    // A full-size page image from the service is a text of tens of megabytes.
    const std::string bigImage(24 << 20, 'A');
    const Case cases[] = {
        {"a page image past 10 MB",
         "<ofd><png><pngItem>" + bigImage + "</pngItem></png></ofd>",
         0,
         {{1, bigImage}},
         ""},
        {"empty children use up no number",
         "<ofd><png><pngItem>A</pngItem><pngItem/><i>B</i></png></ofd>",
         0,
         {{1, "A"}, {2, "B"}},
         ""},
        {"no png element", "<ofd><svg/></ofd>", 0, {}, ""},
        {"no ofd element", "<png><pngItem>A</pngItem></png>", 0, {}, ""},
        {"(null) is no images", "(null)", -1, {}, ""},
        {"empty list", "", -1, {}, ""},
        {"malformed", "<ofd><png>", -1, {}, "xml数据格式解析错误！"},
    };
    for (const Case& c : cases) {
        __TabData record;
        record.pngCached = 1;
        record.cachedPngList = c.list;
        std::string error = "stale";
        EXPECT_EQ(FillTabDataPNG(record, "MD5", error, m_source), c.result) << c.name;
        EXPECT_EQ(record.pngPages, c.pages) << c.name;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.name;
        }
    }
    EXPECT_EQ(m_source.calls, 0);  // cached lists are used without asking
}

TEST_F(PageImageTest, WithoutACachedListTheSourceIsAskedAndItsErrorKept) {
    __TabData record;
    record.ofdBase64 = "UEsDBA==";
    record.pngPages = {{1, "old1"}, {2, "old2"}, {3, "old3"}};
    m_source.answer = "<ofd><png><p>new1</p><p>new2</p></png></ofd>";
    m_source.error = "from the source";
    std::string error;
    EXPECT_EQ(FillTabDataPNG(record, "MD5", error, m_source), 0);
    EXPECT_EQ(m_source.calls, 1);
    EXPECT_EQ(m_source.askedMd5, "MD5");
    EXPECT_EQ(m_source.askedBase64, "UEsDBA==");
    EXPECT_EQ(error, "from the source");
    // Not cleared first: the third old page stays.
    EXPECT_EQ(record.pngPages, (PageList{{1, "new1"}, {2, "new2"}, {3, "old3"}}));

    m_source.answer = "";
    m_source.error = "ofd解析PNG失败，down";
    EXPECT_EQ(FillTabDataPNG(record, "MD5", error, m_source), -1);
    EXPECT_EQ(error, "ofd解析PNG失败，down");
}

TEST_F(PageImageTest, AChildHoldingElementsStopsTheFillAndKeepsWhatWasRead) {
    TabRegistry registry;
    __TabData record;
    record.tabKey = "tA";
    record.ofdMd5 = "A";
    record.pngCached = 1;
    record.cachedPngList = "<ofd><png><p>A</p><p><img/></p><p>C</p></png></ofd>";
    registry.Insert(record);
    std::string error;
    EXPECT_EQ(FillTabPNG(registry, m_source, "tA", error), -1);
    EXPECT_EQ(registry.Find("tA")->pngPages, (PageList{{1, "A"}}));
    EXPECT_EQ(m_tmp.LogLines(), std::vector<std::string>{"异常：FillTabDataPNG"});
}

TEST_F(PageImageTest, TheTabFillStoresOnlyPageImagesAndNeverRevivesAClosedTab) {
    TabRegistry registry;
    __TabData record;
    record.tabKey = "tA";
    record.ofdMd5 = "A";
    registry.Insert(record);

    struct ViewChangingSource : FakeSource {
        TabRegistry* registry = nullptr;
        std::string QueryPngList(const std::string& m, const std::string& b,
                                 std::string& e) override {
            // The user pages on while the loader waits for its answer.
            __TabData view = *registry->Find("tA");
            view.curPage = 2;
            view.zoomIndex = 5;
            registry->StoreBack("tA", view, TabOwner::View);
            return FakeSource::QueryPngList(m, b, e);
        }
    } source;
    source.registry = &registry;
    source.answer = "<ofd><png><p>A</p></png></ofd>";
    std::string error;
    EXPECT_EQ(FillTabPNG(registry, source, "tA", error), 0);
    EXPECT_EQ(source.askedMd5, "A");
    __TabData now = *registry.Find("tA");
    EXPECT_EQ(now.pngPages, (PageList{{1, "A"}}));
    EXPECT_EQ(now.curPage, 2);
    EXPECT_EQ(now.zoomIndex, 5);

    struct ClosingSource : FakeSource {
        TabRegistry* registry = nullptr;
        std::string QueryPngList(const std::string& m, const std::string& b,
                                 std::string& e) override {
            registry->Remove("tA");  // the tab is closed meanwhile
            return FakeSource::QueryPngList(m, b, e);
        }
    } closing;
    closing.registry = &registry;
    closing.answer = "<ofd><png><p>B</p></png></ofd>";
    EXPECT_EQ(FillTabPNG(registry, closing, "tA", error), 0);
    EXPECT_TRUE(registry.Empty());
    EXPECT_EQ(FillTabPNG(registry, closing, "tA", error), -1);
    EXPECT_EQ(closing.calls, 1);
}

}  // namespace
