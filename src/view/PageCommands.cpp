#include "view/PageCommands.h"

#include "app/ReaderWindow.h"
#include "tabs/TabRegistry.h"

void PageCommands::SetTabZoom(int zoomIndex) {
    SetTabZoom(m_window.ActiveTabKey(), zoomIndex);
}

void PageCommands::SetTabZoom(const std::string& key, int zoomIndex) {
    if (key.empty()) return;
    std::optional<__TabData> copy = m_registry.Find(key);
    if (!copy) return;
    ApplyZoomStep(*copy, zoomIndex);
    m_registry.StoreBack(key, *copy, TabOwner::View);
    ShowTabPage(*copy);
}

void PageCommands::ShowTabPage(const __TabData& record) {
    if (record.chromiumWindow) m_window.LoadPage(record.chromiumWindow, CurrentPageHtml(record));
}

void PageCommands::cbxzoomChange() {
    if (m_window.ActiveTabKey().empty()) return;
    SetTabZoom(m_window.ZoomListIndex());
}

void PageCommands::SelectZoomStep(int zoomIndex) {
    m_window.SetZoomListIndex(zoomIndex);
    cbxzoomChange();
}

void PageCommands::ZoomIn() {
    if (auto index = ZoomInIndex(m_window.ZoomListIndex())) SelectZoomStep(*index);
}

void PageCommands::ZoomOut() {
    if (auto index = ZoomOutIndex(m_window.ZoomListIndex())) SelectZoomStep(*index);
}

void PageCommands::Rotate(bool clockwise) {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return;
    std::optional<__TabData> copy = m_registry.Find(key);
    if (!copy) return;
    copy->rotation += clockwise ? 90.0f : -90.0f;
    m_registry.StoreBack(key, *copy, TabOwner::View);
    cbxzoomChange();
}

void PageCommands::MovePage(PageMove move) {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return;
    std::optional<__TabData> copy = m_registry.Find(key);
    if (!copy) return;
    std::optional<std::int32_t> page = MovedPage(move, copy->curPage, copy->pageCount);
    if (!page) return;
    copy->curPage = *page;
    m_registry.StoreBack(key, *copy, TabOwner::View);
    m_window.SetPageIndicator(PageIndicatorText(copy->curPage, copy->pageCount));
    cbxzoomChange();
}
