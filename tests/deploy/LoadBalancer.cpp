#include "LoadBalancer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace deploy {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

// A port nothing listens on now. Another program may take it before ours
// binds it; StartOnFreePort tries again then.
int UnusedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr = Loopback(0);
    socklen_t length = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    if (port <= 0) throw std::runtime_error("no free loopback port");
    return port;
}

bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr = Loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Starts argvFor(port) on a free port and waits until it accepts connections.
// A program that ends before that lost its port to someone else: up to three
// ports are tried. Throws, naming `output`, when none comes up.
Listener StartOnFreePort(const std::function<std::vector<std::string>(int)>& argvFor,
                         const fs::path& output) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        Listener listener;
        listener.port = UnusedLoopbackPort();
        listener.process = std::make_unique<ChildProcess>(argvFor(listener.port), output);
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end && listener.process->Running();
             std::this_thread::sleep_for(20ms)) {
            if (Accepts(listener.port)) return listener;
        }
        if (listener.process->Running()) break;  // up, but never listening
    }
    throw std::runtime_error("did not start listening; see " + output.string() + ":\n" +
                             Slurp(output));
}

// The shipped site made to listen on 127.0.0.1:`port` and to balance over
// `upstreams`. Throws when the text has no listen or no upstream server line to
// replace: the file's layout changed and this harness must follow.
std::string SiteConfig(const std::string& shipped, int port, const std::vector<int>& upstreams) {
    static const std::regex listen(R"((\n\s*)listen\s+[^;]+;)");
    static const std::regex server(R"(\n\s*server\s+[^;{]+;)");
    if (!std::regex_search(shipped, listen) || !std::regex_search(shipped, server))
        throw std::runtime_error(
            "the nginx configuration has no listen or no upstream server line");
    std::string servers;
    for (int upstream : upstreams)
        servers += "\n    server 127.0.0.1:" + std::to_string(upstream) + ";";
    // The first server line becomes the list, the others go.
    std::string text =
        std::regex_replace(shipped, server, "\x01", std::regex_constants::format_first_only);
    text = std::regex_replace(text, server, "");
    text.replace(text.find('\x01'), 1, servers);
    return std::regex_replace(text, listen, "$1listen 127.0.0.1:" + std::to_string(port) + ";");
}

// nginx's own settings around `site`: all it writes stays in `dir`, and the
// access log holds the upstream address of each request.
std::string MainConfig(const std::string& dir, const std::string& site) {
    std::string text = R"(daemon off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log warn;
events { worker_connections 512; }
http {
  log_format upstreams '$upstream_addr';
  access_log @DIR@/access.log upstreams;
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
@SITE@
}
)";
    for (auto at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
        text.replace(at, 5, dir);
    return text.replace(text.find("@SITE@"), 6, site);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
    Stop(SIGTERM, 5000);
}

bool ChildProcess::Running() {
    if (m_pid < 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
}

void ChildProcess::Kill() {
    Stop(SIGKILL, 0);
}

void ChildProcess::Stop(int signal, int graceMs) {
    if (m_pid < 0) return;
    ::kill(m_pid, signal);
    for (int waited = 0; waited < graceMs && Running(); waited += 10)
        std::this_thread::sleep_for(10ms);
    if (m_pid < 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

Listener StartService(const fs::path& folder) {
    return StartOnFreePort(
        [](int port) {
            // As the unit ofdservice@.service starts it: nginx names it so.
            return std::vector<std::string>{std::string(LQ_PROGRAM_DIR) + "ofdservice", "--listen",
                                            "127.0.0.1:" + std::to_string(port), "--host",
                                            "ofdservice"};
        },
        folder / "ofdservice.out");
}

Nginx::Nginx(const fs::path& folder, const std::vector<int>& upstreams) : m_folder(folder) {
    if (::access(kNginx, X_OK) != 0)
        throw std::runtime_error(std::string(kNginx) + " missing: run scripts/install-deps.sh");
    fs::create_directories(folder);
    // Run as root, nginx's workers drop to "nobody", who must reach the
    // temporary folders nginx makes in here.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string shipped = Slurp(fs::path(LQ_DEPLOY_DIR) / "nginx" / "ofdservice.conf");
    const std::string dir = folder.string();
    m_listener = StartOnFreePort(
        [&](int port) {
            std::ofstream(folder / "nginx.conf")
                << MainConfig(dir, SiteConfig(shipped, port, upstreams));
            return std::vector<std::string>{
                kNginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"};
        },
        folder / "error.log");
}

std::vector<std::string> Nginx::UpstreamsServed() const {
    std::vector<std::string> out;
    std::istringstream lines(Slurp(m_folder / "access.log"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream parts(line);
        std::string address;
        while (std::getline(parts >> std::ws, address, ',')) out.push_back(address);
    }
    return out;
}

std::string Nginx::ErrorLog() const {
    return Slurp(m_folder / "error.log");
}

Cluster::Cluster(const fs::path& folder, int instances) {
    std::vector<int> ports;
    for (int i = 0; i < instances; ++i) {
        const fs::path dir = folder / ("service" + std::to_string(i + 1));
        fs::create_directories(dir);
        services.push_back(StartService(dir));
        ports.push_back(services.back().port);
    }
    nginx = std::make_unique<Nginx>(folder / "nginx", ports);
}

}  // namespace deploy
