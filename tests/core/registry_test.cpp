// The tab registry's rules; also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tabs/TabRegistry.h"

namespace {

__TabData Record(const std::string& md5) {
    __TabData r;
    r.ofdMd5 = md5;
    r.tabKey = "t" + md5;
    r.fileFullName = "/docs/" + md5 + ".ofd";
    r.ofdBase64 = "UEsDBA==";
    r.svgPages = {{1, "<html>1</html>"}, {2, "<html>2</html>"}};
    r.pageCount = 2;
    r.curPage = 1;
    return r;
}

// Every field changed, so a store-back shows exactly which ones it takes.
__TabData ChangedEverywhere(const __TabData& r) {
    __TabData c = r;
    c.ofdMd5 += "x";
    c.fileFullName += "x";
    c.ofdBase64 = *c.ofdBase64 + "x";
    c.sealInfo.companyId = "C1";
    c.sealInfo.ownerCertificateList[1].subject = "CN=owner";
    c.seals = {c.sealInfo, c.sealInfo};
    c.chromiumWindow = reinterpret_cast<BrowserView*>(0x1234);
    PageList pages = c.svgPages;
    pages[3] = "<html>3</html>";
    c.svgPages = pages;
    c.pngPages = {{1, "img1"}};
    c.curPage = 2;
    c.pageCount = 3;
    c.translateX = 10;
    c.translateY = 20;
    c.scale = 1.5f;
    c.rotation = 90;
    c.scaleInt = 1;
    c.zoomIndex = 7;
    c.layoutPending = 1;
    c.sealCached = 1;
    c.pngCached = 1;
    c.cachedPngList = std::string("<ofd/>");
    c.cachedSealText = std::string("PG9mZC8+");
    return c;
}

TEST(TabRegistry, StoreBackReplacesOnlyTheFieldsItsCallerOwns) {
    struct Case {
        const char* name;
        TabOwner owner;
        std::function<void(__TabData& expected, const __TabData& changed)> take;
    };
    const Case cases[] = {
        {"seal loader", TabOwner::Seal,
         [](auto& e, auto& c) {
             e.sealInfo = c.sealInfo;
             e.seals = c.seals;
         }},
        {"page-image loader", TabOwner::PageImages,
         [](auto& e, auto& c) { e.pngPages = c.pngPages; }},
        {"view commands", TabOwner::View,
         [](auto& e, auto& c) {
             e.curPage = c.curPage;
             e.translateX = c.translateX;
             e.translateY = c.translateY;
             e.scale = c.scale;
             e.rotation = c.rotation;
             e.scaleInt = c.scaleInt;
             e.zoomIndex = c.zoomIndex;
         }},
        {"first activation", TabOwner::FirstLayout,
         [](auto& e, auto& c) { e.layoutPending = c.layoutPending; }},
    };
    for (const Case& c : cases) {
        TabRegistry registry;
        const __TabData original = Record("A");
        registry.Insert(original);
        const __TabData changed = ChangedEverywhere(original);
        EXPECT_TRUE(registry.StoreBack("tA", changed, c.owner)) << c.name;
        __TabData expected = original;
        c.take(expected, changed);
        EXPECT_EQ(registry.Find("tA"), expected) << c.name;
    }
}

TEST(TabRegistry, CopiesAreValuesAndLookupsNeverCreateEntries) {
    TabRegistry registry;
    EXPECT_TRUE(registry.Empty());
    EXPECT_EQ(registry.Find("tA"), std::nullopt);
    EXPECT_TRUE(registry.Empty());

    registry.Insert(Record("A"));
    std::optional<__TabData> copy = registry.Find("tA");
    ASSERT_TRUE(copy);
    // A copy shares the document and its pages with the registered record
    // instead of copying them...
    EXPECT_EQ(&*copy->svgPages, &*registry.Find("tA")->svgPages);
    EXPECT_EQ(&*copy->ofdBase64, &*registry.Find("tA")->ofdBase64);
    // ...and changing the copy changes only the copy.
    PageList pages = copy->svgPages;
    pages[1] = "changed";
    copy->svgPages = pages;
    copy->ofdBase64 = std::string("changed");
    copy->sealInfo.ownerCertificateList[1].issuer = "changed";
    EXPECT_EQ(registry.Find("tA"), Record("A"));
    EXPECT_TRUE(registry.Remove("tA"));
    EXPECT_FALSE(registry.Remove("tA"));
}

TEST(TabRegistry, ASecondInsertUnderARegisteredKeyIsRefused) {
    TabRegistry registry;
    __TabData first = Record("A");
    first.pngPages = {{1, "IMG"}};
    first.sealInfo.companyId = "91110000";
    ASSERT_TRUE(registry.Insert(first));
    __TabData again = Record("A");
    again.fileFullName = "/other/copy.ofd";
    EXPECT_FALSE(registry.Insert(again));
    EXPECT_EQ(registry.Find("tA"), first);
}

TEST(TabRegistry, AStoreBackAfterTheTabClosedStoresNothing) {
    TabRegistry registry;
    registry.Insert(Record("A"));
    std::optional<__TabData> copy = registry.Find("tA");
    ASSERT_TRUE(registry.Remove("tA"));
    for (TabOwner owner :
         {TabOwner::Seal, TabOwner::PageImages, TabOwner::View, TabOwner::FirstLayout})
        EXPECT_FALSE(registry.StoreBack("tA", *copy, owner));
    EXPECT_TRUE(registry.Empty());
    EXPECT_EQ(registry.Find("tA"), std::nullopt);
}

TEST(TabRegistry, VisitAndRemoveTakesEveryEntryInKeyOrderWithoutHoldingTheLock) {
    TabRegistry registry;
    for (const char* md5 : {"C", "A", "B"}) registry.Insert(Record(md5));
    std::vector<std::string> visited;
    registry.VisitAndRemove([&](__TabData&& r) {
        visited.push_back(r.tabKey);
        // The visitor may use the registry: the entry is already out.
        EXPECT_EQ(registry.Find(r.tabKey), std::nullopt);
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"tA", "tB", "tC"}));
    EXPECT_TRUE(registry.Empty());
}

