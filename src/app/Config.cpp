#include "app/Config.h"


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

int ReadZoomIndex(const AppState& app) {
    return ReadIniInt(app.m_AppPath + config::kSettingsFile, "SETTING", "zoomindex", 0);
}

void LoadConfig(AppState& app) {
    int mode = ReadIniInt(app.m_AppPath + config::kProgramIni, "SETTING", "httplib", 2);
    app.m_HttpLib = mode;
    WriteLog("httplib=" + std::to_string(mode));

    app.m_Version = MakeVersion(config::kFileVersion);

    app.m_UpgradeURL = ReadIniString(app.m_AppPath + config::kUpdateIni, "INFO", "url");
    if (app.m_UpgradeURL.find("lqreader") == std::string::npos) {
        WriteLog(std::string("update.ini升级地址非法，自动设置") + config::kDefaultUpgradeURL);
        app.m_UpgradeURL = config::kDefaultUpgradeURL;
    }
}

void ReadServiceURL(AppState& app) {
    app.m_FPURL = ReadIniString(app.m_AppPath + config::kServerIni, "CONNECT", "REQURL");
    if (app.m_FPURL.find("qp-order/order") != std::string::npos)
        app.m_FPURL = config::kOrderServiceURL;
    WriteLog("frmMain->m_FPURL 地址为: " + app.m_FPURL);
}
