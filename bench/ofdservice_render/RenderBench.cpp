// Conversion time per page for the sample invoices: SVG, and PNG at the size
// the service asks for (4960 x 6968). Run: build-render/bin/ofdservice_render_bench
#include <benchmark/benchmark.h>

#include <string>

#include "OfdRender.h"
#include "TestData.h"

namespace {

std::string Sample(const char* name) { return testdata::Read(name); }

// Open + every page to SVG, reported per page: what one request costs.
void BM_ConvertSvg(benchmark::State& state, const char* name) {
    std::string bytes = Sample(name);
    int pages = 0;
    for (auto _ : state) {
        auto doc = ofd::Document::Open(bytes);
        pages = doc->PageCount();
        for (int i = 0; i < pages; ++i) benchmark::DoNotOptimize(doc->RenderSvg(i));
    }
    // items_per_second is pages per second; "Time" divided by "pages" is the time per page.
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["pages"] = pages;
}

void BM_ConvertPng(benchmark::State& state, const char* name) {
    std::string bytes = Sample(name);
    auto doc = ofd::Document::Open(bytes);
    int page = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(doc->RenderPng(page, 4960, 6968));
}

BENCHMARK_CAPTURE(BM_ConvertSvg, invoice, "invoice.ofd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertSvg, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertPng, invoice, "invoice.ofd")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertPng, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
