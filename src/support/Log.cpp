#include "support/Log.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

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

}  // namespace

std::string LogFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder + "lqreaderlog/";
}

void WriteLog(std::string_view message, std::string_view title) {
    try {
        std::lock_guard lock(g_logLock);
        std::string folder = LogFolder();
        ::mkdir(folder.c_str(), 0755);  // one level; EEXIST is the normal case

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
        std::FILE* f = std::fopen((folder + FileName(stamp)).c_str(), "ab");
        if (!f) return;
        std::fwrite(entry.data(), 1, entry.size(), f);
        std::fclose(f);
    } catch (...) {
        // Logging never fails its caller.
    }
}
