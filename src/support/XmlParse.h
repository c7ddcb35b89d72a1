// The one way XML text becomes a libxml2 document in this system: the request
// XML and the answers the reader and the service exchange, the payloads the
// reader reads with XmlEX, and the XML parts of OFD packages.
//
// Every parse has the same hardened options: no network, no DTD loading, no
// external entities, no entity substitution (references stay references, so
// libxml2's entity-amplification guard is never lifted), errors collected
// rather than printed. What differs is only whether a DOCTYPE is read:
//
// - Messages (Doctype::Refused): the parse stops at "<!DOCTYPE", before any
//   declaration of its internal subset is read, so no entity can exist in
//   the document. Only then are text nodes allowed past libxml2's 10 MB
//   (XML_PARSE_HUGE): an answer carries page images of tens of megabytes,
//   and with no entity declared, lifting the size limit lifts no guard.
// - Package parts (Doctype::Read): producers may write a DOCTYPE, so it is
//   read (never loaded from outside); text nodes keep libxml2's limits.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace xmlparse {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

enum class Doctype { Refused, Read };

struct Options {
    Doctype doctype = Doctype::Refused;
    // libxml2's XML_PARSE_NOBLANKS: whitespace-only text between elements is
    // not kept where the parser can tell it is formatting.
    bool noBlanks = false;
    // Called before each element is built, with its local name, its number
    // of attributes and its parent (nullptr for the root): false stops the
    // parse there (Error::stopped), so that a caller can bound what a tree
    // may hold before it is built. Unset: every element is built.
    std::function<bool(std::string_view name, int attributes, const xmlNode* parent)> element = {};
    // The parser reads the text a piece at a time instead of copying it
    // whole into its own buffer first: a large part then costs its tree
    // alone besides the caller's text.
    bool inPieces = false;
};

// Why a text did not parse: the parser's message without its line break, and
// the line it names (0 when none).
struct Error {
    std::string message;
    int line = 0;
    bool stopped = false;  // Options::element refused an element
};

// The well-formed document, or nullptr with `error` set. A document refused
// for its DOCTYPE says so in `error`. Never throws; any thread.
DocPtr Parse(std::string_view text, const Options& options, Error* error = nullptr);

}  // namespace xmlparse
