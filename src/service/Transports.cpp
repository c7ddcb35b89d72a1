#include "service/Transports.h"

#include "app/Config.h"
#include "service/HttpModule.h"
#include "support/Ini.h"
#include "support/Log.h"

Transports::Transports(AppState& app, HttpTimeouts relayTimeouts)
    : m_app(app), m_relayTimeouts(relayTimeouts) {}

Transports::~Transports() = default;

const char* Transports::ModuleFileName(int mode) {
    return mode == 2 ? THttpCurl::kFileName : THttpLib::kFileName;
}

std::string Transports::RelayEndpoint() const {
    return m_app.m_RelayURL + "transfer.do";
}

std::shared_ptr<const HttpModule> Transports::Module(int mode) const {
    std::lock_guard lock(m_lock);
    if (mode == 2) return m_httpCurl;
    return m_httpLib;
}

std::shared_ptr<THttpCurl> Transports::LoadCurlLocked() {
    if (!m_httpCurl) m_httpCurl = std::make_shared<THttpCurl>(m_app.m_AppPath);
    if (!m_httpCurl->Loaded()) m_httpCurl.reset();
    return m_httpCurl;
}

void Transports::StoreCurlSetting() {
    // A failed write is not reported: the run goes on with httpcurl.so anyway.
    WriteIniInt(SettingsFileToWrite(m_app, config::kProgramIni), "SETTING", "httplib", 2);
}

int Transports::SelectTransport() {
    std::lock_guard lock(m_lock);
    if (m_app.m_HttpLib == 2) return LoadCurlLocked() ? 0 : -1;

    if (!m_httpLib) m_httpLib = std::make_shared<THttpLib>(m_app.m_AppPath);
    if (m_httpLib->Loaded()) return 0;
    m_httpLib.reset();
    WriteLog("httplib模块不存在，重新开始httpcurl模块");
    m_app.m_HttpLib = 2;
    if (!LoadCurlLocked()) return -1;
    WriteLog("httpcurl模块设置成功，写本地httplib=2");
    StoreCurlSetting();
    return 0;
}

int Transports::SwitchToCurl() {
    std::lock_guard lock(m_lock);
    if (m_app.m_HttpLib == 2) return 0;
    m_app.m_HttpLib = 2;
    if (!LoadCurlLocked()) return -1;
    WriteLog("httpcurl模块切换成功，写本地httplib=2");
    StoreCurlSetting();
    return 0;
}
