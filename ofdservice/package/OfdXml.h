// Namespace-agnostic reading of OFD XML parts on top of libxml2.
//
// Producers write OFD elements with the "ofd:" prefix, another prefix or none
// at all, so every lookup here compares local names only. Parts are parsed as
// package parts (support/XmlParse.h): never a DTD loaded, the network
// touched or an entity substituted; libxml2's default nesting limit (256)
// and text-size limit bound any tree handed out.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ofd::xml {

using Node = const xmlNode*;

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

class Doc {
  public:
    // Returns nullptr when `bytes` is not well-formed XML (or nests deeper
    // than the limit); `error` then receives the parser's reason and line.
    // Never throws.
    static std::unique_ptr<Doc> Parse(std::string_view bytes, std::string* error = nullptr);
    Node Root() const { return xmlDocGetRootElement(m_doc.get()); }

  private:
    std::unique_ptr<xmlDoc, DocDeleter> m_doc;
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
