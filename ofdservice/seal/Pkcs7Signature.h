// A CMS/PKCS#7 signed-data signature value over an OFD signature file.
#pragma once

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ofd {

struct Pkcs7Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Pkcs7Result {
    std::string signerCert;  // DER of the first signer's certificate
    std::string signatureAlgOid;
    std::optional<std::time_t> signTime;  // the signingTime attribute
    bool verified = false;
    std::string problem;  // why not verified, in Chinese
};

// Whether `value` decodes as a CMS ContentInfo at all.
bool LooksLikePkcs7(std::string_view value);

// Checks `value` as a signature over `signedFile` (detached, or attached with
// the file's bytes or a digest of them as content). Throws Pkcs7Error when
// `value` is not a signed-data value or names no signer certificate.
Pkcs7Result CheckPkcs7(std::string_view value, std::string_view signedFile);

}  // namespace ofd
