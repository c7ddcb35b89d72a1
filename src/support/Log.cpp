#include "support/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr const char* kAppFolder = "lqreader";
constexpr const char* kLogFolder = "lqreaderlog";

std::mutex g_logLock;

struct Stamp {
    std::tm local{};
    int millis = 0;
};

Stamp Now() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    Stamp s;
    localtime_r(&secs, &s.local);
    s.millis = static_cast<int>(ms % 1000);
    return s;
}

std::string FormatStamp(const Stamp& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%03d", s.local.tm_year + 1900,
                  s.local.tm_mon + 1, s.local.tm_mday, s.local.tm_hour, s.local.tm_min,
                  s.local.tm_sec, s.millis);
    return buf;
}

std::string FileName(const Stamp& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "log_%04d%02d%02d.txt", s.local.tm_year + 1900,
                  s.local.tm_mon + 1, s.local.tm_mday);
    return buf;
}

// An absolute folder from the environment, without its trailing "/"s; "" when
// the variable is unset or relative (the XDG rule: such a value is ignored).
std::string AbsoluteEnv(const char* name, const char* below = "") {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    std::string folder = std::string(value) + below;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The user's folder that holds ours: the state folder, else the runtime folder.
std::string BaseFolder() {
    std::string base = AbsoluteEnv("XDG_STATE_HOME");
    if (base.empty()) base = AbsoluteEnv("HOME", "/.local/state");
    if (base.empty()) base = AbsoluteEnv("XDG_RUNTIME_DIR");
    return base;
}

// Creates the missing levels of `folder` 0700, as the XDG rules ask of the
// state folder. The levels are the user's own configuration, so links there
// are followed.
void MakeBase(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at)
        if (at == folder.size() || folder[at] == '/')
            ::mkdir(folder.substr(0, at).c_str(), 0700);  // EEXIST is the normal case
}

void Refuse(const std::string& what) {
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    std::fprintf(stderr, "lqreader: 日志不写入%s：不是本用户的目录或文件\n", what.c_str());
}

// Opens (creating it 0700) the folder `name` inside `parent`, which must be a
// real folder of this user; its group and others lose any access they had.
// -1 when it is refused or cannot be had.
int OwnFolder(int parent, const char* name, const std::string& shown) {
    ::mkdirat(parent, name, 0700);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) Refuse(shown);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        Refuse(shown);
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string LogFolder() {
    const std::string base = BaseFolder();
    if (base.empty()) return {};
    return base + "/" + kAppFolder + "/" + kLogFolder + "/";
}

int OpenLogFile(const std::string& name) {
    try {
        const std::string base = BaseFolder();
        if (base.empty() || name.empty() || name.find('/') != std::string::npos) return -1;
        int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (baseFd < 0 && errno == ENOENT) {
            MakeBase(base);
            baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (baseFd < 0) return -1;
        const std::string app = base + "/" + kAppFolder;
        const int appFd = OwnFolder(baseFd, kAppFolder, app);
        ::close(baseFd);
        if (appFd < 0) return -1;
        const std::string logs = app + "/" + kLogFolder;
        const int logFd = OwnFolder(appFd, kLogFolder, logs);
        ::close(appFd);
        if (logFd < 0) return -1;
        // O_NONBLOCK: a planted FIFO fails to open instead of blocking.
        const int fd = ::openat(
            logFd, name.c_str(),
            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
        const int openError = errno;
        ::close(logFd);
        if (fd < 0) {
            if (openError == ELOOP || openError == ENXIO) Refuse(logs + "/" + name);
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            Refuse(logs + "/" + name);
            ::close(fd);
            return -1;
        }
        return fd;
    } catch (...) {
        return -1;
    }
}

namespace {

// The day's file stays open between entries (under g_logLock): opening it
// checks three folders and the file, which cost more than writing the entry.
// It is opened again, with those checks, for another day or folder, or once
// it has been deleted.
struct DayFileState {
    std::string path;
    int fd = -1;
};
DayFileState g_dayFile;

int DayFile(const std::string& name) {
    const std::string path = LogFolder() + name;
    struct stat st {};
    if (g_dayFile.fd >= 0 &&
        (g_dayFile.path != path || ::fstat(g_dayFile.fd, &st) != 0 || st.st_nlink == 0)) {
        ::close(g_dayFile.fd);
        g_dayFile.fd = -1;
    }
    if (g_dayFile.fd < 0) {
        g_dayFile.fd = OpenLogFile(name);
        g_dayFile.path = path;
    }
    return g_dayFile.fd;
}

}  // namespace

void WriteLog(std::string_view message, std::string_view title) {
    try {
        std::lock_guard lock(g_logLock);
        // One clock reading names the file and stamps the entry, so an entry
        // written across midnight lands in the file of the date it carries.
        Stamp stamp = Now();
        std::string entry;
        if (title.empty()) {
            entry.append(FormatStamp(stamp)).append(" ").append(message).append("\r\n");
        } else {
            entry.append("[").append(FormatStamp(stamp)).append(title).append(" \r\n");
            entry.append(message).append("\r\n");
        }
        const int fd = DayFile(FileName(stamp));
        if (fd < 0) return;
        for (std::size_t at = 0; at < entry.size();) {
            const ssize_t n = ::write(fd, entry.data() + at, entry.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}
