#include "app/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/Ini.h"
#include "support/Log.h"
#include "support/RuntimeFolder.h"
#include "support/UnixUrl.h"

std::string MakeVersion(std::string_view fileVersion) {
    auto dot = fileVersion.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string tail(fileVersion.substr(dot + 1, 5));
    if (tail.size() < 4) tail.insert(0, "0");
    return std::string(fileVersion.substr(0, dot)) + tail;
}

std::string ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

namespace {

// $NAME, or the home folder's `fallback` when it is unset or not absolute.
std::string XdgFolder(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + fallback;
}

std::string Folder(const std::string& path) {
    return path.empty() || path.back() == '/' ? path : path + "/";
}

}  // namespace

bool OwnProgramFolder(const std::string& folder) {
    struct stat st {};
    std::error_code ec;
    return stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid() &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0 &&
           !std::filesystem::exists(Folder(folder) + config::kInstalledMarker, ec);
}

void ChooseUserFolders(AppState& app) {
    app.m_DataPath = app.m_ConfigPath = app.m_AppPath;
    if (OwnProgramFolder(app.m_AppPath)) return;
    // Never the program folder from here on, even when the user's folders
    // cannot be made: what fails to be kept there is reported where it is used.
    app.m_DataPath = Folder(XdgFolder("XDG_DATA_HOME", ".local/share")) + "lqreader/";
    app.m_ConfigPath = Folder(XdgFolder("XDG_CONFIG_HOME", ".config")) + "lqreader/";
    for (const std::string* folder : {&app.m_DataPath, &app.m_ConfigPath}) {
        std::error_code ec;
        std::filesystem::create_directories(*folder, ec);
        if (ec) WriteLog("无法建立目录" + *folder + "：" + ec.message());
    }
    WriteLog("程序目录不是本用户的，数据目录：" + app.m_DataPath + "，设置目录：" +
             app.m_ConfigPath);
}

std::string DataFile(const AppState& app, const char* name) {
    return (app.m_DataPath.empty() ? app.m_AppPath : app.m_DataPath) + name;
}

namespace {

// Whether settings are kept apart from the program folder.
bool SeparateSettings(const AppState& app) {
    return !app.m_ConfigPath.empty() && app.m_ConfigPath != app.m_AppPath;
}

// A settings file the installation may ship in the program folder: the
// reader's own settings are never among them.
bool Shipped(const AppState& app, const char* name) {
    return !SeparateSettings(app) || std::string_view(name) != config::kSettingsFile;
}

}  // namespace

std::string SettingsFileToRead(const AppState& app, const char* name) {
    std::error_code ec;
    if (SeparateSettings(app) &&
        (std::filesystem::exists(app.m_ConfigPath + name, ec) || !Shipped(app, name)))
        return app.m_ConfigPath + name;
    return app.m_AppPath + name;
}

std::string SettingsFileToWrite(const AppState& app, const char* name) {
    if (!SeparateSettings(app)) return app.m_AppPath + name;
    const std::string own = app.m_ConfigPath + name;
    std::error_code ec;
    if (!std::filesystem::exists(own, ec) && Shipped(app, name))
        std::filesystem::copy_file(app.m_AppPath + name, own, ec);  // nothing shipped: a new file
    return own;
}

int ReadZoomIndex(const AppState& app) {
    return ReadIniInt(SettingsFileToRead(app, config::kSettingsFile), "SETTING", "zoomindex", 0);
}

int ReadCacheLimitMB(const AppState& app) {
    const int mb = ReadIniInt(SettingsFileToRead(app, config::kSettingsFile), "SETTING",
                              "cachesize", config::kDefaultCacheMB);
    return mb >= config::kMinCacheMB && mb <= config::kMaxCacheMB ? mb : config::kDefaultCacheMB;
}

void LoadConfig(AppState& app) {
    int mode = ReadIniInt(SettingsFileToRead(app, config::kProgramIni), "SETTING", "httplib", 2);
    app.m_HttpLib = mode;
    WriteLog("httplib=" + std::to_string(mode));

    app.m_Version = MakeVersion(config::kFileVersion);

    app.m_UpgradeURL = ReadIniString(SettingsFileToRead(app, config::kUpdateIni), "INFO", "url");
    if (app.m_UpgradeURL.find("lqreader") == std::string::npos) {
        WriteLog(std::string("update.ini升级地址非法，自动设置") + config::kDefaultUpgradeURL);
        app.m_UpgradeURL = config::kDefaultUpgradeURL;
    }

    app.m_CacheLimitMB = ReadCacheLimitMB(app);
}

std::string LocalServiceURL() {
    const std::string socket = runtime::ServiceSocket();
    return socket.empty() ? "" : unixurl::ForSocket(socket);
}

namespace {

// kBundledServiceURL, with or without its final "/".
bool NamesBundledService(std::string url) {
    if (!url.empty() && url.back() != '/') url += '/';
    return url == config::kBundledServiceURL;
}

}  // namespace

void ReadServiceURL(AppState& app) {
    const std::string file = SettingsFileToRead(app, config::kServerIni);
    const std::string local = LocalServiceURL();
    if (local.empty()) WriteLog("没有本用户独有的运行目录，本地OFD服务不可用");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        WriteLog("SERVER.INI不存在，使用本地OFD服务");
        app.m_FPURL = local;
    } else {
        app.m_FPURL = ReadIniString(file, "CONNECT", "REQURL");
        if (NamesBundledService(app.m_FPURL)) app.m_FPURL = local;
    }
    app.m_RelayURL = local.empty() ? "" : local + "transfer/";
    if (app.m_FPURL.find("qp-order/order") != std::string::npos)
        app.m_FPURL = config::kOrderServiceURL;
    WriteLog("frmMain->m_FPURL 地址为: " + app.m_FPURL);
}

std::string DialogStartFolder(const std::string& stored, const std::string& documentFolder,
                              const std::string& home, bool toSave) {
    std::error_code ec;
    if (!stored.empty() && std::filesystem::is_directory(stored, ec) &&
        (!toSave || faccessat(AT_FDCWD, stored.c_str(), W_OK | X_OK, AT_EACCESS) == 0))
        return stored;
    if (!documentFolder.empty() && std::filesystem::is_directory(documentFolder, ec))
        return documentFolder;
    return home;
}
