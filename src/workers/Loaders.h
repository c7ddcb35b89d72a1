// The loaders of a newly opened tab and of a print or image export that finds
// the page images missing. Each copies the few texts it needs, does one job on
// a worker thread, hands its result to the tab registry (whose store-back never
// brings a closed tab back) and ends. Window work (laying out a page) is sent
// to the main thread.
#pragma once

#include <functional>
#include <string>

#include "tabs/TabData.h"

class MainThread;
class PageCommands;
class PageDataSource;
class RecentFiles;
class TabRegistry;
class Workers;

class Loaders {
  public:
    Loaders(TabRegistry& registry, PageDataSource& source, RecentFiles& history, PageCommands& view,
            MainThread& main, Workers& workers)
        : m_registry(registry),
          m_source(source),
          m_history(history),
          m_view(view),
          m_main(main),
          m_workers(workers) {}

    // A tab's browser view exists: lays out the active tab at `zoomIndex`
    // (LoadTabSvgThread), fills the page images of `last` (FillTabPNGThread),
    // and fills its seal record, then records its path in the recent files
    // (FillTabYZThread). All three start at once; nothing waits for them.
    // `sealFilled` runs on the main thread with the tab's key once the seal
    // lookup has ended, however it ended.
    void BrowserCreated(const __TabData& last, int zoomIndex,
                        std::function<void(const std::string&)> sealFilled = {});

    // Looks the tab's seal up again, then sends `done` to the main thread
    // however the lookup ended.
    void FillSealThen(const std::string& tabKey, std::function<void()> done);

    // FillTabPNG2Thread: fills the tab's page images, then sends `done` to the
    // main thread however the fill ended, also after an exception.
    void FillPageImagesThen(const std::string& tabKey, std::function<void()> done);

    // Fetches the tab's invoice fields, then sends `done` to the main thread
    // however the fetch ended.
    void FillInvoiceThen(const std::string& tabKey, std::function<void()> done);

  private:
    TabRegistry& m_registry;
    PageDataSource& m_source;
    RecentFiles& m_history;
    PageCommands& m_view;
    MainThread& m_main;
    Workers& m_workers;
};
