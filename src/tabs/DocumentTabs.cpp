#include "tabs/DocumentTabs.h"

#include <algorithm>
#include <exception>

#include "app/AppState.h"
#include "app/ReaderWindow.h"
#include "support/Base64.h"
#include "support/Log.h"
#include "support/Md5.h"
#include "tabs/TabRegistry.h"

namespace {

// "实际大小": where a tab opened in a batch is laid out when first activated.
constexpr int kActualSizeStep = 0;

}  // namespace

std::string FileNamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DocumentTabs::TabKeyOf(const std::string& path) {
    return "t" + Md5Hex(ReadFileBase64(path));
}

void DocumentTabs::AddTab(const std::string& name, const std::string& path, int batch) {
    RunLogged("AddTab", [&] {
        const std::string openingKey = "o" + std::to_string(++m_openingSerial);
        m_openings[openingKey] = Opening{path, batch, {}};
        m_window.AddOpeningSheet(name, openingKey);
        m_start(openingKey, path);
    });
}

void DocumentTabs::OpenFiles(const std::vector<std::string>& paths) {
    const std::size_t n = paths.size();
    for (std::size_t i = 0; i < n; ++i)
        AddTab(FileNamePart(paths[i]), paths[i], n > 1 && i < n - 1 ? 1 : 0);
}

void DocumentTabs::OpenFile(const std::string& path) {
    if (!path.empty()) OpenFiles({path});
}

std::string DocumentTabs::HolderOf(const std::string& tabKey) const {
    const std::vector<std::string> sheets = m_window.SheetKeys();
    if (std::find(sheets.begin(), sheets.end(), tabKey) != sheets.end()) return tabKey;
    for (const auto& [key, opening] : m_openings)
        if (opening.tabKey == tabKey) return key;
    return {};
}

void DocumentTabs::ShowIndicatorOf(const std::string& tabKey) {
    if (auto record = m_registry.Find(tabKey))
        m_window.SetPageIndicator(PageIndicatorText(record->curPage, record->pageCount));
}

bool DocumentTabs::ClaimTabKey(const std::string& openingKey, const std::string& tabKey) {
    auto it = m_openings.find(openingKey);
    if (it == m_openings.end()) return false;  // cancelled
    const std::string holder = HolderOf(tabKey);
    if (holder.empty()) {
        it->second.tabKey = tabKey;
        return true;
    }
    // The same content is there already: this tab goes. It hands the focus to
    // that tab only if it had it, so that the last of several files chosen
    // together stays the active one.
    const bool active = m_window.ActiveTabKey() == openingKey;
    m_openings.erase(it);
    m_window.RemoveSheet(openingKey);
    if (active) {
        m_window.ActivateSheet(holder);
        ShowIndicatorOf(holder);
    }
    return false;
}

void DocumentTabs::FinishOpening(const std::string& openingKey, __TabData record, int result,
                                 const std::string& error) {
    RunLogged("AddTab", [&] {
        auto it = m_openings.find(openingKey);
        if (it == m_openings.end()) return;  // cancelled
        const Opening opening = std::move(it->second);
        m_openings.erase(it);
        if (result != 0) {
            m_window.RemoveSheet(openingKey);
            m_window.ShowMessage("打开文件" + FileNamePart(opening.path) + "失败，" + error);
            return;
        }
        const bool active = m_window.ActiveTabKey() == openingKey;
        record.fileFullName = opening.path;
        record.layoutPending = opening.batch;
        record.tabKey = "t" + record.ofdMd5;
        if (m_registry.Find(record.tabKey)) {  // claimed, so never; but never two views
            m_window.RemoveSheet(openingKey);
            return;
        }
        record.chromiumWindow = m_window.OpenSheetView(openingKey, record.tabKey);
        // A tab opened in a batch is laid out when first activated; one that is
        // active already is laid out now, as that activation would.
        int zoomIndex = m_app.m_ZoomIndex;
        if (record.layoutPending == 1) {
            if (!active) {
                m_registry.Insert(record);
                return;
            }
            record.layoutPending = 0;
            zoomIndex = kActualSizeStep;
        }
        m_registry.Insert(record);
        if (active) {
            m_window.SetPageIndicator(PageIndicatorText(record.curPage, record.pageCount));
            m_window.SetZoomListIndex(zoomIndex);
        }
        m_shown.show(record.tabKey, zoomIndex);
    });
}

void DocumentTabs::PagesArrived(const std::string& tabKey, std::int32_t first, std::int32_t last) {
    std::optional<__TabData> record = m_registry.Find(tabKey);
    if (!record || record->layoutPending == 1) return;  // shown when first activated
    if (first == 0) {                                   // a failed range
        m_shown.failure(tabKey);
        return;
    }
    const std::int32_t page = std::max(record->curPage, 1);
    if (page >= first && page <= last) m_shown.show(tabKey, record->zoomIndex);
}

bool DocumentTabs::Empty() const {
    return m_openings.empty() && m_registry.Empty();
}

void DocumentTabs::pgreadChange() {
    const std::string key = m_window.ActiveTabKey();
    if (key.empty()) return;
    std::optional<__TabData> record = m_registry.Find(key);
    if (!record) {
        if (IsOpening(key)) m_window.SetPageIndicator("");
        return;
    }
    m_window.SetPageIndicator(PageIndicatorText(record->curPage, record->pageCount));
    m_window.SetZoomListIndex(record->zoomIndex);
    if (record->layoutPending != 1) return;
    m_window.SetZoomListIndex(kActualSizeStep);
    m_shown.show(key, kActualSizeStep);
    record->layoutPending = 0;
    m_registry.StoreBack(key, *record, TabOwner::FirstLayout);
}

void DocumentTabs::CloseTab(const std::string& key) {
    try {
        if (m_openings.erase(key) != 0) return;  // the worker's report finds nothing
        std::optional<__TabData> record = m_registry.Find(key);
        if (!record || !m_registry.Remove(key)) return;
        if (record->chromiumWindow) m_window.DestroyView(record->chromiumWindow);
    } catch (...) {
    }
}

void DocumentTabs::cleartab() {
    try {
        m_openings.clear();
        m_registry.VisitAndRemove([this](__TabData&& record) {
            if (record.chromiumWindow) m_window.DestroyView(record.chromiumWindow);
        });
    } catch (const std::exception& e) {
        WriteLog(std::string("cleartab except") + e.what());
    }
}
