// SVG requests per second ("OFDImgSvg", IMG_TYPE 0, invoice.ofd: one page,
// 46 KB) from 8 concurrent clients over httpcurl.so, the reader's default
// transport, against
//   direct         one ofdservice instance, no nginx
//   nginx/1        nginx as deploy/ configures it, one instance behind it
//   nginx/2        the same with two instances
// All run at once as child processes on loopback ports. Compare items_per_second
// of one run: nginx/1 against direct is the proxy's cost, nginx/2 against
// nginx/1 what a second instance adds on this machine's cores.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "LoadBalancer.h"
#include "TestData.h"
#include "service/Brthirdinvoice.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"

namespace {

namespace fs = std::filesystem;

void SvgRequests(benchmark::State& state, const std::string& url, const std::string& document) {
    AppState app;
    app.m_AppPath = LQ_PROGRAM_DIR;
    app.m_Version = "1.0.10720";
    app.m_FPURL = url;
    app.m_HttpLib = 2;
    CAESLib aes(app.m_AppPath);
    Transports transports(app);
    transports.SelectTransport();
    ServiceEnv env{app, aes, transports};
    for (auto _ : state) {
        BrThirdInvoice op(env);
        std::string pages;
        if (op.ParseOFDSvg(document, pages) != 0) {
            state.SkipWithError(op.ErrorMessage.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path folder =
        fs::temp_directory_path() / ("lq_bench_deploy_" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The instances inherit it: their logs stay in the scratch folder.
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    int rc = 0;
    try {
        const std::string document = Base64Encode(testdata::Read("invoice.ofd"));
        fs::create_directories(folder / "direct");
        deploy::Listener direct = deploy::StartService(folder / "direct");
        deploy::Cluster one(folder / "nginx1", 1);
        deploy::Cluster two(folder / "nginx2", 2);
        for (const auto& [name, url] :
             {std::pair{"direct", direct.Url()}, std::pair{"nginx/1", one.nginx->Url()},
              std::pair{"nginx/2", two.nginx->Url()}}) {
            benchmark::RegisterBenchmark((std::string("SvgRequests/") + name).c_str(), SvgRequests,
                                         url, document)
                ->Threads(8)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        rc = 1;
    }
    benchmark::Shutdown();
    fs::remove_all(folder);
    return rc;
}
