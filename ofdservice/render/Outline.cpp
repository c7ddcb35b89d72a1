#include "Outline.h"

#include <charconv>
#include <map>

#include "OfdPackage.h"
#include "OfdXml.h"
#include "RenderBudget.h"

namespace ofd {
namespace {

Package::Xml ReadPart(const Package& pkg, const std::string& path) {
    return pkg.ReadXml(path);
}

std::uint64_t Id(std::optional<std::string_view> text) {
    std::uint64_t id = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), id);
    return id;
}

// What the outline's entries need of the document: page numbers by page ID,
// bookmarks' pages by name.
struct Targets {
    std::map<std::uint64_t, int> pageOfId;
    std::map<std::string, int, std::less<>> pageOfBookmark;
};

int PageOfDest(xml::Node dest, const Targets& targets) {
    if (!dest) return 0;
    const auto it = targets.pageOfId.find(Id(xml::Attr(dest, "PageID")));
    return it == targets.pageOfId.end() ? 0 : it->second;
}

// The page of the entry's first Goto: its Dest, or the bookmark it names.
int PageOf(xml::Node elem, const Targets& targets) {
    const xml::Node actions = xml::Child(elem, "Actions");
    for (xml::Node a = actions ? xml::FirstElement(actions) : nullptr; a; a = xml::NextElement(a)) {
        const xml::Node go = xml::Is(a, "Action") ? xml::Child(a, "Goto") : nullptr;
        if (!go) continue;
        if (const xml::Node dest = xml::Child(go, "Dest")) return PageOfDest(dest, targets);
        if (const xml::Node mark = xml::Child(go, "Bookmark")) {
            const auto it = targets.pageOfBookmark.find(xml::Attr(mark, "Name").value_or(""));
            return it == targets.pageOfBookmark.end() ? 0 : it->second;
        }
    }
    return 0;
}

void ReadEntries(xml::Node parent, const Targets& targets, int depth, int& count,
                 std::vector<OutlineItem>& into) {
    if (depth >= kMaxOutlineDepth) return;
    for (xml::Node e = xml::FirstElement(parent); e && count < kMaxOutlineItems;
         e = xml::NextElement(e)) {
        if (!xml::Is(e, "OutlineElem")) continue;
        ++count;
        OutlineItem item{std::string(xml::Attr(e, "Title").value_or("")), PageOf(e, targets), {}};
        ReadEntries(e, targets, depth + 1, count, item.children);
        into.push_back(std::move(item));
    }
}

[[noreturn]] void TooLarge(std::size_t maxBytes) {
    throw BudgetError("文档过大：目录超过" + std::to_string(maxBytes >> 20) + "MB的限制");
}

// Escapes as it appends, checking the answer's size as it grows: a title of
// markup characters takes four to six times its size.
void AppendEscaped(std::string& out, std::string_view text, std::size_t maxBytes) {
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
            case '\r':
            case '\t':
                out += ' ';
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20)
                    out += c;  // no control characters in XML
        }
        if (out.size() > maxBytes) TooLarge(maxBytes);
    }
}

void AppendItems(std::string& out, const std::vector<OutlineItem>& items, std::size_t maxBytes) {
    for (const OutlineItem& item : items) {
        out += "<ITEM TITLE=\"";
        AppendEscaped(out, item.title, maxBytes);
        out += "\" PAGE=\"" + std::to_string(item.page) + "\">";
        AppendItems(out, item.children, maxBytes);
        out += "</ITEM>";
        if (out.size() > maxBytes) TooLarge(maxBytes);
    }
}

}  // namespace

std::vector<OutlineItem> ReadOfdOutline(const Package& pkg) {
    const auto ofd = ReadPart(pkg, "OFD.xml");
    const xml::Node body = ofd ? xml::Child(ofd->Root(), "DocBody") : nullptr;
    const xml::Node root = body ? xml::Child(body, "DocRoot") : nullptr;
    if (!root) return {};
    const std::string docPath = Package::Resolve("OFD.xml", xml::Text(root));
    const auto doc = ReadPart(pkg, docPath);
    const xml::Node outlines = doc ? xml::Child(doc->Root(), "Outlines") : nullptr;
    if (!outlines) return {};

    Targets targets;
    if (const xml::Node pages = xml::Child(doc->Root(), "Pages")) {
        int number = 0;
        for (xml::Node p = xml::FirstElement(pages); p; p = xml::NextElement(p))
            if (xml::Is(p, "Page")) targets.pageOfId.emplace(Id(xml::Attr(p, "ID")), ++number);
    }
    if (const xml::Node marksLoc = xml::Child(doc->Root(), "Bookmarks")) {
        const auto marks = ReadPart(pkg, Package::Resolve(docPath, xml::Text(marksLoc)));
        for (xml::Node m = marks ? xml::FirstElement(marks->Root()) : nullptr; m;
             m = xml::NextElement(m))
            if (xml::Is(m, "Bookmark"))
                targets.pageOfBookmark.emplace(std::string(xml::Attr(m, "Name").value_or("")),
                                               PageOfDest(xml::Child(m, "Dest"), targets));
    }
    std::vector<OutlineItem> items;
    int count = 0;
    ReadEntries(outlines, targets, 0, count, items);
    return items;
}

std::string OutlineXml(const std::vector<OutlineItem>& items, std::size_t maxBytes) {
    std::string out = "<OUTLINE>";
    AppendItems(out, items, maxBytes);
    out += "</OUTLINE>";
    return out;
}

}  // namespace ofd
