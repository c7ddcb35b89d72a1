// The `invoices` command on folders of 1,000 invoices, and the invoice reader
// against a package built to exhaust it.
//
// Folders: "ofd" holds the three sample OFD invoices over and over; "mixed"
// holds the same count of OFD, PDF (both layouts, made as the tests make
// them) and XML invoices. The command reads fields, checks seals and, for OFD
// and PDF, draws the first page to read its QR code. BM_TodaysOfdRows is the
// work the command did per OFD file before it read other formats or QR codes
// (package, fields, seals), on the same threads: the baseline the other runs
// are compared with, as invoices per second within one run. Their CPU column
// is the whole process's, all threads: on a machine shared with other work it
// tells what the run costs when the wall time does not.
//
// BM_HostileParts reads the fields of an OFD of some 120 KB whose every part
// inflates to 30 MB of elements, in a child process, and reports the child's
// peak resident memory (which includes what the benchmark process held when
// it forked, reported beside it). Before the invoice reader capped the bytes
// of a part and let go of each tree once read, this took 22.6 s and 4.1 GB.
//
// Run: build/bin/ofdservice_invoice_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "InvoiceCsv.h"
#include "InvoiceData.h"
#include "InvoiceFixture.h"
#include "InvoicesCommand.h"
#include "OfdPackage.h"
#include "PdfInvoiceFixture.h"
#include "SealReader.h"
#include "TestData.h"
#include "TestZip.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInvoices = 1000;
const char* const kSamples[] = {"invoice-sealed.ofd", "invoice-5pages-sealed.ofd", "invoice.ofd"};

struct Sample {
    std::string name, bytes;
};

std::vector<Sample> OfdSamples() {
    std::vector<Sample> s;
    for (const char* name : kSamples) s.push_back({name, testdata::Read(name)});
    return s;
}

// Per six files: two OFD, two PDF (one of each layout), two XML.
std::vector<Sample> MixedSamples() {
    return {{"a.ofd", testdata::Read("invoice-sealed.ofd")},
            {"b.ofd", testdata::Read("invoice.ofd")},
            {"c.pdf", invoicetest::MakePdf(invoicetest::VatPage())},
            {"d.pdf", invoicetest::MakePdf(invoicetest::DigitalPage())},
            {"e.xml", invoicetest::DigitalXml()},
            {"f.xml", invoicetest::EInvoiceXml("2019")}};
}

// A folder of kInvoices files cycling through `samples`, removed at exit.
class InvoiceFolder {
  public:
    InvoiceFolder(const std::string& name, const std::vector<Sample>& samples)
        : m_path(fs::temp_directory_path() /
                 ("lq_invoice_bench_" + name + "_" + std::to_string(::getpid()))) {
        fs::create_directories(m_path);
        for (int i = 0; i < kInvoices; ++i) {
            const Sample& s = samples[static_cast<std::size_t>(i) % samples.size()];
            const fs::path file = m_path / ("invoice-" + std::to_string(i) + "-" + s.name);
            std::ofstream(file, std::ios::binary) << s.bytes;
            m_files.push_back(file);
        }
    }
    ~InvoiceFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }
    const std::vector<fs::path>& Files() const { return m_files; }

  private:
    fs::path m_path;
    std::vector<fs::path> m_files;
};

const InvoiceFolder& OfdFolder() {
    static InvoiceFolder folder("ofd", OfdSamples());
    return folder;
}
const InvoiceFolder& MixedFolder() {
    static InvoiceFolder folder("mixed", MixedSamples());
    return folder;
}

unsigned Jobs() {
    return std::max(2u, std::thread::hardware_concurrency());
}

void Rate(benchmark::State& state) {
    state.counters["invoices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kInvoices, benchmark::Counter::kIsRate);
}

void RunCommand(benchmark::State& state, const InvoiceFolder& folder) {
    const fs::path csv = folder.Path().string() + ".csv";
    const std::vector<std::string> args = {folder.Path().string(), "--csv", csv.string(), "--jobs",
                                           std::to_string(state.range(0))};
    for (auto _ : state) {
        std::ostringstream out, err;
        if (ofd::cli::RunInvoices(args, out, err) != 0) state.SkipWithError(err.str().c_str());
    }
    Rate(state);
    std::error_code ec;
    fs::remove(csv, ec);
}

void BM_InvoicesCsv_Ofd(benchmark::State& state) {
    RunCommand(state, OfdFolder());
}
void BM_InvoicesCsv_Mixed(benchmark::State& state) {
    RunCommand(state, MixedFolder());
}

// The command's per-file work on OFD files as it was: the package opened,
// its fields read and its seals checked; no page drawn.
void BM_TodaysOfdRows(benchmark::State& state) {
    const auto& files = OfdFolder().Files();
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next++) < files.size();) {
                std::ifstream in(files[i], std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(in), {}};
                auto package = ofd::Package::Open(bytes);
                benchmark::DoNotOptimize(ofd::invoice::ReadInvoice(*package));
                benchmark::DoNotOptimize(ofd::CheckSeals(*package));
            }
        };
        std::vector<std::thread> threads;
        for (long t = 1; t < state.range(0); ++t) threads.emplace_back(work);
        work();
        for (auto& t : threads) t.join();
    }
    Rate(state);
}

