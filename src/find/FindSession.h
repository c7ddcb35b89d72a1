// The find state of the window: each open tab's index, the query stepped
// through and the tab it searched. The find bar types, steps and closes; the
// session says where the step went, what the bar shows and which boxes of a
// shown page are marked. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "find/FindIndex.h"

class BrowserView;
class TabRegistry;

namespace findtext {

// A page to mark: its view, its number and its matches (the current one
// flagged); no boxes takes the marks away.
struct PageMarks {
    BrowserView* view = nullptr;
    std::int32_t page = 0;
    struct Mark {
        Box box;
        bool current = false;
    };
    std::vector<Mark> marks;
};

class FindSession {
  public:
    // The active tab's key ("" for none) and the keys of every open tab.
    struct Tabs {
        std::function<std::string()> active;
        std::function<std::vector<std::string>()> open;
    };

    FindSession(TabRegistry& registry, Tabs tabs) : m_registry(registry), m_tabs(std::move(tabs)) {}

    // What a step did: the status text, and either the page to turn to (its
    // marks come when it is shown) or the shown page's marks.
    struct Step {
        std::string status;
        std::int32_t turnTo = 0;
        PageMarks shown;
    };
    // The next (or previous) match of `query` in the active tab. No tab, no
    // pages or an empty query: an empty status and nothing marked.
    Step Next(const std::string& query, bool forward);

    // The search ends: the shown page of the active tab, to be unmarked.
    PageMarks Close();

    // Whether the status said belongs to the active tab (a step searched it).
    bool SearchedActiveTab() const;

    // `view` has shown a page: its marks when it is the searched active
    // tab's view and a match is current; nothing (no view) otherwise.
    PageMarks ShownBy(BrowserView* view) const;

  private:
    FindIndex& IndexFor(const std::string& tabKey, const Shared<PageList>& pages);
    PageMarks Marks(BrowserView* view, std::int32_t page) const;

    TabRegistry& m_registry;
    Tabs m_tabs;
    // Each tab's index, kept while its pages stay the same.
    std::map<std::string, std::unique_ptr<FindIndex>> m_indexes;
    FindCursor m_cursor;
    std::string m_cursorTab;  // the tab m_cursor searched
};

}  // namespace findtext
