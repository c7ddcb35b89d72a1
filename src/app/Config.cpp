#include "app/Config.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/Ini.h"
#include "support/Log.h"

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

void ChooseUserFolders(AppState& app) {
    app.m_DataPath = app.m_ConfigPath = app.m_AppPath;
    if (access(app.m_AppPath.c_str(), W_OK) == 0) return;
    const std::string data = Folder(XdgFolder("XDG_DATA_HOME", ".local/share")) + "lqreader/";
    const std::string settings = Folder(XdgFolder("XDG_CONFIG_HOME", ".config")) + "lqreader/";
    std::error_code ec;
    if (std::filesystem::create_directories(data, ec), !ec) app.m_DataPath = data;
    if (std::filesystem::create_directories(settings, ec), !ec) app.m_ConfigPath = settings;
    WriteLog("程序目录不可写，数据目录：" + app.m_DataPath + "，设置目录：" + app.m_ConfigPath);
}

std::string DataFile(const AppState& app, const char* name) {
    return (app.m_DataPath.empty() ? app.m_AppPath : app.m_DataPath) + name;
}

std::string SettingsFileToRead(const AppState& app, const char* name) {
    std::error_code ec;
    if (!app.m_ConfigPath.empty() && std::filesystem::exists(app.m_ConfigPath + name, ec))
        return app.m_ConfigPath + name;
    return app.m_AppPath + name;
}

std::string SettingsFileToWrite(const AppState& app, const char* name) {
    if (app.m_ConfigPath.empty() || app.m_ConfigPath == app.m_AppPath) return app.m_AppPath + name;
    const std::string own = app.m_ConfigPath + name;
    std::error_code ec;
    if (!std::filesystem::exists(own, ec))
        std::filesystem::copy_file(app.m_AppPath + name, own, ec);  // nothing shipped: a new file
    return own;
}

int ReadZoomIndex(const AppState& app) {
    return ReadIniInt(SettingsFileToRead(app, config::kSettingsFile), "SETTING", "zoomindex", 0);
}

int ReadCacheLimitMB(const AppState& app) {
    const int mb = ReadIniInt(SettingsFileToRead(app, config::kSettingsFile), "SETTING", "cachesize",
                              config::kDefaultCacheMB);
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

void ReadServiceURL(AppState& app) {
    const std::string file = SettingsFileToRead(app, config::kServerIni);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        WriteLog("SERVER.INI不存在，使用本地OFD服务");
        app.m_FPURL = config::kLocalServiceURL;
    } else {
        app.m_FPURL = ReadIniString(file, "CONNECT", "REQURL");
    }
    if (app.m_FPURL.find("qp-order/order") != std::string::npos)
        app.m_FPURL = config::kOrderServiceURL;
    WriteLog("frmMain->m_FPURL 地址为: " + app.m_FPURL);
}
