// Seal check on the sealed samples: everything the service does per request
// after the package is open (signature files, digests, SM2 verifications,
// certificate fields, seal XML).
#include "SealReader.h"
#include "TestData.h"

#include <benchmark/benchmark.h>


namespace {

std::unique_ptr<ofd::Package> OpenSample(const char* name) {
    return ofd::Package::Open(testdata::Read(name));
}

void BM_SealCheck(benchmark::State& state, const char* sample) {
    auto pkg = OpenSample(sample);
    for (auto _ : state) benchmark::DoNotOptimize(ofd::BuildSealXml(*pkg));
}

void BM_SealStamps(benchmark::State& state, const char* sample) {
    auto pkg = OpenSample(sample);
    for (auto _ : state) benchmark::DoNotOptimize(ofd::ReadSealStamps(*pkg));
}

BENCHMARK_CAPTURE(BM_SealCheck, invoice_sealed, "invoice-sealed.ofd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealCheck, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealCheck, seal_v1_2pages, "seal-v1-2pages.ofd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealStamps, invoice_sealed, "invoice-sealed.ofd")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
