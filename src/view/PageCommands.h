// The page view's commands on the active tab: apply a zoom step and show the
// current page laid out in its view, and the toolbar's zoom, rotation and
// paging moves. Each move changes one thing (the zoom list's index, the tab's
// rotation or its page) and then re-shows the active tab through cbxzoomChange.
//
// Main thread only. Records are copied out of the registry and only the view
// fields are stored back, so a loader finishing meanwhile loses nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "tabs/TabData.h"
#include "view/PageView.h"

class ReaderWindow;
class TabRegistry;

class PageCommands {
  public:
    PageCommands(TabRegistry& registry, ReaderWindow& window)
        : m_registry(registry), m_window(window) {}

    // Asked for a page the view is to show that has not arrived yet (a long
    // document's), before the view shows it as waiting.
    using PageWanted = std::function<void(const std::string& tabKey, std::int32_t page)>;
    void SetPageWanted(PageWanted wanted) { m_pageWanted = std::move(wanted); }

    // Applies step `zoomIndex` to the active tab, stores the view fields back
    // and shows its current page. Nothing without an active registered tab.
    void SetTabZoom(int zoomIndex);
    // The same for the tab `tabKey`, active or not (a tab just opened).
    void SetTabZoom(const std::string& tabKey, int zoomIndex);
    // Renders the record's current page into its browser view, laid out for the
    // view's present size; a page still missing is asked for (PageWanted) and
    // shown as waiting.
    void ShowTabPage(const __TabData& record);
    // The tab's current page is still missing after its range failed: the view
    // says why without asking again, which waits until the user pages there.
    void ShowPageFailure(const std::string& tabKey);
    // The zoom list's change: SetTabZoom with its index when a tab is active.
    void cbxzoomChange();
    // The view of tab `tabKey` changed size or screen: its page is laid out
    // again when that moves it (a fit follows the view; a page smaller than the
    // view stays centred). Tabs not shown yet are left to their first showing.
    void ReLayOut(const std::string& tabKey);

    void SelectZoomStep(int zoomIndex);  // "实际大小", "适合宽度", "适合高度"
    // The next larger or smaller fixed percentage from the scale shown.
    void ZoomIn();
    void ZoomOut();
    void Rotate(bool clockwise);
    // False when the page did not change (no tab, already at that end).
    bool MovePage(PageMove move);
    // Enter in the page box: goes to the typed page when it is one of the
    // document's; the box then shows the current page again in either case.
    void GoToTypedPage(const std::string& typed);
    // The page box shows the active tab's current page and count again.
    void ShowPageIndicator();

  private:
    void ZoomTo(std::optional<int> (*next)(double));

    TabRegistry& m_registry;
    ReaderWindow& m_window;
    PageWanted m_pageWanted;
    // The layout each tab's page was last shown with.
    std::map<std::string, PageLayout> m_shown;
};
