// The page view's commands on the active tab: apply a zoom step and show the
// current page, and the toolbar's zoom, rotation and paging moves. Each move
// changes one thing (the zoom list's index, the tab's rotation or its page) and
// then re-shows the active tab through cbxzoomChange.
//
// Main thread only. Records are copied out of the registry and only the view
// fields are stored back, so a loader finishing meanwhile loses nothing.
#pragma once

#include <string>

#include "tabs/TabData.h"
#include "view/PageView.h"

class ReaderWindow;
class TabRegistry;

class PageCommands {
  public:
    PageCommands(TabRegistry& registry, ReaderWindow& window)
        : m_registry(registry), m_window(window) {}

    // Applies step `zoomIndex` to the active tab, stores the view fields back
    // and shows its current page. Nothing without an active registered tab.
    void SetTabZoom(int zoomIndex);
    // The same for the tab `tabKey`, active or not (a tab just opened).
    void SetTabZoom(const std::string& tabKey, int zoomIndex);
    // Renders the record's current page into its browser view.
    void ShowTabPage(const __TabData& record);
    // The zoom list's change: SetTabZoom with its index when a tab is active.
    void cbxzoomChange();

    void SelectZoomStep(int zoomIndex);  // "实际大小", "适合宽度", "适合高度"
    void ZoomIn();
    void ZoomOut();
    void Rotate(bool clockwise);
    void MovePage(PageMove move);

  private:
    TabRegistry& m_registry;
    ReaderWindow& m_window;
};
