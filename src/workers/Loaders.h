// The loaders of a tab: the opening of a document, the loaders that start once
// its browser view exists, and the page-image fill of a print or image export
// that finds the page images missing. Each names its tab by key, copies the few
// texts it needs, does one job on a worker thread, hands its result to the tab
// registry (whose store-back never brings a closed tab back) or to the main
// thread, and ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "print/DocumentPdf.h"
#include "workers/PageFetcher.h"

class DocumentTabs;
class MainThread;
class PageRetrieval;
class RecentFiles;
class TabRegistry;
class Workers;

class Loaders {
  public:
    Loaders(TabRegistry& registry, PageRetrieval& retrieval, DocumentTabs& tabs,
            RecentFiles& history, MainThread& main, Workers& workers)
        : m_registry(registry),
          m_retrieval(retrieval),
          m_tabs(tabs),
          m_history(history),
          m_main(main),
          m_workers(workers),
          m_pages(registry, retrieval, main, workers) {}

    // The slow part of opening `path` in the tab `openingKey`: reads and hashes
    // the file, asks the tabs on the main thread whether to go on
    // (ClaimTabKey), fetches and decrypts the pages, and reports the outcome on
    // the main thread (FinishOpening), also after an exception. A long
    // document opens with its first pages; the rest follow in the background
    // (PageFetcher), reported through PagesArrived.
    void OpenTab(const std::string& openingKey, const std::string& path);

    // Runs on the main thread when pages of a long document came into its
    // record, or a range of them failed (first and last 0).
    void SetPagesArrived(PageFetcher::Arrived arrived) { m_pages.SetArrived(std::move(arrived)); }
    // The view shows `page` of the tab and it is not there yet: it comes next.
    void WantPage(const std::string& tabKey, std::int32_t page) { m_pages.Want(tabKey, page); }

    // The tab's browser view exists: fills its page images (FillTabPNGThread;
    // not for a long document, whose images are fetched by range when a print
    // or export needs them) and its seal record, then records its path in the recent files
    // (FillTabYZThread). Both start at once; nothing waits for them. A tab
    // closed before this gets no loaders and stays out of the recent files.
    // `sealFilled` runs on the main thread with the tab's key once the seal
    // lookup has ended, however it ended.
    void BrowserCreated(const std::string& tabKey,
                        std::function<void(const std::string&)> sealFilled = {});

    // Looks the tab's seal up again, then sends `done` to the main thread
    // however the lookup ended. With `askAgain` the seal text the opening
    // found in the cache is passed over (the trust anchors changed).
    void FillSealThen(const std::string& tabKey, std::function<void()> done, bool askAgain = false);

    // FillTabPNG2Thread: fills the tab's page images (a long document's by
    // range, FillTabPNGRanges), then sends `done` to the main thread however
    // the fill ended, also after an exception.
    void FillPageImagesThen(const std::string& tabKey, std::function<void()> done);

    // Fetches the tab's invoice fields, then sends `done` to the main thread
    // however the fetch ended.
    void FillInvoiceThen(const std::string& tabKey, std::function<void()> done);

    // Asks the service for the tab's outline, then sends it to `done` on the
    // main thread: "" when the document has none, the service knows no
    // outline (an older one) or the request failed (logged). Nothing is sent
    // for a tab that is gone.
    void FetchOutlineThen(const std::string& tabKey, std::function<void(std::string)> done);

    // The tab's whole document into a PDF file at `path`, as the service
    // draws it; `done` gets the outcome on the main thread. Nothing runs for
    // a tab that is gone: false.
    bool ExportPdfThen(const std::string& tabKey, const std::string& path,
                       std::function<void(const DocumentPdf&)> done);

  private:
    TabRegistry& m_registry;
    PageRetrieval& m_retrieval;
    DocumentTabs& m_tabs;
    RecentFiles& m_history;
    MainThread& m_main;
    Workers& m_workers;
    PageFetcher m_pages;
};
