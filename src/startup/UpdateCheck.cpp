#include "startup/UpdateCheck.h"

#include <spawn.h>

#include <algorithm>
#include <filesystem>

#include "app/AppState.h"
#include "app/Config.h"
#include "support/Ini.h"
#include "support/curl/CurlHttp.h"

extern char** environ;

namespace startup {

bool UpdaterPresent(const AppState& app) {
    std::error_code ec;
    return std::filesystem::is_regular_file(app.m_AppPath + kUpdaterName, ec);
}

std::string FetchVersionXml(const std::string& upgradeURL, std::chrono::milliseconds connect,
                            std::chrono::milliseconds read) {
    curlhttp::Request request;
    request.url = upgradeURL + "/Version.xml";
    request.post = false;
    request.headers = {curlhttp::ExpiresYesterday()};
    request.protocols = "http,https";
    request.connect = connect;
    request.inactivity = read;
    curlhttp::Result result = curlhttp::Exchange(request);
    if (!result.completed || result.status != 200) return {};
    return std::move(result.body);
}

std::optional<std::string> RemoteVersion(const std::string& answer) {
    static const std::string open = "<version>", close = "</version>";
    const auto begin = answer.find(open);
    const auto end = answer.find(close);
    if (begin == std::string::npos || end == std::string::npos || end < begin + open.size())
        return std::nullopt;
    return answer.substr(begin + open.size(), end - begin - open.size());
}

bool IsNewerVersion(const std::string& remote, const std::string& local) {
    // std::string compares chars, which are signed here; compare as unsigned bytes.
    return std::lexicographical_compare(
        local.begin(), local.end(), remote.begin(), remote.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
}

std::optional<std::string> CheckForUpdate(const AppState& app) {
    if (!UpdaterPresent(app)) return std::nullopt;
    const std::optional<std::string> remote = RemoteVersion(FetchVersionXml(app.m_UpgradeURL));
    if (!remote || !IsNewerVersion(*remote, app.m_Version)) return std::nullopt;
    return remote;
}

std::string UpdatePrompt(const std::string& version) {
    return "检测到新版本" + version + "，是否立即更新?";
}

bool StartUpdater(const AppState& app) {
    if (!WriteIniString(SettingsFileToWrite(app, config::kProgramIni), "INFO", "VER",
                        app.m_Version))
        return false;
    const std::string program = app.m_AppPath + kUpdaterName;
    char arg0[] = "update";
    char arg1[] = "auto=1";
    char* argv[] = {arg0, arg1, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, app.m_AppPath.c_str());
    // Detached: the updater outlives this program, which ends right after.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return true;
}

}  // namespace startup
