// A document's outline as the reader shows it: the service's answer to
// "OFDOutline" (<OUTLINE><ITEM TITLE="..." PAGE="n">...</ITEM></OUTLINE>) read
// into a tree of titles, each with the page it goes to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace findtext {

struct OutlineEntry {
    std::string title;
    std::int32_t page = 0;  // from 1; 0: goes to no page of the document
    std::vector<OutlineEntry> children;
};

// The entries of `xml`; empty when it holds none or does not parse. Pages
// outside 1..pageCount become 0; nesting past a bound is cut off.
std::vector<OutlineEntry> ReadOutline(std::string_view xml, std::int32_t pageCount);

}  // namespace findtext
