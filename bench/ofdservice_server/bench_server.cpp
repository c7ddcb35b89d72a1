// Requests per second of the SVG action ("OFDImgSvg", IMG_TYPE 0) against the
// real server on loopback, 8 concurrent clients, each a full ParseOFDSvg of the
// reader over one transport (invoice.ofd: one page, 46 KB).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "OfdServer.h"
#include "TestData.h"
#include "service/Brthirdinvoice.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"

namespace {

struct Shared {
    ofd::server::OfdServer server;
    std::thread thread;
    int port = -1;
    std::string doc;
    Shared() {
        static const auto logDir = std::filesystem::temp_directory_path() / "lq_bench_server";
        std::filesystem::create_directories(logDir);
        setenv("TMPDIR", logDir.c_str(), 1);
        doc = Base64Encode(testdata::Read("invoice.ofd"));
        port = server.Bind("127.0.0.1", 0);
        thread = std::thread([this] { server.Run(); });
        while (!server.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Shared() {
        server.Stop();
        thread.join();
    }
};

Shared& Server() {
    static Shared shared;
    return shared;
}

void SvgRequests(benchmark::State& state) {
    Shared& shared = Server();
    const int mode = static_cast<int>(state.range(0));
    AppState app;
    app.m_AppPath = LQ_PROGRAM_DIR;
    app.m_Version = "1.0.10720";
    app.m_FPURL = "http://127.0.0.1:" + std::to_string(shared.port) + "/";
    app.m_RelayURL = app.m_FPURL + "transfer/";
    app.m_HttpLib = mode;
    CAESLib aes(app.m_AppPath);
    Transports transports(app);
    if (mode >= 1) transports.SelectTransport();
    ServiceEnv env{app, aes, transports};
    for (auto _ : state) {
        BrThirdInvoice op(env);
        std::string pages;
        if (op.ParseOFDSvg(shared.doc, pages) != 0) {
            state.SkipWithError(op.ErrorMessage.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(mode == 0 ? "built-in (relay form)" : mode == 1 ? "httplib.so" : "httpcurl.so");
}

}  // namespace

BENCHMARK(SvgRequests)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
