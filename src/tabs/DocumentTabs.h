// Opening documents into tabs, switching between them and closing them.
//
// A document is opened from the open dialog, the command line, a hand-over from
// a second start, a drop and the recent-files menu; all of them go through
// AddTab, which shows a tab at once that says the document is being opened and
// hands the slow part (reading the file, the cache, the service) to a worker.
// The worker reports back twice, on the main thread: once it knows the
// document's key (ClaimTabKey: is the same content open already?) and once the
// pages are there (FinishOpening: only then are the browser view and the
// registry entry made). Closing the tab meanwhile cancels the opening.
//
// Main thread only. The page view is not known here: a tab's page is shown
// through the PageShown hooks, which the reader's session connects to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tabs/TabData.h"

class ReaderWindow;
class TabRegistry;
struct AppState;

class DocumentTabs {
  public:
    // Starts the slow part of the opening `openingKey` of `path` off the main
    // thread; it reports through ClaimTabKey and FinishOpening.
    using StartOpening =
        std::function<void(const std::string& openingKey, const std::string& path)>;

    // Where a tab's page goes: laid out at a zoom step and shown, or the
    // reason it is missing shown without asking for it again.
    struct PageShown {
        std::function<void(const std::string& tabKey, int zoomIndex)> show;
        std::function<void(const std::string& tabKey)> failure;
    };

    DocumentTabs(const AppState& app, TabRegistry& registry, ReaderWindow& window,
                 StartOpening start, PageShown shown)
        : m_app(app),
          m_registry(registry),
          m_window(window),
          m_start(std::move(start)),
          m_shown(std::move(shown)) {}

    // "t" + MD5 of the Base64 of the file's bytes; a file that cannot be read
    // has the key of the empty text.
    static std::string TabKeyOf(const std::string& path);

    // Opens the file in a new tab named `name`, made active at once; `batch` 1
    // leaves it unlaid-out until first activated.
    void AddTab(const std::string& name, const std::string& path, int batch);

    // The files chosen together in the open dialog, in order, each in a tab;
    // all but the last with batch 1.
    void OpenFiles(const std::vector<std::string>& paths);
    // One file from the recent-files menu, a drop, the command line or a
    // second start. An empty path (a start without a file) opens nothing.
    void OpenFile(const std::string& path);

    // The opening's document has the key `tabKey`. True to go on and fetch its
    // pages. False when the opening was cancelled, or when the same content is
    // open or being opened in another tab: this opening's tab is then gone,
    // and if it was the active one, that other tab is active in its place.
    bool ClaimTabKey(const std::string& openingKey, const std::string& tabKey);

    // The opening ended: `result` 0 with the filled record, else the reason in
    // `error`. A success becomes the tab's browser view and registry entry, and
    // its first page is shown (a batch tab's only once activated); a failure
    // removes the tab and shows "打开文件" + file name + "失败，" + reason. A
    // cancelled opening leaves no trace.
    void FinishOpening(const std::string& openingKey, __TabData record, int result,
                       const std::string& error);

    // Pages first..last of a long document came into the tab's record, or a
    // range of them failed (0, 0): the view that waits for its page shows it,
    // or the failure.
    void PagesArrived(const std::string& tabKey, std::int32_t first, std::int32_t last);

    // Whether `key` names a tab that is still opening.
    bool IsOpening(const std::string& key) const { return m_openings.count(key) != 0; }
    bool Empty() const;

    // The active tab changed: its page indicator and zoom entry; a tab still
    // waiting for its first layout is laid out at "实际大小" now.
    void pgreadChange();

    // Removes the tab's record and destroys its view, or cancels its opening.
    // The window removes the sheet. Never throws.
    void CloseTab(const std::string& key);
    // Closes every tab and cancels every opening (the program is ending).
    // Never throws.
    void cleartab();

  private:
    struct Opening {
        std::string path;
        int batch = 0;
        std::string tabKey;  // known once claimed
    };

    // The sheet that holds `tabKey`'s content, open or being opened; "" when none.
    std::string HolderOf(const std::string& tabKey) const;
    void ShowIndicatorOf(const std::string& tabKey);

    const AppState& m_app;
    TabRegistry& m_registry;
    ReaderWindow& m_window;
    StartOpening m_start;
    PageShown m_shown;
    std::map<std::string, Opening> m_openings;  // by opening key
    std::uint64_t m_openingSerial = 0;
};

// The file name part of a path.
std::string FileNamePart(const std::string& path);
