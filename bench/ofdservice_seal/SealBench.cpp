// Seal check on the sealed samples: everything the service does per request
// after the package is open (signature files, digests, SM2 verifications,
// certificate fields, seal XML), and what the trust check adds to it.
#include "SealReader.h"
#include "SesSignature.h"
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

// The same check with the signer's and the maker's certificates as trust
// anchors, so that both chains are built: what trust adds to a request,
// against BM_SealCheck/invoice_5pages_sealed (no anchor: no chain is built).
void BM_SealCheckTrusted(benchmark::State& state) {
    auto pkg = OpenSample("invoice-5pages-sealed.ofd");
    const ofd::SesSignature s =
        ofd::ParseSesSignature(std::string(*pkg->Read("Doc_0/Signs/Sign_0/SignedValue.dat")));
    const auto anchors = ofd::TrustAnchors::FromCertificates({s.signerCert, s.seal.makerCert});
    for (auto _ : state) {
        const ofd::SealReport report = ofd::CheckSeals(*pkg, *anchors);
        if (report.signatures.at(0).trust.state != ofd::TrustState::kTrusted)
            state.SkipWithError("the sample's signer is not trusted");
        benchmark::DoNotOptimize(ofd::BuildSealXml(report));
    }
}

BENCHMARK_CAPTURE(BM_SealCheck, invoice_sealed, "invoice-sealed.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealCheckTrusted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealCheck, invoice_5pages_sealed, "invoice-5pages-sealed.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealCheck, seal_v1_2pages, "seal-v1-2pages.ofd")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealStamps, invoice_sealed, "invoice-sealed.ofd")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
