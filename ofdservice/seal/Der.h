// Reading DER-encoded ASN.1 from untrusted signature files.
//
// Element boundaries come from OpenSSL's ASN1_get_object and values from its
// d2i_* decoders; this layer only walks the tree and checks tags. Every view
// handed out points into the caller's buffer, which must outlive it. Malformed
// input raises DerError, never reads outside the buffer.
#pragma once

#include <openssl/asn1.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ofd::der {

// The message says in Chinese what was malformed, for the service's log.
struct DerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Universal tags used by the signature formats.
enum Tag : int {
    kBoolean = 1,
    kInteger = 2,
    kBitString = 3,
    kOctetString = 4,
    kOid = 6,
    kUtf8String = 12,
    kSequence = 16,
    kSet = 17,
    kPrintableString = 19,
    kIa5String = 22,
    kUtcTime = 23,
    kGeneralizedTime = 24,
};

struct Node {
    int tag = 0;
    int cls = 0;  // V_ASN1_UNIVERSAL, V_ASN1_CONTEXT_SPECIFIC, ...
    bool constructed = false;
    std::string_view whole;    // header and content
    std::string_view content;  // content only

    bool IsUniversal(int t) const { return cls == 0 && tag == t; }
    // The elements inside a constructed node. Throws DerError for a primitive
    // node or content that is not a run of complete elements.
    std::vector<Node> Children() const;
};

// Exactly one definite-length element filling `bytes`; trailing bytes are an error.
Node Parse(std::string_view bytes);
// The first element of `bytes`; `rest` receives what follows it.
Node ParseFirst(std::string_view bytes, std::string_view* rest);

// Checked accessors: each throws DerError naming `what` when the node has
// another type or does not decode.
Node Expect(const Node& n, int universalTag, const char* what);
std::int64_t Integer(const Node& n, const char* what);
std::string Oid(const Node& n, const char* what);     // dotted numeric form
std::string String(const Node& n, const char* what);  // IA5/UTF8/Printable/... content bytes
std::string OctetString(const Node& n, const char* what);
std::string BitString(const Node& n,
                      const char* what);            // the bits' bytes, unused-bits octet dropped
std::time_t Time(const Node& n, const char* what);  // UTCTime or GeneralizedTime, as UTC

// An object identifier as text: dotted numbers when `numeric`, else the name
// OpenSSL knows it by (dotted numbers for one it does not know). "" when
// `obj` is null or the text would not fit 127 characters. Never throws
// DerError.
std::string ObjectText(const ASN1_OBJECT* obj, bool numeric);

// A constructed SEQUENCE holding `parts` (each a complete DER element), encoded
// with OpenSSL's header writer.
std::string Sequence(std::string_view parts);

}  // namespace ofd::der
