// The reader's core, built and connected once: the settings, the service
// transport and cache, the history, the tabs with their registry and page
// view, the loaders and their threads, printing, the seal checks and find. The
// window it is given shows what the core decides and does only window
// operations; a tab's page reaches the page view through the session, never
// through the window.
#pragma once

#include <memory>
#include <string>

#include "app/AppState.h"
#include "find/FindSession.h"
#include "print/PrintCommands.h"
#include "tabs/DocumentTabs.h"
#include "tabs/TabRegistry.h"
#include "view/PageCommands.h"
#include "workers/Loaders.h"
#include "workers/Workers.h"

class CAESLib;
class COfdPrintMgr;
class MainThread;
class PageRetrieval;
class ReaderWindow;
class RecentFiles;
class SealChecks;
class Transports;
struct ServiceEnv;

class ReaderSession {
  public:
    // `programFolder` ends in "/"; the user's folders are chosen here, the
    // zoom step and the configuration read. `waitForImages` is the window's
    // wait for a tab's page images before printing or exporting them.
    ReaderSession(std::string programFolder, ReaderWindow& window, MainThread& main,
                  PrintCommands::WaitForImages waitForImages);
    ~ReaderSession();

    AppState& App() { return m_app; }
    const AppState& App() const { return m_app; }
    ServiceEnv& Env() { return *m_env; }
    Transports& Transport() { return *m_transports; }
    RecentFiles& History() { return *m_history; }
    TabRegistry& Registry() { return m_registry; }
    const TabRegistry& Registry() const { return m_registry; }
    PageCommands& View() { return m_view; }
    DocumentTabs& Tabs() { return *m_tabs; }
    Loaders& Loader() { return *m_loaders; }
    PrintCommands& Print() { return *m_print; }
    SealChecks& Seals() { return *m_sealChecks; }
    findtext::FindSession& Find() { return m_find; }
    Workers& Threads() { return m_workers; }
    const Workers& Threads() const { return m_workers; }

  private:
    AppState m_app;
    MainThread& m_main;
    std::unique_ptr<CAESLib> m_AesLib;
    std::unique_ptr<Transports> m_transports;
    std::unique_ptr<ServiceEnv> m_env;
    std::unique_ptr<PageRetrieval> m_retrieval;
    std::unique_ptr<RecentFiles> m_history;
    TabRegistry m_registry;
    PageCommands m_view;
    std::unique_ptr<DocumentTabs> m_tabs;
    std::unique_ptr<Loaders> m_loaders;
    std::unique_ptr<COfdPrintMgr> m_PrintMgr;
    std::unique_ptr<PrintCommands> m_print;
    std::unique_ptr<SealChecks> m_sealChecks;
    findtext::FindSession m_find;
    // Last, so it is destroyed first: its threads use the objects above.
    Workers m_workers;
};
