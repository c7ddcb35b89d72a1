// The signatures of a PDF file, checked from its bytes: qpdf finds the signed
// signature fields and their dictionaries, OpenSSL checks each signature value
// over exactly the bytes its /ByteRange names. Poppler, which draws the pages,
// takes no part: its own signature check runs on a thread pool of its own.
#pragma once

#include <string_view>

#include "SealReader.h"

namespace ofd::pdf {

// One SignatureVerdict per signed field, a dictionary named by several fields
// once. A signature is verified when its value is a CMS signature (RSA, ECDSA,
// SM2 with SM3; or an RFC 3161 document time-stamp) that verifies over its
// range, and that range is where the dictionary's /Contents lies. A value that
// is damaged or in a format that cannot be checked (an SES seal value, the
// old adbe.x509.rsa_sha1) is a failed signature with its reason. The document as a whole is
// unchanged only when a verified signature's range reaches the end of the file. No signed field: no
// entry, unless the file carries signature ranges no field leads to, which is a damaged signature.
SealReport CheckPdfSignatures(std::string_view file, const TrustAnchors& anchors = *DefaultTrust());

}  // namespace ofd::pdf
