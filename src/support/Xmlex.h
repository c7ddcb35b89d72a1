// One XML document parsed from a text, over libxml2.
//
// A parse failure is not an exception: ErrorText() holds the parser's message
// and the document has no element. Whitespace-only text between elements is
// dropped, so an element's children are its child elements. Parsed as a
// message (XmlParse.h): a DOCTYPE is refused, entities are never expanded,
// the network and files are never touched.
#pragma once

#include <libxml/tree.h>

#include <stdexcept>
#include <string>
#include <string_view>

// Raised when an element's text is asked for and the element holds anything
// other than nothing or a single text (or CDATA) node.
struct XmlTextError : std::runtime_error {
    XmlTextError() : std::runtime_error("Element does not contain a single text node") {}
};

class XmlEX {
  public:
    // A text without a declaration is read as UTF-8; encoding="GBK" in the
    // declaration makes the parser read GBK. An empty text gives an empty document.
    explicit XmlEX(std::string_view text);
    ~XmlEX();
    XmlEX(const XmlEX&) = delete;
    XmlEX& operator=(const XmlEX&) = delete;

    const std::string& ErrorText() const { return m_error; }
    xmlDocPtr Document() const { return m_doc; }

    // The top-level element called `name`, or nullptr.
    xmlNodePtr Find(std::string_view name) const;

    // The first child element of `element` called `name`, or nullptr.
    static xmlNodePtr Child(xmlNodePtr element, std::string_view name);
    // The next sibling element after `node` (or the first child element when
    // given element->children), or nullptr.
    static xmlNodePtr FirstElement(xmlNodePtr node);
    static xmlNodePtr NextElement(xmlNodePtr node);

    // The element's text in UTF-8: "" for an element without children, the value
    // of its only child when that is text or CDATA. Throws XmlTextError otherwise.
    static std::string Text(xmlNodePtr element);
    // The same text where it stands in the document, valid while the document is.
    static std::string_view TextView(xmlNodePtr element);
    // Text of the first child element called `name`; "" when there is none.
    static std::string ChildText(xmlNodePtr element, std::string_view name);
    // The element's name as UTF-8.
    static std::string_view Name(xmlNodePtr node);

  private:
    xmlDocPtr m_doc = nullptr;
    std::string m_error;
};
