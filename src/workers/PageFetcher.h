// The background fetch of a long document's pages: the opening shows the
// first few, and this fetches the rest from the service in large ranges, one
// range at a time, merging each into the tab's record (and the cache) as it
// arrives. A page the user pages to before it is there is fetched next, in a
// smaller range so that it shows soon. A failed range ends the fetch with the
// reason in the record's pageError; paging to a missing page starts it again.
// Closing the tab ends it after the range in flight (each range is merged
// into the registered record, so a closed tab is never brought back).
//
// One worker per tab at most; its state is kept here under a lock, the pages
// in the registry (TabOwner::Pages).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tabs/TabData.h"

class MainThread;
class PageRetrieval;
class TabRegistry;
class Workers;

// Pages per background request: each request sends and opens the whole
// document again, so few large ranges cost least.
inline constexpr std::int32_t kPageChunk = 100;
// Pages per request for a page the user is waiting for.
inline constexpr std::int32_t kWantedPages = 10;

class PageFetcher {
  public:
    // Runs on the main thread after pages first..last came into the tab's
    // record, or with 0, 0 after a range failed (the reason is in pageError).
    using Arrived =
        std::function<void(const std::string& tabKey, std::int32_t first, std::int32_t last)>;

    PageFetcher(TabRegistry& registry, PageRetrieval& retrieval, MainThread& main, Workers& workers)
        : m_registry(registry), m_retrieval(retrieval), m_main(main), m_workers(workers) {}

    void SetArrived(Arrived arrived) { m_arrived = std::move(arrived); }

    // Fetches the tab's missing pages in the background, unless that runs
    // already; with `wanted` a page number, that page first. A fetch that
    // ended on a failure starts again, its reason cleared from the record.
    void Want(const std::string& tabKey, std::int32_t wanted = 0);

  private:
    struct State {
        bool running = false;
        bool asked = false;  // some pages came from the service
        std::int32_t wanted = 0;
    };
    void Run(const std::string& tabKey);
    // One range of the tab's pages; false when the fetch ends.
    bool FetchNext(const std::string& tabKey);
    void Report(const std::string& tabKey, std::int32_t first, std::int32_t last);
    void End(const std::string& tabKey);

    TabRegistry& m_registry;
    PageRetrieval& m_retrieval;
    MainThread& m_main;
    Workers& m_workers;
    Arrived m_arrived;
    std::mutex m_lock;
    std::map<std::string, State> m_states;
};
