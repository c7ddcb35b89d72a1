// Base64Encode, Base64Decode and Md5Hex against OpenSSL's EVP_EncodeBlock,
// EVP_DecodeBlock and MD5 on the same 4 MiB input, in one run; prints the
// speed ratios (ours / OpenSSL's, above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "support/Base64.h"
#include "support/Md5.h"

namespace {

const std::string& Input() {
    static const std::string bytes = [] {
        std::string s(4u << 20, '\0');
        std::mt19937 rng(1);
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    }();
    return bytes;
}

// Md5Hex stops at the first NUL, so it and its rival hash printable text.
const std::string& Text() {
    static const std::string text = Base64Encode(Input()).substr(0, Input().size());
    return text;
}

const std::string& Encoded() {
    static const std::string text = Base64Encode(Input());
    return text;
}

const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

void Ours_Base64Encode(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Base64Encode(Input()));
    st.SetBytesProcessed(st.iterations() * Input().size());
}
void OpenSSL_Base64Encode(benchmark::State& st) {
    for (auto _ : st) {
        // A fresh buffer per call, as Base64Encode returns one.
        std::string buf(Encoded().size() + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buf.data()), U(Input()),
                        static_cast<int>(Input().size()));
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(st.iterations() * Input().size());
}
void Ours_Base64Decode(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Base64Decode(Encoded()));
    st.SetBytesProcessed(st.iterations() * Input().size());
}
void OpenSSL_Base64Decode(benchmark::State& st) {
    for (auto _ : st) {
        std::string buf(Encoded().size() / 4 * 3, '\0');
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(buf.data()), U(Encoded()),
                        static_cast<int>(Encoded().size()));
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(st.iterations() * Input().size());
}
void Ours_Md5Hex(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Md5Hex(Text()));
    st.SetBytesProcessed(st.iterations() * Text().size());
}
void OpenSSL_MD5(benchmark::State& st) {
    unsigned char digest[16];
    for (auto _ : st) {
        EVP_Digest(Text().data(), Text().size(), digest, nullptr, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    st.SetBytesProcessed(st.iterations() * Text().size());
}

BENCHMARK(Ours_Base64Encode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(OpenSSL_Base64Encode)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(Ours_Base64Decode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(OpenSSL_Base64Decode)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(Ours_Md5Hex)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(OpenSSL_MD5)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// Keeps the median time of every benchmark so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs) {
        return reporter.medians[theirs] / reporter.medians[ours];
    };
    std::printf("\nspeed ratio, ours / OpenSSL (median of 5, 4 MiB):\n");
    std::printf("  Base64Encode / EVP_EncodeBlock  %.2f  (target >= 1.00)\n",
                ratio("Ours_Base64Encode", "OpenSSL_Base64Encode"));
    std::printf("  Base64Decode / EVP_DecodeBlock  %.2f  (target >= 1.00)\n",
                ratio("Ours_Base64Decode", "OpenSSL_Base64Decode"));
    std::printf("  Md5Hex       / MD5              %.2f  (target >= 0.80)\n",
                ratio("Ours_Md5Hex", "OpenSSL_MD5"));
}
