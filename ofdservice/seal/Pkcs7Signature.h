// A CMS/PKCS#7 signed-data signature value over an OFD signature file.
#pragma once

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

struct Pkcs7Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Certificates a signature value may carry: a signer's chain takes a few;
// a value with more is refused before any is decoded for a chain.
constexpr std::size_t kMaxPkcs7Certificates = 16;

struct Pkcs7Result {
    std::string signerCert;                 // DER of the first signer's certificate
    std::vector<std::string> certificates;  // every certificate the value carries, DER
    std::string signatureAlgOid;
    std::optional<std::time_t> signTime;  // the signingTime attribute
    bool verified = false;
    // Not verified because the signed content differs from what was signed,
    // while the signature over its digest holds.
    bool contentChanged = false;
    std::string problem;  // why not verified, in Chinese
};

// Whether `value` decodes as a CMS ContentInfo at all. Throws Pkcs7Error for
// signed data with more than kMaxPkcs7Certificates certificates.
bool LooksLikePkcs7(std::string_view value);

// Checks `value` as a signature over `signedFile` (detached, or attached with
// the file's bytes or a digest of them as content). Throws Pkcs7Error when
// `value` is not a signed-data value, names no signer certificate or carries
// more than kMaxPkcs7Certificates.
Pkcs7Result CheckPkcs7(std::string_view value, std::string_view signedFile);

// Checks `value` as an RFC 3161 time-stamp token over `signedBytes`: the
// authority's signature over its TSTInfo, and the TSTInfo's message imprint
// against the bytes' digest. signTime is the time stamped. Throws Pkcs7Error
// as CheckPkcs7 does, and for a token without TSTInfo.
Pkcs7Result CheckTimestampToken(std::string_view value, std::string_view signedBytes);

}  // namespace ofd
