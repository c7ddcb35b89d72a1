#include "OfdXml.h"

#include <libxml/parser.h>

#include <mutex>

namespace ofd::xml {
namespace {

void IgnoreXmlError(void*, const char*, ...) {}

struct ParserCtxtDeleter {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// "message (line N)" from the parser's last error.
std::string ErrorText(xmlParserCtxt* ctxt) {
    const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
    if (!e || !e->message) return "XML格式错误";
    std::string text = e->message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (e->line > 0) text += "（第" + std::to_string(e->line) + "行）";
    return text;
}

}  // namespace

std::unique_ptr<Doc> Doc::Parse(std::string_view bytes, std::string* error) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        if (error) *error = "XML文件过大";
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        if (error) *error = "内存不足";
        return nullptr;
    }
    // Encoding errors bypass XML_PARSE_NOERROR and go to the generic error
    // handler (stderr by default): silence it for this parse only. The
    // handler is per thread in libxml2.
    xmlGenericErrorFunc previous = xmlGenericError;
    void* previousContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, IgnoreXmlError);
    xmlDoc* d = xmlCtxtReadMemory(
        ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
    xmlSetGenericErrorFunc(previousContext, previous);
    if (!d || !xmlDocGetRootElement(d)) {
        if (error) *error = d ? "没有根元素" : ErrorText(ctxt.get());
        xmlFreeDoc(d);
        return nullptr;
    }
    auto doc = std::unique_ptr<Doc>(new Doc);
    doc->m_doc.reset(d);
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
