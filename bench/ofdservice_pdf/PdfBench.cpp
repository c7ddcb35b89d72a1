// One invoice as OFD and as PDF (the service's own PDF of the same pages):
// open + SVG of every page, and a page image at the size the reader asks for
// (4960 x 6968), so that the PDF path reads as a ratio to the OFD path in one
// run. The SVG benchmarks report the answer's bytes per page as "bytes".
// Run: build/bin/ofdservice_pdf_bench
#include <benchmark/benchmark.h>

#include <string>

#include "OfdRender.h"
#include "PdfDocument.h"
#include "TestData.h"

namespace {

enum class Kind { kOfd, kPdf };

const std::string& Ofd() {
    static const std::string bytes = testdata::Read("invoice-sealed.ofd");
    return bytes;
}

const std::string& Pdf() {
    static const std::string bytes = [] {
        auto doc = ofd::Document::Open(Ofd());
        doc->SetSealStamps({});
        return doc->RenderPdf();
    }();
    return bytes;
}

template <typename Doc>
void Svg(benchmark::State& state, const std::string& bytes) {
    std::size_t size = 0;
    int pages = 0;
    for (auto _ : state) {
        auto doc = Doc::Open(bytes);
        pages = doc->PageCount();
        size = 0;
        for (int i = 0; i < pages; ++i) size += doc->RenderSvg(i).size();
    }
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["bytes"] = static_cast<double>(size) / pages;
}

void BM_Svg(benchmark::State& state, Kind kind) {
    if (kind == Kind::kOfd)
        Svg<ofd::Document>(state, Ofd());
    else
        Svg<ofd::pdf::PdfDocument>(state, Pdf());
}

template <typename Doc>
void Png(benchmark::State& state, const std::string& bytes) {
    auto doc = Doc::Open(bytes);
    for (auto _ : state) benchmark::DoNotOptimize(doc->RenderPng(0, 4960, 6968));
}

void BM_Png(benchmark::State& state, Kind kind) {
    if (kind == Kind::kOfd)
        Png<ofd::Document>(state, Ofd());
    else
        Png<ofd::pdf::PdfDocument>(state, Pdf());
}

BENCHMARK_CAPTURE(BM_Svg, ofd, Kind::kOfd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Svg, pdf, Kind::kPdf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Png, ofd, Kind::kOfd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Png, pdf, Kind::kPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
