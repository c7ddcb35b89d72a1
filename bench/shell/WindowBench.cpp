// The window's costs against the bare floor of Qt WebEngine, measured in one run.
//
//   bench_window                      time from AddTab to the first page shown,
//                                     for a document the cache has and one it has
//                                     not, and a bare QWebEngineView loading the
//                                     same page document; and the longest time the
//                                     main thread does not turn while a document
//                                     opens through a service that answers after
//                                     5 s, against the same for a bare view that
//                                     is created, shown and given the page
//                                     (Google Benchmark); the "unqueued" figures
//                                     leave out the time the main thread waited
//                                     for a core other processes held, which on
//                                     a shared machine swamps the stall itself
//   bench_window --memory reader|bare N
//                                     PSS in kB of this process and its WebEngine
//                                     processes with N tabs (or N bare views) open
//   bench/shell/memory.sh             runs the memory mode for 1 and 10 of each and
//                                     prints the ratios
//
// Run it under Xvfb (xvfb-run -a) with QTWEBENGINE_DISABLE_SANDBOX=1 as root.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "BenchReader.h"
#include "RunningServer.h"
#include "ServiceProxy.h"
#include "TestData.h"
#include "view/PageView.h"

namespace fs = std::filesystem;

namespace {

// A program folder with the built modules, pointed at the service at `base`.
std::string ProgramFolder(const std::string& base, const std::string& name) {
    return BenchProgramFolder(
        fs::temp_directory_path() / ("lq_bench_window_" + name + "_" + std::to_string(getpid())),
        base);
}

std::string ProgramFolder(const RunningServer& service, const std::string& name) {
    return ProgramFolder(service.Base(), name);
}

class Reader : public BenchReader {
  public:
    using BenchReader::BenchReader;
    // Deletes the spare view the window made ahead, so that the next tab
    // makes its own view, as the window did before it kept a spare.
    void DropSpareView() {
        for (auto* view : m_window.findChildren<BrowserView*>(Qt::FindDirectChildrenOnly))
            delete view;
    }
    // The page document as the view received it last.
    std::string ShownHtml() {
        auto record = m_window.Registry().Find(m_window.ActiveTabKey());
        return record ? CurrentPageHtml(*record, m_window.ViewSize(record->chromiumWindow))
                      : std::string();
    }
};

RunningServer& Service() {
    static RunningServer service;
    return service;
}

void BM_OpenCachedInvoice(benchmark::State& state) {
    Reader reader(ProgramFolder(Service(), "cached"));
    const std::string file = testdata::Path("invoice.ofd").string();
    reader.OpenAndShow(file);  // fills the cache
    reader.CloseAll();
    for (auto _ : state) {
        state.SetIterationTime(reader.OpenAndShow(file) / 1000);
        reader.CloseAll();
    }
}

void BM_OpenUncachedInvoice(benchmark::State& state) {
    const std::string folder = ProgramFolder(Service(), "uncached");
    Reader reader(folder);
    const std::string file = testdata::Path("invoice.ofd").string();
    for (auto _ : state) {
        fs::remove(folder + "data3.dat");
        state.SetIterationTime(reader.OpenAndShow(file) / 1000);
        reader.CloseAll();
    }
}

// The page document the reader shows for the sample invoice.
std::string InvoicePageHtml() {
    Reader reader(ProgramFolder(Service(), "page"));
    reader.OpenAndShow(testdata::Path("invoice.ofd").string());
    std::string html = reader.ShownHtml();
    reader.CloseAll();
    return html;
}

// The floor: a bare view loading the same page document, created the same way.
void BM_BareViewSamePage(benchmark::State& state) {
    const std::string html = InvoicePageHtml();
    QWebEngineProfile profile;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto* view = new QWebEngineView(&profile);
        view->resize(1280, 800);
        view->show();
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        view->setHtml(QString::fromStdString(html), QUrl("about:blank"));
        if (!WaitUntil([&] { return loaded.count() > 0; }, 60000))
            throw std::runtime_error("the bare view never loaded");
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        delete view;
    }
}

// The longest time the main thread's event loop goes without turning while
// the meter lives: a timer that fires every millisecond notes the gaps.
class StallMeter {
  public:
    StallMeter() {
        QObject::connect(&m_turn, &QTimer::timeout, [this] { Turned(); });
        m_sinceTurn.start();
        m_atTurn = Sched::Now();
        m_turn.start(1);
    }
    double LongestMs() const { return std::max(m_longestMs, m_sinceTurn.nsecsElapsed() / 1e6); }
    // The longest stall without the time the main thread sat ready for a core
    // that other processes held: on a loaded machine the wall-clock stall
    // counts that too, and this is what it would have been on a quiet one.
    double LongestOwnMs() const {
        const double queued = Sched::Now().queuedMs - m_atTurn.queuedMs;
        return std::max(m_longestOwnMs, m_sinceTurn.nsecsElapsed() / 1e6 - queued);
    }

  private:
    // This thread's time waiting in the run queue, from the scheduler's count.
    struct Sched {
        double queuedMs = 0;
        static Sched Now() {
            std::ifstream in("/proc/thread-self/schedstat");
            double onCpuNs = 0, queuedNs = 0;
            in >> onCpuNs >> queuedNs;
            return {queuedNs / 1e6};
        }
    };
    void Turned() {
        const double wall = m_sinceTurn.nsecsElapsed() / 1e6;
        m_sinceTurn.restart();
        const Sched now = Sched::Now();
        m_longestMs = std::max(m_longestMs, wall);
        m_longestOwnMs = std::max(m_longestOwnMs, wall - (now.queuedMs - m_atTurn.queuedMs));
        m_atTurn = now;
    }

