// Output true to the document, against `convert --pdf` of the same documents
// in the same run:
//
// BM_Sheet100: `sheet` of 100 invoices (the two one-page sample OFD invoices
// and the tests' two PDF layouts, in turn) with --per-sheet 2 --summary: one
// PDF of 51 A4 sheets. BM_Convert100: `convert --pdf` of each of the same
// 100 files (which also writes every page's SVG and checks the seals).
//
// BM_ToPdf5Pages: the "OFDToPdf" action on the 5-page sample invoice, from
// request XML to answer (Base64 both ways); BM_Convert5Pages: `convert
// --pdf` of the same file.
//
// BM_Thumbnail: `thumbnail FILE OUT.png 128`, as a file manager runs it, on
// the sealed sample invoice (its seal drawn), the 5-page invoice and a PDF
// invoice; each run reads the file, draws the first page and writes the PNG.
// The target: under 100 ms for an invoice.
//
// Compare as ratios within one run. Run: build/bin/ofdservice_output_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConvertCommand.h"
#include "OfdServer.h"
#include "PdfInvoiceFixture.h"
#include "SheetCommand.h"
#include "TestData.h"
#include "ThumbnailCommand.h"
#include "support/Base64.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInvoices = 100;

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("lq_output_bench_" + std::to_string(::getpid()));
        fs::remove_all(f);
        fs::create_directories(f / "in");
        const std::string samples[] = {
            testdata::Read("invoice.ofd"), invoicetest::MakePdf(invoicetest::DigitalPage()),
            testdata::Read("invoice-sealed.ofd"), invoicetest::MakePdf(invoicetest::VatPage())};
        for (int i = 0; i < kInvoices; ++i) {
            const std::string name = std::to_string(i) + (i % 2 ? ".pdf" : ".ofd");
            std::ofstream(f / "in" / name, std::ios::binary) << samples[i % 4];
        }
        return f;
    }();
    return folder;
}

std::vector<std::string> Inputs() {
    std::vector<std::string> files;
    for (int i = 0; i < kInvoices; ++i)
        files.push_back(
            (Folder() / "in" / (std::to_string(i) + (i % 2 ? ".pdf" : ".ofd"))).string());
    return files;
}

void BM_Sheet100(benchmark::State& state) {
    std::vector<std::string> args = Inputs();
    const std::string out = (Folder() / "sheet.pdf").string();
    args.insert(args.end(), {"--per-sheet", "2", "--summary", "--pdf", out});
    for (auto _ : state) {
        std::ostringstream o, e;
        if (ofd::cli::RunSheet(args, o, e) != 0) state.SkipWithError(e.str().c_str());
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}
BENCHMARK(BM_Sheet100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Convert100(benchmark::State& state) {
    const std::vector<std::string> files = Inputs();
    for (auto _ : state) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::ostringstream o, e;
            const fs::path dir = Folder() / "convert" / std::to_string(i);
            if (ofd::cli::RunConvert({files[i], dir.string(), "--pdf"}, o, e) != 0)
                state.SkipWithError(e.str().c_str());
        }
    }
}
BENCHMARK(BM_Convert100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ToPdf5Pages(benchmark::State& state) {
    const std::string request = "<REQUEST><REQUEST_PARAM><ACTION>OFDToPdf</ACTION><OFD_BYTES>" +
                                Base64Encode(testdata::Read("invoice-5pages-sealed.ofd")) +
                                "</OFD_BYTES></REQUEST_PARAM></REQUEST>";
    for (auto _ : state) {
        const ofd::server::Outcome out = ofd::server::HandleRequestXml(request);
        if (out.code != 0) state.SkipWithError(out.message.c_str());
        benchmark::DoNotOptimize(Base64Decode(out.data));
    }
}
BENCHMARK(BM_ToPdf5Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Convert5Pages(benchmark::State& state) {
    const std::string file = testdata::Path("invoice-5pages-sealed.ofd").string();
    for (auto _ : state) {
        std::ostringstream o, e;
        if (ofd::cli::RunConvert({file, (Folder() / "five").string(), "--pdf"}, o, e) != 0)
            state.SkipWithError(e.str().c_str());
    }
}
BENCHMARK(BM_Convert5Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Thumbnail(benchmark::State& state) {
    const std::string files[] = {testdata::Path("invoice-sealed.ofd").string(),
                                 testdata::Path("invoice-5pages-sealed.ofd").string(),
                                 (Folder() / "in" / "1.pdf").string()};
    const std::string& file = files[state.range(0)];
    state.SetLabel(fs::path(file).filename().string());
    const std::string out = (Folder() / "thumb.png").string();
    for (auto _ : state) {
        std::ostringstream e;
        if (ofd::cli::RunThumbnail({file, out, "128"}, e) != 0)
            state.SkipWithError(e.str().c_str());
    }
}
BENCHMARK(BM_Thumbnail)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove_all(Folder());
    return 0;
}
