// The reader's first page of a long document against the one-page invoice, in
// one run: the time from opening to the first page shown in the window, with
// the cache empty and with the document in the cache, and for the long
// document opened uncached the time until every page is in its tab.
//
//   bench_first_page            (Google Benchmark; run it under Xvfb,
//                                xvfb-run -a, with QTWEBENGINE_DISABLE_SANDBOX=1)
//
// The long document is the sample's three pages repeated to 900 pages, every
// page its own content (tests/common/LargeOfd.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BenchReader.h"
#include "LargeOfd.h"
#include "RunningServer.h"
#include "TestData.h"

namespace fs = std::filesystem;

namespace {

RunningServer& Service() {
    static RunningServer service;
    return service;
}

fs::path Scratch() {
    static const fs::path folder = [] {
        fs::path f =
            fs::temp_directory_path() / ("lq_bench_first_page_" + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

std::string ProgramFolder(const std::string& name) {
    return BenchProgramFolder(Scratch() / name, Service().Base());
}

std::string Document(int pages) {
    if (pages == 1) return testdata::Path("invoice.ofd").string();
    const fs::path file = Scratch() / ("long-" + std::to_string(pages) + ".ofd");
    if (!fs::exists(file)) {
        const std::string bytes = ofdtest::MakeLongOfd(pages);
        std::ofstream(file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return file.string();
}

class Reader : public BenchReader {
  public:
    using BenchReader::BenchReader;
    // The milliseconds on `clock` until the active tab holds every page.
    double AllPagesIn(const QElapsedTimer& clock) {
        const std::string key = m_window.ActiveTabKey();
        if (!WaitUntil(
                [&] {
                    auto record = m_window.Registry().Find(key);
                    return record && AllPagesIn(*record);
                },
                600000))
            throw std::runtime_error("the pages never all came");
        return clock.nsecsElapsed() / 1e6;
    }

  private:
    static bool AllPagesIn(const __TabData& record) { return ::AllPagesIn(record); }
};

// range(0): pages (1 is the sample invoice); range(1): 1 when the document is
// in the cache.
void BM_FirstPage(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const bool cached = state.range(1) != 0;
    const std::string folder =
        ProgramFolder("p" + std::to_string(pages) + (cached ? "-cached" : "-uncached"));
    const std::string file = Document(pages);
    Reader reader(folder);
    {
        // Chromium's own start is not the opening's; this also fills the cache.
        QElapsedTimer clock;
        clock.start();
        reader.OpenAndShow(file, clock);
        reader.AllPagesIn(clock);
        reader.CloseAll();
    }
    std::vector<double> allIn;
    for (auto _ : state) {
        if (!cached) fs::remove(folder + "data3.dat");
        QElapsedTimer clock;
        clock.start();
        state.SetIterationTime(reader.OpenAndShow(file, clock) / 1000);
        allIn.push_back(reader.AllPagesIn(clock));
        reader.CloseAll();
    }
    std::sort(allIn.begin(), allIn.end());
    state.counters["all_pages_in_ms"] = allIn[allIn.size() / 2];
}

BENCHMARK(BM_FirstPage)
    ->ArgNames({"pages", "cached"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({900, 0})
    ->Args({900, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    PageProfile::RegisterScheme();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Scratch());
    return 0;
}
