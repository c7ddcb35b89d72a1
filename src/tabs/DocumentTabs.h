// Opening documents into tabs, switching between them and closing them.
//
// A document is opened from the open dialog, the command line, a hand-over from
// a second start and the recent-files menu; all of them go through
// CheckFileIsPage (is the same content open already?) and AddTab (page
// retrieval first; only when it succeeds are the tab sheet, its browser view
// and the registry entry made). Main thread only.
#pragma once

#include <string>
#include <vector>

class PageCommands;
class PageRetrieval;
class ReaderWindow;
class TabRegistry;
struct AppState;

class DocumentTabs {
  public:
    DocumentTabs(const AppState& app, TabRegistry& registry, PageRetrieval& retrieval,
                 ReaderWindow& window, PageCommands& view)
        : m_app(app),
          m_registry(registry),
          m_retrieval(retrieval),
          m_window(window),
          m_view(view) {}

    // "t" + MD5 of the Base64 of the file's bytes; a file that cannot be read
    // has the key of the empty text.
    static std::string TabKeyOf(const std::string& path);

    // True when a tab of the file's content is open; that tab is then active
    // and the page indicator shows its page. Never throws (a failure is "not open").
    bool CheckFileIsPage(const std::string& path);

    // Opens the file in a new tab named `name`; `batch` 1 leaves it unlaid-out
    // until first activated. A failed retrieval shows "打开文件" + file name +
    // "失败，" + reason and creates nothing.
    void AddTab(const std::string& name, const std::string& path, int batch);

    // The files chosen together in the open dialog, in order: each one not open
    // yet gets a tab, all but the last with batch 1.
    void OpenFiles(const std::vector<std::string>& paths);
    // One file from the recent-files menu or a drop.
    void OpenFile(const std::string& path);
    // The command line's or a second start's path: opened only when it holds
    // ".ofd" (exactly so, anywhere in the path). False when it was ignored.
    bool OpenHandedOver(const std::string& path);

    // The active tab changed: its page indicator and zoom entry; a tab still
    // waiting for its first layout is laid out at "实际大小" now.
    void pgreadChange();

    // Removes the tab's record and destroys its view. Never throws.
    void CloseTab(const std::string& tabKey);
    // Closes every tab (the program is ending). Never throws.
    void cleartab();

  private:
    const AppState& m_app;
    TabRegistry& m_registry;
    PageRetrieval& m_retrieval;
    ReaderWindow& m_window;
    PageCommands& m_view;
};

// The file name part of a path.
std::string FileNamePart(const std::string& path);
