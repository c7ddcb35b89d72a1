#include "find/Outline.h"

#include <libxml/tree.h>

#include <charconv>
#include <cstring>

#include "support/XmlParse.h"

namespace findtext {
namespace {

constexpr int kMaxDepth = 32;

std::string Attr(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

void ReadItems(xmlNode* parent, std::int32_t pageCount, int depth,
               std::vector<OutlineEntry>& into) {
    if (depth >= kMaxDepth) return;
    for (xmlNode* n = parent->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE ||
            std::strcmp(reinterpret_cast<const char*>(n->name), "ITEM"))
            continue;
        OutlineEntry entry;
        entry.title = Attr(n, "TITLE");
        const std::string page = Attr(n, "PAGE");
        std::int32_t number = 0;
        std::from_chars(page.data(), page.data() + page.size(), number);
        entry.page = number >= 1 && number <= pageCount ? number : 0;
        ReadItems(n, pageCount, depth + 1, entry.children);
        into.push_back(std::move(entry));
    }
}

}  // namespace

std::vector<OutlineEntry> ReadOutline(std::string_view xml, std::int32_t pageCount) {
    const xmlparse::DocPtr doc = xmlparse::Parse(xml, {});
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    std::vector<OutlineEntry> entries;
    if (root && std::strcmp(reinterpret_cast<const char*>(root->name), "OUTLINE") == 0)
        ReadItems(root, pageCount, 0, entries);
    return entries;
}

}  // namespace findtext
