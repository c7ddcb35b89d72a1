// Requests per second of the SVG action ("OFDImgSvg", IMG_TYPE 0) against the
// real server on loopback, 8 concurrent clients, each a full ParseOFDSvg of the
// reader over one transport (invoice.ofd: one page, 46 KB).
//
// SvgLatency: the time of one such request alone (/0) and while 8 clients keep
// asking for page images at the reader's size (/8); the ratio of the two is
// what page-image load costs a small request.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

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
        setenv("XDG_STATE_HOME", logDir.c_str(), 1);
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

// Points `app` at the bench server over transport `mode`.
void Configure(AppState& app, const Shared& shared, int mode) {
    app.m_AppPath = LQ_PROGRAM_DIR;
    app.m_Version = "1.0.10720";
    app.m_FPURL = "http://127.0.0.1:" + std::to_string(shared.port) + "/";
    app.m_RelayURL = app.m_FPURL + "transfer/";
    app.m_HttpLib = mode;
}

// One client of the bench server: a reader's transports over `mode`.
struct Client {
    AppState app;
    std::unique_ptr<CAESLib> aes;
    std::unique_ptr<Transports> transports;
    std::unique_ptr<ServiceEnv> env;
    Client(const Shared& shared, int mode) {
        Configure(app, shared, mode);
        aes = std::make_unique<CAESLib>(app.m_AppPath);
        transports = std::make_unique<Transports>(app);
        if (mode >= 1) transports->SelectTransport();
        env.reset(new ServiceEnv{app, *aes, *transports});
    }
};

void SvgRequests(benchmark::State& state) {
    Shared& shared = Server();
    const int mode = static_cast<int>(state.range(0));
    Client client(shared, mode);
    ServiceEnv& env = *client.env;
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

void SvgLatency(benchmark::State& state) {
    Shared& shared = Server();
    std::atomic<bool> done{false};
    std::atomic<int> pageImages{0}, failures{0};
    std::vector<std::thread> heavy;
    for (int i = 0; i < state.range(0); ++i)
        heavy.emplace_back([&] {
            Client client(shared, 2);
            while (!done) {
                BrThirdInvoice op(*client.env);
                std::string pages;
                if (op.ParseOFDPng(shared.doc, pages) == 0)
                    ++pageImages;
                else
                    ++failures;
            }
        });
    if (!heavy.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));  // under way
    Client client(shared, 2);
    {
        BrThirdInvoice warmUp(*client.env);  // fonts and caches are loaded before timing
        std::string pages;
        warmUp.ParseOFDSvg(shared.doc, pages);
    }
    for (auto _ : state) {
        BrThirdInvoice op(*client.env);
        std::string pages;
        if (op.ParseOFDSvg(shared.doc, pages) != 0) {
            state.SkipWithError(op.ErrorMessage.c_str());
            break;
        }
    }
    done = true;
    for (auto& t : heavy) t.join();
    state.counters["page_images"] = pageImages.load();
    state.counters["page_image_failures"] = failures.load();
}

}  // namespace

BENCHMARK(SvgLatency)->Arg(0)->Arg(8)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(SvgRequests)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
