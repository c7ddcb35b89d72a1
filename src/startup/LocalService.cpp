#include "startup/LocalService.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "support/Log.h"
#include "support/RuntimeFolder.h"
#include "support/UnixUrl.h"

namespace startup {

namespace {

// Whether the socket at `path` takes a connection now.
bool SocketAnswers(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    path.copy(addr.sun_path, path.size());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // EAGAIN: its backlog is full, so it is there.
    const bool answered =
        connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    close(s);
    return answered;
}

// Starts `argv` in a session of its own, as a grandchild that nobody waits
// for, so the reader leaves no zombie and the service may outlive the reader.
// Only async-signal-safe calls happen between fork and exec. The service's
// output goes to `output` (standard output and error), or nowhere when it is
// -1. Returns the service's pid, or 0.
pid_t SpawnDetached(const std::vector<std::string>& args, int output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const pid_t service = fork();
        if (service == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = output >= 0 ? output : open("/dev/null", O_WRONLY);
            if (in >= 0) dup2(in, 0);
            if (out >= 0) dup2(out, 1), dup2(out, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (write(report[1], &service, sizeof service) < 0) _exit(1);
        _exit(0);
    }
    close(report[1]);
    pid_t service = 0;
    if (child > 0) {
        if (read(report[0], &service, sizeof service) != sizeof service) service = 0;
        waitpid(child, nullptr, 0);
    }
    close(report[0]);
    return service > 0 ? service : 0;
}

}  // namespace

std::optional<ServiceAddress> UrlAddress(const std::string& url) {
    if (const std::optional<unixurl::Target> local = unixurl::Parse(url))
        return ServiceAddress{{}, 0, local->socket};
    const bool https = url.compare(0, 8, "https://") == 0;
    if (!https && url.compare(0, 7, "http://") != 0) return std::nullopt;
    const std::string rest = url.substr(https ? 8 : 7);
    const std::string authority = rest.substr(0, rest.find('/'));
    ServiceAddress address;
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        address.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            portText = authority.substr(close + 2);
    } else {
        const auto colon = authority.rfind(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    address.port = https ? 443 : 80;
    if (!portText.empty()) {
        auto [end, ec] =
            std::from_chars(portText.data(), portText.data() + portText.size(), address.port);
        if (ec != std::errc() || end != portText.data() + portText.size()) return std::nullopt;
    }
    if (address.host.empty() || address.port <= 0 || address.port > 65535) return std::nullopt;
    return address;
}

bool IsOwnLocalService(const std::string& url) {
    const std::optional<unixurl::Target> target = unixurl::Parse(url);
    return target && target->socket == runtime::ServiceSocket();
}

std::string RequestBaseURL(const AppState& app) {
    return app.m_HttpLib == 0 ? app.m_RelayURL : app.m_FPURL;
}

bool Answers(const ServiceAddress& address, std::chrono::milliseconds timeout) {
    if (!address.socket.empty()) return SocketAnswers(address.socket);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found))
        return false;
    bool answered = false;
    for (addrinfo* a = found; a && !answered; a = a->ai_next) {
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) continue;
        if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            answered = poll(&p, 1, static_cast<int>(timeout.count())) == 1 &&
                       getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        close(s);
    }
    freeaddrinfo(found);
    return answered;
}

ServiceStart EnsureLocalService(const AppState& app, std::chrono::milliseconds wait,
                                std::chrono::seconds idleExit) {
    const std::string base = RequestBaseURL(app);
    if (!IsOwnLocalService(base)) return {ServiceStart::NotLocal};
    const ServiceAddress address = *UrlAddress(base);
    if (Answers(address, std::chrono::milliseconds(300))) return {ServiceStart::AlreadyAnswering};

    const std::string program = app.m_AppPath + kServiceName;
    const std::string command = program + " --socket " + address.socket + " --idle-exit " +
                                std::to_string(idleExit.count());
    pid_t pid = 0;
    if (access(program.c_str(), X_OK) == 0) {
        // Beside the log, opened as safely as the log itself.
        const int output = OpenLogFile("ofdservice.out");
        pid = SpawnDetached(
            {program, "--socket", address.socket, "--idle-exit", std::to_string(idleExit.count())},
            output);
        if (output >= 0) close(output);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (pid && std::chrono::steady_clock::now() < deadline) {
        if (Answers(address, std::chrono::milliseconds(200))) {
            WriteLog("本地服务未运行，已启动" + command + "（进程" + std::to_string(pid) + "）");
            return {ServiceStart::Started, pid};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WriteLog("本地服务未运行，启动失败：" + command);
    return {ServiceStart::NotStarted, pid};
}

bool ReviveLocalService(const AppState& app) {
    static std::mutex starting;
    std::lock_guard lock(starting);
    const ServiceStart start = EnsureLocalService(app, std::chrono::seconds(10));
    return start.outcome == ServiceStart::Started ||
           start.outcome == ServiceStart::AlreadyAnswering;
}

ReaderPresence::ReaderPresence() {
    const std::string folder = runtime::Folder();
    if (folder.empty()) return;
    m_fd = open((folder + runtime::kReadersLock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0600);
    // The service holds it exclusively only for the moment of its look.
    while (m_fd >= 0 && flock(m_fd, LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        close(m_fd);
        m_fd = -1;
    }
}

ReaderPresence::~ReaderPresence() {
    if (m_fd >= 0) close(m_fd);
}

}  // namespace startup
