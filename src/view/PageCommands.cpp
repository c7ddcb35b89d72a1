/*
 * Applies the view commands to a tab by copying its record, changing its zoom, rotation or page,
 * and storing back only the View fields. The page is re-shown through cbxzoomChange, then
 * SetTabZoom, then ShowTabPage. ShowTabPage remembers in m_shown the layout each tab was last
 * shown with, and ReLayOut compares against it to decide whether a size change needs a new render.
 * Pages not yet arrived are requested through the PageWanted callback, when one is set.
 */
#include "view/PageCommands.h"

#include <algorithm>

#include "app/ReaderWindow.h"
#include "tabs/TabRegistry.h"

void PageCommands::SetTabZoom(int zoomIndex) {
    SetTabZoom(m_window.ActiveTabKey(), zoomIndex);
}

void PageCommands::SetTabZoom(const std::string& key, int zoomIndex) {
    if (key.empty()) return;
    std::optional<__TabData> copy = m_registry.Find(key);
    if (!copy) return;
    // Fit steps are computed against the view's size as it is now.
    ApplyZoomStep(*copy, zoomIndex, m_window.ViewSize(copy->chromiumWindow));
    m_registry.StoreBack(key, *copy, TabOwner::View);
    // Shows the copy just stored rather than reading the record again.
    ShowTabPage(*copy);
}

void PageCommands::ShowPageFailure(const std::string& tabKey) {
    const std::optional<__TabData> record = m_registry.Find(tabKey);
    // Acts only for a tab with a browser view whose current page is still missing.
    if (!record || !record->chromiumWindow || !CurrentPageMissing(*record)) return;
    // A current page below 1 is named as page 1.
    m_window.LoadPage(record->chromiumWindow,
                      WaitingPageHtml(std::max(record->curPage, 1), record->pageError));
}

void PageCommands::ShowTabPage(const __TabData& shown) {
    if (!shown.chromiumWindow) return;
    // A local copy, so the refreshed pages and error do not alter the caller's record.
    __TabData record = shown;
    if (CurrentPageMissing(record) && m_pageWanted) {
        m_pageWanted(record.tabKey, record.curPage < 1 ? 1 : record.curPage);
        // The page may have come meanwhile, and asking again clears an earlier failure.
        if (std::optional<__TabData> now = m_registry.Find(record.tabKey)) {
            record.svgPages = now->svgPages;
            record.pageError = now->pageError;
        }
    }
    const ViewBox view = m_window.ViewSize(record.chromiumWindow);
    // Forget tabs that have closed since.
    const std::vector<std::string> open = m_window.SheetKeys();
    // Drops m_shown entries for keys no longer in SheetKeys, so closed tabs do not pile up.
    std::erase_if(m_shown, [&](const auto& shown) {
        return std::find(open.begin(), open.end(), shown.first) == open.end();
    });
    // Without a layout the entry is removed, so ReLayOut skips the tab until it is shown with one.
    if (std::optional<PageLayout> layout = CurrentPageLayout(record, view))
        m_shown[record.tabKey] = *layout;
    else
        m_shown.erase(record.tabKey);
    m_window.LoadPage(record.chromiumWindow, CurrentPageHtml(record, view));
}

void PageCommands::cbxzoomChange() {
    if (m_window.ActiveTabKey().empty()) return;
    SetTabZoom(m_window.ZoomListIndex());
}

void PageCommands::ReLayOut(const std::string& tabKey) {
    auto shown = m_shown.find(tabKey);
    if (shown == m_shown.end()) return;
    std::optional<__TabData> copy = m_registry.Find(tabKey);
    if (!copy || !copy->chromiumWindow) return;
    const ViewBox view = m_window.ViewSize(copy->chromiumWindow);
    // Equal layouts mean the resize does not move the page, so nothing is re-rendered.
    if (CurrentPageLayout(*copy, view) == shown->second) return;
    // Reapplies the tab's own stored zoom step to the new view size.
    ApplyZoomStep(*copy, copy->zoomIndex, view);
    m_registry.StoreBack(tabKey, *copy, TabOwner::View);
    ShowTabPage(*copy);
}

void PageCommands::SelectZoomStep(int zoomIndex) {
    m_window.SetZoomListIndex(zoomIndex);
    // Goes through the zoom list so that the list and the tab show the same step.
    cbxzoomChange();
}

void PageCommands::ZoomTo(std::optional<int> (*next)(double)) {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return;
    std::optional<__TabData> record = m_registry.Find(key);
    if (!record) return;
    // The scale the page is shown at: the zoom list's step in the view as it is now.
    record->zoomIndex = ClampZoomIndex(m_window.ZoomListIndex());
    const std::optional<PageLayout> shown =
        CurrentPageLayout(*record, m_window.ViewSize(record->chromiumWindow));
    if (!shown) return;
    // next returns nullopt past the last step, and then nothing changes.
    if (std::optional<int> index = next(shown->scale)) SelectZoomStep(*index);
}

void PageCommands::ZoomIn() {
    ZoomTo(&ZoomInIndex);
}

void PageCommands::ZoomOut() {
    ZoomTo(&ZoomOutIndex);
}

void PageCommands::Rotate(bool clockwise) {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return;
    std::optional<__TabData> copy = m_registry.Find(key);
    if (!copy) return;
    // Rotation accumulates in ±90 steps and is not wrapped here: three clockwise turns from 0 give
    // 270, and a fourth gives 360.
    copy->rotation += clockwise ? 90.0f : -90.0f;
    m_registry.StoreBack(key, *copy, TabOwner::View);
    // Re-shows the tab at the zoom list's current step.
    cbxzoomChange();
}

bool PageCommands::MovePage(PageMove move) {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return false;
    std::optional<__TabData> copy = m_registry.Find(key);
    if (!copy) return false;
    // nullopt, for example when already at that end, leaves the record unstored.
    std::optional<std::int32_t> page = MovedPage(move, copy->curPage, copy->pageCount);
    if (!page) return false;
    copy->curPage = *page;
    m_registry.StoreBack(key, *copy, TabOwner::View);
    // The page box is updated before the page is re-rendered.
    m_window.SetPageIndicator(PageIndicatorText(copy->curPage, copy->pageCount));
    cbxzoomChange();
    return true;
}

void PageCommands::GoToTypedPage(const std::string& typed) {
    const std::string key = m_window.ActiveTabKey();
    std::optional<__TabData> copy = key.empty() ? std::nullopt : m_registry.Find(key);
    if (!copy) return;
    std::optional<std::int32_t> page = TypedPage(typed, copy->pageCount);
    // The same page skips the store and the re-render.
    if (page && *page != copy->curPage) {
        copy->curPage = *page;
        m_registry.StoreBack(key, *copy, TabOwner::View);
        cbxzoomChange();
    }
    // Also runs for text that is not a valid page, resetting the box to the current page.
    m_window.SetPageIndicator(PageIndicatorText(copy->curPage, copy->pageCount));
}

void PageCommands::ShowPageIndicator() {
    const std::string key = m_window.ActiveTabKey();
    if (std::optional<__TabData> record = key.empty() ? std::nullopt : m_registry.Find(key))
        m_window.SetPageIndicator(PageIndicatorText(record->curPage, record->pageCount));
}
