// Finding text in a 100-page document: the 5-page sample invoice's pages, as
// the service draws them, twenty times over.
//
// BM_FirstSearch: a new index and its first search (every page's text read).
// BM_LaterSearch: a search in an index that has read the pages, the way the
// find bar searches after its first: the target is under 100 ms.
//
// Run: build/bin/find_bench
#include <benchmark/benchmark.h>

#include "OfdRender.h"
#include "TestData.h"
#include "find/FindIndex.h"
#include "tabs/PageList.h"

namespace {

Shared<PageList> HundredPages() {
    static const Shared<PageList> pages = [] {
        auto doc = ofd::Document::Open(testdata::Read("invoice-5pages-sealed.ofd"));
        std::vector<std::string> five;
        for (int i = 0; i < doc->PageCount(); ++i)
            five.push_back(MakePageDocument(doc->RenderSvg(i)));
        PageList list;
        for (int i = 0; i < 100; ++i) list[i + 1] = five[i % five.size()];
        return Shared<PageList>(std::move(list));
    }();
    return pages;
}

// A word on every page, one on a few, one on none.
constexpr const char* kQueries[] = {"税额", "财天下科技", "ＮＯＴＨＥＲＥ"};

void BM_FirstSearch(benchmark::State& state) {
    const Shared<PageList> pages = HundredPages();
    for (auto _ : state) {
        findtext::FindIndex index(pages);
        benchmark::DoNotOptimize(index.FindAll(kQueries[0]));
    }
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond);

void BM_LaterSearch(benchmark::State& state) {
    findtext::FindIndex index(HundredPages());
    index.FindAll("x");
    std::size_t matches = 0;
    for (auto _ : state) matches = index.FindAll(kQueries[state.range(0)]).size();
    state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_LaterSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
