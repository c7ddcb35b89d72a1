// The `invoices` command on a folder of 1,000 sealed and unsealed invoices:
// read, fields, seal checks, duplicates, CSV written. Reported as invoices per
// second on one thread and on one per core, so the two compare within a run;
// the target is 1,000 invoices in under 10 s. Its CPU column is the whole
// process's, all threads: on a machine shared with other work it tells what
// the run costs when the wall time does not. The per-file parts show where the
// time goes. Run: build/bin/ofdservice_invoice_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "InvoiceCsv.h"
#include "InvoicesCommand.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInvoices = 1000;
const char* const kSamples[] = {"invoice-sealed.ofd", "invoice-5pages-sealed.ofd", "invoice.ofd"};

// The folder, made once per process and removed at exit.
class InvoiceFolder {
  public:
    InvoiceFolder()
        : m_path(fs::temp_directory_path() / ("lq_invoice_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(m_path);
        for (int i = 0; i < kInvoices; ++i) {
            const std::string bytes = testdata::Read(kSamples[i % 3]);
            std::ofstream(m_path / ("invoice-" + std::to_string(i) + ".ofd"), std::ios::binary)
                << bytes;
        }
    }
    ~InvoiceFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

  private:
    fs::path m_path;
};

const InvoiceFolder& Folder() {
    static InvoiceFolder folder;
    return folder;
}

void BM_InvoicesCsv(benchmark::State& state) {
    const fs::path csv = Folder().Path().string() + ".csv";
    const std::vector<std::string> args = {Folder().Path().string(), "--csv", csv.string(),
                                           "--jobs", std::to_string(state.range(0))};
    for (auto _ : state) {
        std::ostringstream out, err;
        if (ofd::cli::RunInvoices(args, out, err) != 0) state.SkipWithError(err.str().c_str());
    }
    state.counters["invoices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kInvoices, benchmark::Counter::kIsRate);
    std::error_code ec;
    fs::remove(csv, ec);
}

// One file's row: read, open, fields and seal check.
void BM_Row(benchmark::State& state, const char* sample) {
    const fs::path file = testdata::Path(sample);
    for (auto _ : state) benchmark::DoNotOptimize(ofd::cli::ReadInvoiceRow(file));
}

// The fields alone, on an open package.
void BM_Fields(benchmark::State& state, const char* sample) {
    auto package = ofd::Package::Open(testdata::Read(sample));
    for (auto _ : state) benchmark::DoNotOptimize(ofd::invoice::ReadInvoice(*package));
}

BENCHMARK(BM_InvoicesCsv)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())))
    ->ArgName("jobs")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_Row, invoice_sealed, "invoice-sealed.ofd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, invoice, "invoice.ofd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fields, invoice_sealed, "invoice-sealed.ofd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fields, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fields, invoice, "invoice.ofd")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
