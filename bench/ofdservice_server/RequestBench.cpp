// One-page "OFDImgSvg" requests (invoice.ofd, 46 KB) as a plain HTTP client
// on loopback sees them, against drawing the same page in this process:
//
//   Drawing            the document opened and its page drawn to SVG
//   Request/relay      one relay-form request, one client, the time to its answer
//   Request/module     the same as a module body
//   Throughput/relay   8 clients, each on its own keep-alive connection;
//                      items_per_second is the service's requests per second
//
// The service is a real `ofdservice` process started for the run: the one
// built beside this bench, or the program named by LQ_OFDSERVICE (an older
// build, to compare two of them with compare.sh). The bodies are the reader's
// own, byte for byte; each answer's code is checked. The figures the issue asks
// for are printed at the end: the request's time over the drawing's.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "OfdPackage.h"
#include "OfdRender.h"
#include "TestData.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/cipher/AesGcm.h"

namespace {

// The request XML as the reader writes it for one SVG conversion.
std::string RequestXml(const std::string& documentBase64) {
    return "<REQUEST><REQUEST_PARAM><VERSION>1.0.10720</VERSION><CLIENT>LQPC</CLIENT><TOKEN/>"
           "<ACTION>OFDImgSvg</ACTION><OFD_BYTES>" +
           documentBase64 +
           "</OFD_BYTES><IMG_TYPE>0</IMG_TYPE></REQUEST_PARAM><USERINFO><YH_BS>1</YH_BS>"
           "</USERINFO></REQUEST>";
}

std::string Post(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A running ofdservice on a free loopback port, ended with SIGTERM.
class Service {
  public:
    Service() {
        const char* chosen = std::getenv("LQ_OFDSERVICE");
        program = chosen && *chosen ? chosen : LQ_OFDSERVICE_PATH;
        logDir = std::filesystem::temp_directory_path() /
                 ("lq_request_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(logDir);
        port = FreePort();
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        pid = fork();
        if (pid == 0) {
            setenv("XDG_STATE_HOME", logDir.c_str(), 1);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(program.c_str(), program.c_str(), "--listen", listen.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 1000 && !Answers(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Answers()) throw std::runtime_error("ofdservice did not start: " + program);
    }
    ~Service() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(logDir);
    }
    int Connect() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

    // The processor time the service has used so far, in seconds.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stod(field);  // utime, stime
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    std::string program;

  private:
    static int FreePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        close(fd);
        return ntohs(addr.sin_port);
    }
    bool Answers() const {
        int fd = Connect();
        if (fd >= 0) close(fd);
        return fd >= 0;
    }

    std::filesystem::path logDir;
    int port = 0;
    pid_t pid = -1;
};

// One keep-alive connection; Exchange sends a whole request and reads the
// answer's body by its Content-Length.
class Client {
  public:
    explicit Client(const Service& service) : m_fd(service.Connect()) {}
    ~Client() {
        if (m_fd >= 0) close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Exchange(const std::string& request, std::string& body) {
        for (std::size_t sent = 0; sent < request.size();) {
            ssize_t n = send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        m_in.clear();
        std::size_t headEnd = std::string::npos, length = 0;
        for (;;) {
            if (headEnd == std::string::npos &&
                (headEnd = m_in.find("\r\n\r\n")) != std::string::npos) {
                const auto at = m_in.find("Content-Length: ");
                if (m_in.compare(0, 12, "HTTP/1.1 200") != 0 || at == std::string::npos ||
                    at > headEnd)
                    return false;
                length = std::stoul(m_in.substr(at + 16));
                headEnd += 4;
            }
            if (headEnd != std::string::npos && m_in.size() >= headEnd + length) break;
            char buf[1 << 16];
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            m_in.append(buf, static_cast<std::size_t>(n));
        }
        body.assign(m_in, headEnd, length);
        return true;
    }

  private:
    int m_fd;
    std::string m_in;
};

struct Bodies {
    std::string document = testdata::Read("invoice.ofd");
    std::string relay, module;
    Bodies() {
        const std::string xml = RequestXml(Base64Encode(document));
        relay = Post(std::string(envelope::kRelayPath),
                     std::string(envelope::kRelayField) + "=" +
                         envelope::FormEncode(envelope::RelayValue(xml)));
        module = Post("/" + std::string(envelope::kServicePath),
                      envelope::ModuleBody(cipher::SealBase64(Utf8ToGbk(xml), kRequestKey)));
    }
};

const Bodies& TheBodies() {
    static const Bodies bodies;
    return bodies;
}

Service& TheService() {
    static Service service;
    return service;
}

// The answer's code: RESULT in the relay answer, CODE in the module's item.
bool Succeeded(const std::string& answer, bool relay) {
    return answer.find(relay ? "<RESULT>0</RESULT>" : "<CODE>0</CODE>") != std::string::npos;
}

void Drawing(benchmark::State& state) {
    const std::string& bytes = TheBodies().document;
    for (auto _ : state) {
        auto doc = ofd::Document::Open(bytes);
        benchmark::DoNotOptimize(doc->RenderSvg(0));
    }
}

void Requests(benchmark::State& state, bool relay) {
    const std::string& request = relay ? TheBodies().relay : TheBodies().module;
    Client client(TheService());
    std::string answer;
    if (!client.Exchange(request, answer) || !Succeeded(answer, relay)) {  // warms the service up
        state.SkipWithError("the service did not answer the request with success");
        return;
    }
    const double cpuBefore = TheService().CpuSeconds();
    for (auto _ : state) {
        if (!client.Exchange(request, answer)) {
            state.SkipWithError("the connection failed");
            break;
        }
    }
    if (!Succeeded(answer, relay)) state.SkipWithError("the last answer was not a success");
    state.SetItemsProcessed(state.iterations());
    state.counters["answer_bytes"] =
        benchmark::Counter(static_cast<double>(answer.size()), benchmark::Counter::kAvgThreads);
    // The service's processor time per request, all threads' requests together
    // (the first thread reports it): what a request costs on a busy machine.
    if (state.thread_index() == 0)
        state.counters["service_cpu_ms"] =
            1000 * (TheService().CpuSeconds() - cpuBefore) /
            static_cast<double>(state.iterations() * state.threads());
}

void Request(benchmark::State& state, bool relay) {
    Requests(state, relay);
}

void Throughput(benchmark::State& state) {
    Requests(state, true);
}

BENCHMARK(Drawing)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(Request, relay, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK_CAPTURE(Request, module, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(Throughput)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(8)
    ->MinTime(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Keeps each benchmark's median so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                const std::string name = r.run_name.function_name +
                                         (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
                time[name] = r.GetAdjustedRealTime();
                if (auto it = r.counters.find("items_per_second"); it != r.counters.end())
                    rate[name] = it->second.value;
                if (auto it = r.counters.find("service_cpu_ms"); it != r.counters.end())
                    cpu[name] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> time, rate, cpu;
};

}  // namespace

int main(int argc, char** argv) {
    ofd::PinLocalTimeZone();  // as the service does: the drawing opens packages alike
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nservice: %s\n", TheService().program.c_str());
    const double drawing = reporter.time["Drawing"];
    for (const char* name : {"Request/relay", "Request/module"})
        if (reporter.time.count(name) && drawing > 0)
            std::printf("  %-15s %.3f ms = %.2f x the drawing (%.3f ms)  (target <= 2)\n", name,
                        reporter.time[name], reporter.time[name] / drawing, drawing);
    if (reporter.rate.count("Throughput"))
        std::printf(
            "  8 clients, relay form: %.0f requests/s, service processor time %.3f ms a request\n",
            reporter.rate["Throughput"], reporter.cpu["Throughput"]);
}
