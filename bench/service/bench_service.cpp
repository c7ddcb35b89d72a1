// One ParseOFDSvg round trip on loopback with a 1 MiB document, per transport:
// build and encode the request, post it, the stand-in service decodes it (and
// decrypts the module body), answers one page, the client unpacks the answer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "FakeService.h"
#include "service/Brthirdinvoice.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Log.h"

namespace {

std::string Document() {
    std::string bytes(1 << 20, '\0');
    std::mt19937 rng(7);
    for (char& c : bytes) c = static_cast<char>(rng());
    return Base64Encode(bytes);
}

void ParseOFDSvgRoundTrip(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    // The log would otherwise grow in the real temporary folder.
    static const auto logDir = std::filesystem::temp_directory_path() / "lq_bench_service";
    std::filesystem::create_directories(logDir);
    setenv("TMPDIR", logDir.c_str(), 1);
    setenv("XDG_STATE_HOME", logDir.c_str(), 1);

    FakeService service([](const Recorded& r) {
        bool ok = r.RequestXml().has_value();  // the real decoding work of the service side
        if (r.path == "/transfer/transfer.do")
            return Reply{200,
                         RelayReply(ok ? "0" : "1", "", "<IMAGELIST><p>cGFnZQ==</p></IMAGELIST>")};
        return Reply{
            200, ModuleReply("0", "",
                             Item(ok ? "0" : "1", "", "<IMAGELIST><p>cGFnZQ==</p></IMAGELIST>"))};
    });
    AppState app;
    app.m_AppPath = LQ_PROGRAM_DIR;
    app.m_Version = "1.0.10720";
    app.m_FPURL = service.Base();
    app.m_RelayURL = service.Base() + "transfer/";
    app.m_HttpLib = mode;
    CAESLib aes(app.m_AppPath);
    Transports transports(app);
    if (mode >= 1 && transports.SelectTransport() != 0) {
        state.SkipWithError("module missing");
        return;
    }
    ServiceEnv env{app, aes, transports};
    const std::string doc = Document();

    for (auto _ : state) {
        BrThirdInvoice op(env);
        std::string pages;
        if (op.ParseOFDSvg(doc, pages) != 0) {
            state.SkipWithError(op.ErrorMessage.c_str());
            break;
        }
        benchmark::DoNotOptimize(pages);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    state.SetLabel(mode == 0 ? "built-in (relay form)" : mode == 1 ? "httplib.so" : "httpcurl.so");
}

}  // namespace

BENCHMARK(ParseOFDSvgRoundTrip)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