// One file's row: read, fields, QR code, seal check.
void BM_Row(benchmark::State& state, std::string sample) {
    const fs::path file =
        fs::temp_directory_path() / ("lq_invoice_row_" + std::to_string(::getpid()));
    for (const Sample& s : MixedSamples())
        if (s.name == sample) std::ofstream(file, std::ios::binary) << s.bytes;
    for (auto _ : state) benchmark::DoNotOptimize(ofd::cli::ReadInvoiceRow(file));
    std::error_code ec;
    fs::remove(file, ec);
}

// An OFD whose parts (OFD.xml, the document, its page, the custom tags and
// their file, the attachment list and its invoice XML) each hold `mb` MB of
// empty elements around what an invoice needs.
std::string HostileOfd(int mb) {
    std::string filler;
    filler.reserve(static_cast<std::size_t>(mb) << 20);
    while (filler.size() < (static_cast<std::size_t>(mb) << 20)) filler += "<x/>";
    const std::string ns = invoicetest::kOfdNs;
    return ofdtest::MakeZip({
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>" + filler +
                        "</ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>"
             "<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>"
             "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>" +
             filler + "</ofd:Document>"},
        {"Doc_0/Pages/Page_0/Content.xml",
         "<ofd:Page " + ns + "><ofd:Content><ofd:Layer>" + filler +
             "<ofd:TextObject ID=\"11\"><ofd:TextCode>12345678</ofd:TextCode></ofd:TextObject>"
             "</ofd:Layer></ofd:Content></ofd:Page>"},
        {"Doc_0/Tags/CustomTags.xml", "<ofd:CustomTags " + ns +
                                          "><ofd:CustomTag><ofd:FileLoc>Tag.xml</ofd:FileLoc>"
                                          "</ofd:CustomTag>" +
                                          filler + "</ofd:CustomTags>"},
        {"Doc_0/Tags/Tag.xml",
         invoicetest::TagFile(filler + invoicetest::Tag("InvoiceNo", {"11"}))},
        {"Doc_0/Attachs/Attachments.xml",
         "<ofd:Attachments " + ns +
             "><ofd:Attachment Format=\"xml\"><ofd:FileLoc>invoice.xml</ofd:FileLoc>"
             "</ofd:Attachment>" +
             filler + "</ofd:Attachments>"},
        {"Doc_0/Attachs/invoice.xml",
         "<eInvoice>" + filler + "<InvoiceNo>1</InvoiceNo></eInvoice>"},
    });
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_HostileParts(benchmark::State& state) {
    const std::string ofd = HostileOfd(30);
    state.counters["file KB"] = static_cast<double>(ofd.size()) / 1024;
    state.counters["bench RSS MB"] = static_cast<double>(ResidentKb()) / 1024;
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            auto package = ofd::Package::Open(ofd);
            benchmark::DoNotOptimize(ofd::invoice::ReadInvoice(*package));
            ::_exit(0);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["peak RSS MB"] = static_cast<double>(peakKb) / 1024;
}

BENCHMARK(BM_TodaysOfdRows)
    ->Arg(1)
    ->Arg(static_cast<int>(Jobs()))
    ->ArgName("jobs")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_InvoicesCsv_Ofd)
    ->Arg(1)
    ->Arg(static_cast<int>(Jobs()))
    ->ArgName("jobs")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_InvoicesCsv_Mixed)
    ->Arg(1)
    ->Arg(static_cast<int>(Jobs()))
    ->ArgName("jobs")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK_CAPTURE(BM_Row, ofd_vat, std::string("a.ofd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, ofd_digital, std::string("b.ofd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, pdf_vat, std::string("c.pdf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, pdf_digital, std::string("d.pdf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, xml_digital, std::string("e.xml"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileParts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
