#include "find/FindSession.h"

#include <algorithm>

#include "tabs/TabRegistry.h"

namespace findtext {

FindIndex& FindSession::IndexFor(const std::string& tabKey, const Shared<PageList>& pages) {
    std::unique_ptr<FindIndex>& index = m_indexes[tabKey];
    if (!index || !index->Reads(pages)) {
        index = std::make_unique<FindIndex>(pages);
        if (m_cursorTab == tabKey) m_cursor.Reset();
    }
    // Indexes of tabs that were closed go.
    const std::vector<std::string> open = m_tabs.open();
    std::erase_if(m_indexes, [&](const auto& entry) {
        return std::find(open.begin(), open.end(), entry.first) == open.end();
    });
    return *m_indexes[tabKey];
}

FindSession::Step FindSession::Next(const std::string& query, bool forward) {
    const std::string key = m_tabs.active();
    std::optional<__TabData> record = m_registry.Find(key);
    if (!record || record->svgPages.empty() || query.empty()) return {};
    FindIndex& index = IndexFor(key, record->svgPages);
    if (m_cursorTab != key) {
        m_cursor.Reset();
        m_cursorTab = key;
    }
    const std::int32_t shownPage = std::max(record->curPage, 1);
    const std::optional<std::size_t> at = m_cursor.Step(index, query, forward, shownPage);
    Step step;
    step.status = FindStatusText(m_cursor);
    // A long document whose pages are still coming: the count covers those read.
    if (!AllPagesIn(*record))
        step.status += "（已读取" + std::to_string(record->svgPages.size()) + "/" +
                       std::to_string(record->pageCount) + "页）";
    if (!at) {
        step.shown = {record->chromiumWindow, record->curPage, {}};
        return step;
    }
    const std::int32_t page = m_cursor.Matches()[*at].page;
    if (page != shownPage)
        step.turnTo = page;
    else
        step.shown = Marks(record->chromiumWindow, page);
    return step;
}

PageMarks FindSession::Close() {
    m_cursor.Reset();
    std::optional<__TabData> record = m_registry.Find(m_tabs.active());
    if (!record) return {};
    return {record->chromiumWindow, record->curPage, {}};
}

bool FindSession::SearchedActiveTab() const {
    return m_cursorTab == m_tabs.active();
}

PageMarks FindSession::ShownBy(BrowserView* view) const {
    if (!m_cursor.Current() || !SearchedActiveTab()) return {};
    std::optional<__TabData> record = m_registry.Find(m_cursorTab);
    if (!record || record->chromiumWindow != view) return {};
    return Marks(view, std::max(record->curPage, 1));
}

PageMarks FindSession::Marks(BrowserView* view, std::int32_t page) const {
    PageMarks shown{view, page, {}};
    const std::vector<Match>& matches = m_cursor.Matches();
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (matches[i].page == page)
            shown.marks.push_back({matches[i].box, i == m_cursor.Current()});
    return shown;
}

}  // namespace findtext
