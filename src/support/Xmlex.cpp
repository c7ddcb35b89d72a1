#include "support/Xmlex.h"

#include <vector>

#include "support/XmlParse.h"

namespace {

bool IsBlank(xmlNodePtr node) {
    if (node->type != XML_TEXT_NODE || !node->content) return false;
    for (const xmlChar* p = node->content; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

// Iterative, so a deeply nested document cannot exhaust the stack here.
void DropBlankText(xmlNodePtr root) {
    std::vector<xmlNodePtr> pending{root};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        for (xmlNodePtr child = node->children; child;) {
            xmlNodePtr next = child->next;
            if (IsBlank(child)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            } else if (child->type == XML_ELEMENT_NODE) {
                pending.push_back(child);
            }
            child = next;
        }
    }
}

}  // namespace

XmlEX::XmlEX(std::string_view text) {
    if (!text.empty()) {
        // Payloads and request XML are messages: no DOCTYPE, large texts allowed.
        xmlparse::Error error;
        m_doc = xmlparse::Parse(text, {}, &error).release();
        if (!m_doc) m_error = error.message;
    }
    if (!m_doc)
        m_doc = xmlNewDoc(BAD_CAST "1.0");  // the empty document of a failed parse
    else
        DropBlankText(reinterpret_cast<xmlNodePtr>(m_doc));
}

XmlEX::~XmlEX() {
    xmlFreeDoc(m_doc);
}

std::string_view XmlEX::Name(xmlNodePtr node) {
    return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

xmlNodePtr XmlEX::FirstElement(xmlNodePtr node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

xmlNodePtr XmlEX::NextElement(xmlNodePtr node) {
    return node ? FirstElement(node->next) : nullptr;
}

xmlNodePtr XmlEX::Find(std::string_view name) const {
    for (xmlNodePtr n = FirstElement(m_doc->children); n; n = NextElement(n))
        if (Name(n) == name) return n;
    return nullptr;
}

xmlNodePtr XmlEX::Child(xmlNodePtr element, std::string_view name) {
    if (!element) return nullptr;
    for (xmlNodePtr n = FirstElement(element->children); n; n = NextElement(n))
        if (Name(n) == name) return n;
    return nullptr;
}

std::string XmlEX::Text(xmlNodePtr element) {
    return std::string(TextView(element));
}

std::string_view XmlEX::TextView(xmlNodePtr element) {
    if (!element || !element->children) return {};
    xmlNodePtr only = element->children;
    if (only->next || (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE))
        throw XmlTextError();
    return only->content ? reinterpret_cast<const char*>(only->content) : "";
}

std::string XmlEX::ChildText(xmlNodePtr element, std::string_view name) {
    return Text(Child(element, name));
}
