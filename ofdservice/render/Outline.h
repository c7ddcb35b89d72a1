// A document's outline (its table of contents) as the service answers it:
// titles in a tree, each with the page it goes to. OFD documents keep it in
// Document.xml's Outlines, PDFs as their bookmarks (PdfOutline.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

class Package;

struct OutlineItem {
    std::string title;
    int page = 0;  // from 1; 0 when the entry goes to no page of the document
    std::vector<OutlineItem> children;
};

// Bounds for hostile documents: deeper entries and entries past the count are
// left out.
constexpr int kMaxOutlineDepth = 32;
constexpr int kMaxOutlineItems = 10000;

// The outline of the package's first document; empty when it has none.
// Entries go to the page their first Goto action names (by page ID or by a
// bookmark of the document); an entry without one keeps its place with page
// 0. Throws PackageError when the package cannot be read.
std::vector<OutlineItem> ReadOfdOutline(const Package& pkg);

// What an outline's answer may take: real ones take a few kilobytes a hundred
// entries, while a title of markup characters grows fourfold when escaped.
constexpr std::size_t kMaxOutlineXmlBytes = std::size_t{4} << 20;

// The outline as XML: <OUTLINE><ITEM TITLE="..." PAGE="n">children</ITEM>...</OUTLINE>.
// Throws BudgetError (RenderBudget.h), naming the limit, as soon as the
// answer grows past `maxBytes`.
std::string OutlineXml(const std::vector<OutlineItem>& items,
                       std::size_t maxBytes = kMaxOutlineXmlBytes);

}  // namespace ofd
