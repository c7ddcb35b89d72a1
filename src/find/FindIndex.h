// Searching a document's pages: each page's text read once (PageText.h), on
// the first search that needs it, then every search is a scan of the kept
// lines. A match lies within one line; its box is where it is drawn.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "find/PageText.h"
#include "tabs/TabData.h"

namespace findtext {

struct Match {
    std::int32_t page = 0;  // from 1
    Box box;                // in the page's coordinates
};

class FindIndex {
  public:
    // A tab's page documents, shared with the tab, not copied.
    explicit FindIndex(Shared<PageList> pages) : m_pages(std::move(pages)) {}

    // Every match of `query` (normalised as the text is) in page order, then
    // line by line from the top, left to right; overlapping matches all
    // count. Empty for a query of nothing but white space.
    std::vector<Match> FindAll(std::string_view query);

    // Whether the index reads `pages` (the same shared value, not an equal one).
    bool Reads(const Shared<PageList>& pages) const { return &*m_pages == &*pages; }

  private:
    const std::vector<TextLine>& Lines(std::int32_t page, const std::string& document);

    Shared<PageList> m_pages;
    std::map<std::int32_t, std::vector<TextLine>> m_lines;
};

// The match a find step goes to, and the place of the search in the document.
// A new query starts at the current page: the first match on it or after it
// going forward (the last on it or before it going back), wrapping round the
// document's ends. The same query again steps to the next or the previous
// match, wrapping too.
class FindCursor {
  public:
    // The match gone to (its index into Matches()), nullopt when none.
    std::optional<std::size_t> Step(FindIndex& index, std::string_view query, bool forward,
                                    std::int32_t currentPage);
    // Forgets the query: the next Step starts anew (the document changed, the bar closed).
    void Reset();

    const std::vector<Match>& Matches() const { return m_matches; }
    std::optional<std::size_t> Current() const { return m_current; }

  private:
    std::string m_query;
    std::vector<Match> m_matches;
    std::optional<std::size_t> m_current;
    bool m_searched = false;
};

// "第 n / m 处" for the current match, "未找到" for none.
std::string FindStatusText(const FindCursor& cursor);

}  // namespace findtext