// Loaders store their fields back while the main thread keeps changing the view
// of the same tab and another tab is closed under them: every owner's last
// write survives, and the closed tab never comes back.
TEST(TabRegistry, ConcurrentStoreBacksKeepEveryOwnersChanges) {
    TabRegistry registry;
    registry.Insert(Record("A"));
    registry.Insert(Record("B"));
    constexpr int kRounds = 2000;
    std::atomic<bool> closed{false};

    auto sealLoader = std::thread([&] {
        for (int i = 1; i <= kRounds; ++i) {
            std::optional<__TabData> copy = registry.Find("tA");
            ASSERT_TRUE(copy);
            copy->sealInfo.companyId = std::to_string(i);
            copy->curPage = -1;  // not the loader's field: must never land
            registry.StoreBack("tA", *copy, TabOwner::Seal);
        }
    });
    auto pngLoader = std::thread([&] {
        for (int i = 1; i <= kRounds; ++i) {
            std::optional<__TabData> copy = registry.Find("tA");
            ASSERT_TRUE(copy);
            copy->pngPages = PageList{{1, "img" + std::to_string(i)}};
            copy->sealInfo.companyId = "png loader";  // not its field either
            registry.StoreBack("tA", *copy, TabOwner::PageImages);
        }
    });
    auto lateLoader = std::thread([&] {
        while (!closed) std::this_thread::yield();
        for (int i = 0; i < kRounds / 10; ++i) {
            __TabData stale = Record("B");
            EXPECT_FALSE(registry.StoreBack("tB", stale, TabOwner::PageImages));
        }
    });

    for (int i = 1; i <= kRounds; ++i) {  // the main thread: view commands
        std::optional<__TabData> copy = registry.Find("tA");
        ASSERT_TRUE(copy);
        copy->curPage = i;
        copy->zoomIndex = i % 11;
        registry.StoreBack("tA", *copy, TabOwner::View);
        if (i == kRounds / 2) {
            registry.Remove("tB");
            closed = true;
        }
    }
    sealLoader.join();
    pngLoader.join();
    lateLoader.join();

    std::optional<__TabData> a = registry.Find("tA");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->curPage, kRounds);
    EXPECT_EQ(a->zoomIndex, kRounds % 11);
    EXPECT_EQ(a->sealInfo.companyId, std::to_string(kRounds));
    EXPECT_EQ(a->pngPages, (PageList{{1, "img" + std::to_string(kRounds)}}));
    EXPECT_EQ(a->svgPages, Record("A").svgPages);
    EXPECT_EQ(registry.Find("tB"), std::nullopt);
}

}  // namespace