    QTimer m_turn;
    QElapsedTimer m_sinceTurn;
    Sched m_atTurn;
    double m_longestMs = 0;
    double m_longestOwnMs = 0;
};

// The longest main-thread stall while a document opens through a service that
// takes 5 s to answer: until the tab has its view (the opening's own work) and
// until the page shows (the view's start in Qt WebEngine included). With the
// argument 0 the spare view is dropped before each opening, so the tab makes
// its view while the user waits; with 1 the tab takes the spare.
void BM_LongestStallOpeningThroughSlowService(benchmark::State& state) {
    const bool spare = state.range(0) != 0;
    ServiceProxy slow(Service().Base(), [](Asking what, Reply& reply) {
        if (what == Asking::Pages) reply.delay = std::chrono::seconds(5);
    });
    const std::string folder = ProgramFolder(slow.Base(), "slow");
    Reader reader(folder);
    const std::string file = testdata::Path("invoice.ofd").string();
    reader.OpenAndShow(file);  // Chromium's own start is not the opening's
    reader.CloseAll();
    std::vector<double> untilView, untilViewOwn, whole, wholeOwn;
    for (auto _ : state) {
        fs::remove(folder + "data3.dat");  // so the service is asked
        if (!spare) reader.DropSpareView();
        StallMeter meter;
        // The waiting turns the loop; the opening itself must not stall it.
        reader.OpenAndShow(file, [&] {
            untilView.push_back(meter.LongestMs());
            untilViewOwn.push_back(meter.LongestOwnMs());
        });
        state.SetIterationTime(meter.LongestMs() / 1000);
        whole.push_back(meter.LongestMs());
        wholeOwn.push_back(meter.LongestOwnMs());
        reader.CloseAll();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["until_view_median_ms"] = median(untilView);
    state.counters["until_view_max_ms"] = *std::max_element(untilView.begin(), untilView.end());
    state.counters["until_view_unqueued_median_ms"] = median(untilViewOwn);
    state.counters["median_ms"] = median(whole);
    state.counters["unqueued_median_ms"] = median(wholeOwn);
}

// The floor of the stall above: a bare view created in a shown window and
// given the same page document.
void BM_LongestStallBareView(benchmark::State& state) {
    const std::string html = InvoicePageHtml();
    QWebEngineProfile profile;
    QWidget host;
    host.resize(1280, 900);
    host.show();
    for (auto _ : state) {
        StallMeter meter;
        auto* view = new QWebEngineView(&profile, &host);
        view->resize(1280, 800);
        view->show();
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        view->setHtml(QString::fromStdString(html), QUrl("about:blank"));
        if (!WaitUntil([&] { return loaded.count() > 0; }, 60000))
            throw std::runtime_error("the bare view never loaded");
        state.SetIterationTime(meter.LongestMs() / 1000);
        delete view;
    }
}

BENCHMARK(BM_OpenCachedInvoice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenUncachedInvoice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareViewSamePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LongestStallOpeningThroughSlowService)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_LongestStallBareView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// --- memory --------------------------------------------------------------------

long PssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

// This process and every process below it (the WebEngine helpers).
long TreePssKb() {
    std::set<pid_t> tree{getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        struct CloseDir {
            void operator()(DIR* d) const { closedir(d); }
        };
        std::unique_ptr<DIR, CloseDir> proc(opendir("/proc"));
        while (dirent* e = readdir(proc.get())) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0 || tree.count(pid)) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (tree.count(parent)) grew = tree.insert(pid).second || grew;
        }
    }
    long total = 0;
    for (pid_t pid : tree) total += PssKb(pid);
    return total;
}

int Memory(const std::string& kind, int tabs) {
    const std::string file = testdata::Path("invoice.ofd").string();
    std::unique_ptr<Reader> reader;
    std::vector<std::unique_ptr<QWebEngineView>> bare;
    QWebEngineProfile profile;
    std::string html;
    if (kind == "reader") {
        reader = std::make_unique<Reader>(ProgramFolder(Service(), "memory"));
        // Ten different documents: a copy of the invoice per tab, each its own content.
        for (int i = 0; i < tabs; ++i) {
            const fs::path copy =
                fs::temp_directory_path() / ("lq_bench_doc_" + std::to_string(i) + ".ofd");
            std::ofstream(copy, std::ios::binary) << testdata::Read("invoice.ofd") << "pad" << i;
            reader->OpenAndShow(copy.string());
        }
    } else {
        Reader once(ProgramFolder(Service(), "page"));
        once.OpenAndShow(file);
        html = once.ShownHtml();
        once.CloseAll();
        for (int i = 0; i < tabs; ++i) {
            bare.push_back(std::make_unique<QWebEngineView>(&profile));
            bare.back()->resize(1280, 800);
            bare.back()->show();
            QSignalSpy loaded(bare.back().get(), &QWebEngineView::loadFinished);
            bare.back()->setHtml(QString::fromStdString(html), QUrl("about:blank"));
            if (!WaitUntil([&] { return loaded.count() > 0; }, 60000))
                throw std::runtime_error("a bare view never loaded");
        }
    }
    QTest::qWait(3000);  // let the renderers settle
    std::cout << kind << " " << tabs << " " << TreePssKb() << std::endl;
    if (reader) reader->CloseAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PageProfile::RegisterScheme();
    QApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--memory") return Memory(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
