#include "app/ReaderSession.h"

#include "app/Config.h"
#include "app/ReaderWindow.h"
#include "print/Ofdprintmgr.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Log.h"
#include "tabs/History.h"
#include "tabs/Retrieval.h"
#include "tabs/TabSeal.h"
#include "workers/MainThread.h"

ReaderSession::ReaderSession(std::string programFolder, ReaderWindow& window, MainThread& main,
                             PrintCommands::WaitForImages waitForImages)
    : m_main(main),
      m_view(m_registry, window),
      m_find(m_registry, {[&window] { return window.ActiveTabKey(); },
                          [&window] { return window.SheetKeys(); }}) {
    m_app.m_AppPath = std::move(programFolder);
    ChooseUserFolders(m_app);
    m_AesLib = std::make_unique<CAESLib>(m_app.m_AppPath);
    m_transports = std::make_unique<Transports>(m_app);
    m_env = std::make_unique<ServiceEnv>(ServiceEnv{m_app, *m_AesLib, *m_transports});
    m_retrieval = std::make_unique<PageRetrieval>(*m_env);
    m_history = std::make_unique<RecentFiles>(DataFile(m_app, ""), *m_AesLib);
    m_tabs = std::make_unique<DocumentTabs>(
        m_app, m_registry, window,
        [this](const std::string& openingKey, const std::string& path) {
            m_loaders->OpenTab(openingKey, path);
        },
        DocumentTabs::PageShown{
            [this](const std::string& tabKey, int zoomIndex) {
                // After the caller returns: the view lays the page out once
                // the sheet that was just made has its size.
                m_main.Post([this, tabKey, zoomIndex] {
                    RunLogged("LoadTabSvg", [&] { m_view.SetTabZoom(tabKey, zoomIndex); });
                });
            },
            [this](const std::string& tabKey) {
                RunLogged("ShowPageFailure", [&] { m_view.ShowPageFailure(tabKey); });
            }});
    m_loaders =
        std::make_unique<Loaders>(m_registry, *m_retrieval, *m_tabs, *m_history, main, m_workers);
    m_loaders->SetPagesArrived(
        [this](const std::string& key, std::int32_t first, std::int32_t last) {
            m_tabs->PagesArrived(key, first, last);
        });
    m_view.SetPageWanted(
        [this](const std::string& key, std::int32_t page) { m_loaders->WantPage(key, page); });
    m_PrintMgr = std::make_unique<COfdPrintMgr>(m_app.m_AppPath);
    m_print =
        std::make_unique<PrintCommands>(m_registry, window, *m_PrintMgr, std::move(waitForImages));
    m_sealChecks = std::make_unique<SealChecks>(m_registry);
    m_app.m_ZoomIndex = ClampZoomIndex(ReadZoomIndex(m_app));
    LoadConfig(m_app);
}

ReaderSession::~ReaderSession() = default;
