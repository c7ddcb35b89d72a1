#include "find/FindIndex.h"

namespace findtext {

const std::vector<TextLine>& FindIndex::Lines(std::int32_t page, const std::string& document) {
    auto it = m_lines.find(page);
    if (it == m_lines.end()) it = m_lines.emplace(page, ReadPageText(document)).first;
    return it->second;
}

std::vector<Match> FindIndex::FindAll(std::string_view query) {
    const std::u32string needle = NormaliseText(query);
    std::vector<Match> matches;
    if (needle.empty()) return matches;
    for (const auto& [page, document] : *m_pages) {
        for (const TextLine& line : Lines(page, document)) {
            for (std::size_t at = line.text.find(needle); at != std::u32string::npos;
                 at = line.text.find(needle, at + 1)) {
                Box box = line.boxes[at];
                for (std::size_t i = at + 1; i < at + needle.size(); ++i)
                    box = Union(box, line.boxes[i]);
                matches.push_back({page, box});
            }
        }
    }
    return matches;
}

void FindCursor::Reset() {
    m_query.clear();
    m_matches.clear();
    m_current.reset();
    m_searched = false;
}

std::optional<std::size_t> FindCursor::Step(FindIndex& index, std::string_view query, bool forward,
                                            std::int32_t currentPage) {
    if (!m_searched || query != m_query) {
        m_query = std::string(query);
        m_matches = index.FindAll(query);
        m_searched = true;
        m_current.reset();
        if (m_matches.empty()) return std::nullopt;
        // The first match on the current page or after it; going back, the
        // last on it or before it. Past the document's end, round to its start.
        const std::size_t n = m_matches.size();
        if (forward) {
            std::size_t i = 0;
            while (i < n && m_matches[i].page < currentPage) ++i;
            m_current = i < n ? i : 0;
        } else {
            std::size_t i = n;
            while (i > 0 && m_matches[i - 1].page > currentPage) --i;
            m_current = i > 0 ? i - 1 : n - 1;
        }
        return m_current;
    }
    if (m_matches.empty()) return std::nullopt;
    const std::size_t n = m_matches.size();
    const std::size_t at = m_current.value_or(0);
    m_current = forward ? (at + 1) % n : (at + n - 1) % n;
    return m_current;
}

std::string FindStatusText(const FindCursor& cursor) {
    if (!cursor.Current()) return "未找到";
    return "第 " + std::to_string(*cursor.Current() + 1) + " / " +
           std::to_string(cursor.Matches().size()) + " 处";
}

}  // namespace findtext
