#include "OfdXml.h"

#include "OfdPackage.h"
#include "support/XmlParse.h"

namespace ofd::xml {
namespace {

// "100万" for a round count of ten thousands, else the digits.
std::string Count(std::size_t n) {
    return n >= 10000 && n % 10000 == 0 ? std::to_string(n / 10000) + "万" : std::to_string(n);
}

}  // namespace

std::unique_ptr<Doc> Doc::Parse(std::string_view bytes, std::string* error, const Limits& limits,
                                std::string_view name) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        if (error) *error = "XML文件过大";
        return nullptr;
    }
    // A part may carry a DOCTYPE; it is read, never loaded, and its entities
    // are never expanded.
    std::size_t nodes = 0;
    int pages = 0;
    bool tooManyPages = false;
    xmlparse::Options options{.doctype = xmlparse::Doctype::Read, .inPieces = true};
    options.element = [&](std::string_view local, int attributes, const xmlNode* parent) {
        nodes += 1 + static_cast<std::size_t>(attributes);
        if (local == "Page" && Is(parent, "Pages") && ++pages > limits.maxPages)
            tooManyPages = true;
        return !tooManyPages && nodes <= limits.maxNodes;
    };
    xmlparse::Error why;
    xmlparse::DocPtr d = xmlparse::Parse(bytes, options, &why);
    if (tooManyPages)
        throw PackageError("文档页数超过" + Count(static_cast<std::size_t>(limits.maxPages)) +
                           "页的限制");
    if (why.stopped) {
        const std::string part =
            name.empty() ? std::string("XML文件") : "OFD文件中的 " + std::string(name) + " ";
        throw PackageError(part + "过大：超过" + Count(limits.maxNodes) + "个XML节点的限制");
    }
    if (!d || !xmlDocGetRootElement(d.get())) {
        if (error) {
            *error = d ? "没有根元素" : why.message.empty() ? "XML格式错误" : why.message;
            if (!d && why.line > 0) *error += "（第" + std::to_string(why.line) + "行）";
        }
        return nullptr;
    }
    auto doc = std::unique_ptr<Doc>(new Doc);
    doc->m_doc.reset(d.release());
    doc->m_nodes = nodes;
    return doc;
}

std::string_view LocalName(Node n) {
    return n && n->name ? std::string_view(reinterpret_cast<const char*>(n->name))
                        : std::string_view{};
}

bool Is(Node n, std::string_view localName) {
    return LocalName(n) == localName;
}

Node FirstElement(Node parent) {
    if (!parent) return nullptr;
    for (Node c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

Node NextElement(Node n) {
    for (Node c = n ? n->next : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

Node Child(Node parent, std::string_view localName) {
    for (Node c = FirstElement(parent); c; c = NextElement(c))
        if (Is(c, localName)) return c;
    return nullptr;
}

std::optional<std::string_view> Attr(Node n, std::string_view name) {
    if (!n || n->type != XML_ELEMENT_NODE) return std::nullopt;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (!a->name || name != reinterpret_cast<const char*>(a->name)) continue;
        // Entity references split an attribute value into several nodes; of
        // those rare values only the first part is handed out.
        const xmlNode* t = a->children;
        return t && t->content ? std::string_view(reinterpret_cast<const char*>(t->content))
                               : std::string_view{};
    }
    return std::nullopt;
}

std::string Text(Node n) {
    std::string out;
    if (!n) return out;
    for (Node c = n->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out += reinterpret_cast<const char*>(c->content);
        else if (c->type == XML_ELEMENT_NODE)
            out += Text(c);
    }
    return out;
}

}  // namespace ofd::xml
