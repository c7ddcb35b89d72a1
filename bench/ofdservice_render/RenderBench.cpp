// Conversion time per page for the sample invoices: SVG, and PNG at the size
// the service asks for (4960 x 6968). Run: build-render/bin/ofdservice_render_bench
#include <benchmark/benchmark.h>

#include <string>

#include "Jbig2Writer.h"
#include "OfdRender.h"
#include "TestData.h"
#include "ZipBuilder.h"

namespace {

// An invoice-sized page whose only content is a 30 mm code of 41 x 41
// modules, 3 pixels each, as a JBIG2 symbol dictionary in the global segments
// and a text region placing it: decoding is the whole cost.
std::string Jbig2Invoice() {
    const int modules = 41, px = 3;
    jbig2test::Bitmap page{modules * px, modules * px, {}};
    page.bits.assign(static_cast<std::size_t>(page.width) * page.height, 0);
    std::vector<std::pair<int, int>> at;
    for (int my = 0; my < modules; ++my)
        for (int mx = 0; mx < modules; ++mx)
            if ((mx * 7 + my * 13 + mx * my) % 3 == 0) at.push_back({mx * px, my * px});
    for (auto [x, y] : at)
        for (int dy = 0; dy < px; ++dy)
            for (int dx = 0; dx < px; ++dx) page.bits[(y + dy) * page.width + x + dx] = 1;
    jbig2test::Bitmap square{px, px, std::vector<std::uint8_t>(px * px, 1)};
    auto streams = jbig2test::SymbolText(page, square, at);
    return ofdtest::MakeOfd(
        R"(<ofd:ImageObject ID="3" Boundary="10 10 30 30" CTM="30 0 0 30 0 0" ResourceID="20"/>)",
        R"(<ofd:MultiMedias><ofd:MultiMedia ID="20" Type="Image" Format="GBIG2"><ofd:MediaFile>qr.jb2</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)",
        {{"Doc_0/Res/qr.jb2", streams.globals + streams.page}}, "0 0 210 140");
}

std::string Sample(const char* name) {
    return std::string_view(name) == "jbig2" ? Jbig2Invoice() : testdata::Read(name);
}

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
BENCHMARK_CAPTURE(BM_ConvertSvg, jbig2_qr, "jbig2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertPng, invoice, "invoice.ofd")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertPng, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
