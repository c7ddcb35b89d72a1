#include "support/XmlParse.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace xmlparse {
namespace {

constexpr int kCommonOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

constexpr const char* kDoctypeRefused = "DOCTYPE declarations are not accepted";

struct CtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

void IgnoreGenericError(void*, const char*, ...) {}

// Called by libxml2 once "<!DOCTYPE name ExternalID" is read and before the
// internal subset: stopping here leaves every declaration unread.
void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

// What the element hook of a parse sees; the parser context's _private.
struct ElementHook {
    const std::function<bool(std::string_view, int, const xmlNode*)>& element;
    bool stopped = false;
};

void StartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaces, const xmlChar** namespaceList, int attributes, int defaulted,
                  const xmlChar** attributeList) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* hook = static_cast<ElementHook*>(ctxt->_private);
    if (!hook->element(reinterpret_cast<const char*>(localName), attributes, ctxt->node)) {
        hook->stopped = true;
        xmlStopParser(ctxt);  // no further callback: the element is never built
        return;
    }
    xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaces, namespaceList, attributes,
                          defaulted, attributeList);
}

// The text handed to the parser a piece at a time (Options::inPieces).
struct PieceReader {
    std::string_view text;
    std::size_t at = 0;

    static int Read(void* context, char* buffer, int length) {
        auto* reader = static_cast<PieceReader*>(context);
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)),
                                       reader->text.size() - reader->at);
        std::memcpy(buffer, reader->text.data() + reader->at, n);
        reader->at += n;
        return static_cast<int>(n);
    }
};

void SetError(Error* error, std::string message, int line = 0) {
    if (!error) return;
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    error->message = std::move(message);
    error->line = line;
}

}  // namespace

DocPtr Parse(std::string_view text, const Options& options, Error* error) {
    // libxml2 sets up its globals lazily; once here keeps that off racing
    // first parses on worker threads.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        SetError(error, "XML text too large");
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax) {
        SetError(error, "out of memory");
        return nullptr;
    }
    const bool refuseDoctype = options.doctype == Doctype::Refused;
    int flags = kCommonOptions;
    if (refuseDoctype) {
        ctxt->sax->internalSubset = RefuseDoctype;
        flags |= XML_PARSE_HUGE;  // safe only because no entity can be declared
    }
    if (options.noBlanks) flags |= XML_PARSE_NOBLANKS;
    ElementHook hook{options.element};
    if (options.element) {
        ctxt->_private = &hook;
        ctxt->sax->startElementNs = StartElement;
    }
    // Encoding errors bypass XML_PARSE_NOERROR and go to the generic error
    // handler (stderr by default): silenced for this parse only. The handler
    // is per thread in libxml2.
    xmlGenericErrorFunc previous = xmlGenericError;
    void* previousContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    PieceReader reader{text};
    DocPtr doc(options.inPieces
                   ? xmlCtxtReadIO(ctxt.get(), &PieceReader::Read, nullptr, &reader, nullptr,
                                   nullptr, flags)
                   : xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                       nullptr, nullptr, flags));
    xmlSetGenericErrorFunc(previousContext, previous);
    if (hook.stopped) {
        SetError(error, "stopped by the element hook");
        if (error) error->stopped = true;
        return nullptr;
    }
    if (refuseDoctype && ctxt->errNo == XML_ERR_USER_STOP) {
        SetError(error, kDoctypeRefused);
        return nullptr;
    }
    if (!doc || !ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt.get());
        SetError(error, e && e->message ? e->message : "XML parse error", e ? e->line : 0);
        return nullptr;
    }
    return doc;
}

}  // namespace xmlparse
