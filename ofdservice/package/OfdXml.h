// Namespace-agnostic reading of OFD XML parts on top of libxml2.
//
// Producers write OFD elements with the "ofd:" prefix, another prefix or none
// at all, so every lookup here compares local names only. Parts are parsed as
// package parts (support/XmlParse.h): never a DTD loaded, the network
// touched or an entity substituted; libxml2's default nesting limit (256)
// and text-size limit bound any tree handed out, and so do the counts of
// Limits, checked as the tree is built: a part over them is refused before
// it takes the memory of its whole tree (a node costs some 200 bytes).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ofd::xml {

using Node = const xmlNode*;

// Pages a document may have: its page list (the Page elements under Pages) is
// refused past this many, before any structure is built for each page.
constexpr int kMaxDocumentPages = 20000;

struct Limits {
    // Elements and attributes of one part.
    std::size_t maxNodes = 1'000'000;
    // Page elements under a Pages element.
    int maxPages = kMaxDocumentPages;
};

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

class Doc {
  public:
    // Returns nullptr when `bytes` is not well-formed XML (or nests deeper
    // than libxml2's limit); `error` then receives the parser's reason and
    // line. Throws PackageError (OfdPackage.h), its message naming the limit
    // and `name` (the part's path, for the message), once the part passes one
    // of `limits`.
    static std::unique_ptr<Doc> Parse(std::string_view bytes, std::string* error = nullptr,
                                      const Limits& limits = {}, std::string_view name = {});
    Node Root() const { return xmlDocGetRootElement(m_doc.get()); }
    // Elements and attributes in the tree, as Limits counts them.
    std::size_t Nodes() const { return m_nodes; }

  private:
    std::unique_ptr<xmlDoc, DocDeleter> m_doc;
    std::size_t m_nodes = 0;
};

std::string_view LocalName(Node n);
bool Is(Node n, std::string_view localName);

// First element child with that local name, or nullptr.
Node Child(Node parent, std::string_view localName);
// Element children in document order (all names); use `Is` to filter.
Node FirstElement(Node parent);
Node NextElement(Node n);

// Attribute by name (prefix ignored). The view stays valid as long as the Doc.
std::optional<std::string_view> Attr(Node n, std::string_view name);
// All text below n, concatenated.
std::string Text(Node n);

}  // namespace ofd::xml
