#include "tabs/DocumentTabs.h"

#include <exception>

#include "app/AppState.h"
#include "app/ReaderWindow.h"
#include "support/Base64.h"
#include "support/Log.h"
#include "support/Md5.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"
#include "view/PageCommands.h"

std::string FileNamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DocumentTabs::TabKeyOf(const std::string& path) {
    return "t" + Md5Hex(ReadFileBase64(path));
}

bool DocumentTabs::CheckFileIsPage(const std::string& path) {
    try {
        const std::string key = TabKeyOf(path);
        for (const std::string& sheet : m_window.SheetKeys()) {
            if (sheet != key) continue;
            m_window.ActivateSheet(key);
            if (auto record = m_registry.Find(key))
                m_window.SetPageIndicator(PageIndicatorText(record->curPage, record->pageCount));
            return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

void DocumentTabs::AddTab(const std::string& name, const std::string& path, int batch) {
    RunLogged("AddTab", [&] {
        __TabData record;
        std::string error;
        auto indicator = [this](const std::string& text) { m_window.SetPageIndicator(text); };
        if (m_retrieval.FillTabDataEx(record, path, error, indicator) != 0) {
            m_window.ShowMessage("打开文件" + FileNamePart(path) + "失败，" + error);
            return;
        }
        record.fileFullName = path;
        record.layoutPending = batch;
        record.tabKey = "t" + record.ofdMd5;
        // The file changed since the duplicate check and now holds an open document.
        if (m_registry.Find(record.tabKey)) {
            m_window.ActivateSheet(record.tabKey);
            return;
        }
        record.chromiumWindow = m_window.AddSheet(name, record.tabKey);
        m_registry.Insert(record);
        m_window.SetZoomListIndex(ClampZoomIndex(m_app.m_ZoomIndex));
    });
}

void DocumentTabs::OpenFiles(const std::vector<std::string>& paths) {
    const std::size_t n = paths.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!CheckFileIsPage(paths[i]))
            AddTab(FileNamePart(paths[i]), paths[i], n > 1 && i < n - 1 ? 1 : 0);
}

void DocumentTabs::OpenFile(const std::string& path) {
    OpenFiles({path});
}

bool DocumentTabs::OpenHandedOver(const std::string& path) {
    if (path.find(".ofd") == std::string::npos) return false;
    OpenFile(path);
    return true;
}

void DocumentTabs::pgreadChange() {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return;
    std::optional<__TabData> record = m_registry.Find(key);
    if (!record) return;
    m_window.SetPageIndicator(PageIndicatorText(record->curPage, record->pageCount));
    m_window.SetZoomListIndex(record->zoomIndex);
    if (record->layoutPending != 1) return;
    m_window.SetZoomListIndex(0);
    m_view.cbxzoomChange();
    record->layoutPending = 0;
    m_registry.StoreBack(key, *record, TabOwner::FirstLayout);
}

void DocumentTabs::CloseTab(const std::string& tabKey) {
    try {
        std::optional<__TabData> record = m_registry.Find(tabKey);
        if (!record || !m_registry.Remove(tabKey)) return;
        if (record->chromiumWindow) m_window.DestroyView(record->chromiumWindow);
    } catch (...) {
    }
}

void DocumentTabs::cleartab() {
    try {
        m_registry.VisitAndRemove([this](__TabData&& record) {
            if (record.chromiumWindow) m_window.DestroyView(record.chromiumWindow);
        });
    } catch (const std::exception& e) {
        WriteLog(std::string("cleartab except") + e.what());
    }
}
