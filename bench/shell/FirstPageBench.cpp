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
#include <QSignalSpy>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BrowserView.h"
#include "EventWait.h"
#include "LargeOfd.h"
#include "RunningServer.h"
#include "PageProfile.h"
#include "TestData.h"
#include "TfrmMain.h"

namespace fs = std::filesystem;

namespace {

RunningServer& Service() {
    static RunningServer service;
    return service;
}

fs::path Scratch() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("lq_bench_first_page_" + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// A program folder with the built modules, its own cache, pointed at the service.
std::string ProgramFolder(const std::string& name) {
    const fs::path folder = Scratch() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* module : {"aeslib.so", "httplib.so", "httpcurl.so"})
        fs::create_symlink(std::string(LQ_PROGRAM_DIR) + module, folder / module);
    std::ofstream(folder / "SERVER.INI") << "[CONNECT]\r\nREQURL=" << Service().Base() << "\r\n";
    return folder.string() + "/";
}

std::string Document(int pages) {
    if (pages == 1) return testdata::Path("invoice.ofd").string();
    const fs::path file = Scratch() / ("long-" + std::to_string(pages) + ".ofd");
    if (!fs::exists(file)) {
        const std::string bytes = ofdtest::MakeLongOfd(pages);
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return file.string();
}

class Reader {
  public:
    explicit Reader(const std::string& folder) : m_window(folder, "", m_profile) {
        if (!m_window.StartUp()) throw std::runtime_error("the reader did not start");
        m_window.resize(1280, 900);
        m_window.show();
    }
    // Opens `file`; the milliseconds on `clock` until its first page is shown.
    double OpenAndShow(const std::string& file, const QElapsedTimer& clock) {
        m_window.Tabs().OpenFile(file);
        QWidget* sheet = m_window.TabControl()->currentWidget();
        BrowserView* view = nullptr;
        if (!WaitUntil([&] { return (view = sheet->findChild<BrowserView*>()) != nullptr; },
                       120000))
            throw std::runtime_error("the document never opened");
        QSignalSpy shown(view, &BrowserView::DocumentShown);
        if (!WaitUntil([&] { return shown.count() > 0; }, 60000))
            throw std::runtime_error("the page never showed");
        return clock.nsecsElapsed() / 1e6;
    }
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
    void CloseAll() {
        while (m_window.TabControl()->count() > 0) m_window.pgreadClose(0);
        if (!WaitUntil([&] { return m_window.LoadersIdle(); }, 120000))
            throw std::runtime_error("the loaders never finished");
    }

  private:
    static bool AllPagesIn(const __TabData& record) { return ::AllPagesIn(record); }
    PageProfile m_profile;
    TfrmMain m_window;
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
