// A PDF invoice against the OFD sample invoice, in one run: open + SVG of
// every page, and a page image at the size the reader asks for (4960 x 6968).
// The PDF is an invoice-sized page as PDF invoices are made: text in an
// embedded CJK font (about 1100 characters), a ruled table and a QR-sized
// picture. The SVG benchmarks report the answer's bytes per page as "bytes".
// Run: build/bin/ofdservice_pdf_bench
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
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

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int len) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
    return CAIRO_STATUS_SUCCESS;
}

// 210 x 140 mm, like the OFD sample.
std::string InvoicePdf() {
    std::string pdf;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(Append, &pdf, 595, 397);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 7);
    cairo_set_line_width(cr, 0.5);
    for (int row = 0; row < 28; ++row) {
        cairo_move_to(cr, 20, 40 + row * 12);
        cairo_line_to(cr, 575, 40 + row * 12);
        cairo_move_to(cr, 24, 38 + row * 12);
        cairo_show_text(cr,
                        "电子发票（普通发票） 购买方名称 税额 12,345.67 ¥ 项目 规格型号 数量 单价");
    }
    cairo_stroke(cr);
    cairo_surface_t* code = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 41, 41);
    unsigned char* px = cairo_image_surface_get_data(code);
    const int stride = cairo_image_surface_get_stride(code);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            reinterpret_cast<std::uint32_t*>(px + y * stride)[x] =
                (x * 7 + y * 13 + x * y) % 3 ? 0xFFFFFF : 0;
    cairo_surface_mark_dirty(code);
    cairo_scale(cr, 2, 2);
    cairo_set_source_surface(cr, code, 10, 5);
    cairo_paint(cr);
    cairo_surface_destroy(code);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return pdf;
}

const std::string& Pdf() {
    static const std::string bytes = InvoicePdf();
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
