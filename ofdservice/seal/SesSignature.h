// Electronic seal signatures: the SES_Signature value of GB/T 38540 (version
// 4) and of the older GM/T 0031 layout (version 1), decoded into one record.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

struct SesSeal {
    std::string der;  // the whole SESeal element, as stored
    std::int64_t headerVersion = 0;
    std::string vendorId;  // header Vid
    std::string esId;
    std::int64_t type = 0;
    std::string name;
    std::vector<std::string> ownerCerts;  // DER certificates of the certificate list
    struct CertDigest {
        std::string algorithm;  // as written: "SM3", "sha256", an OID...
        std::string value;
    };
    std::vector<CertDigest> ownerCertDigests;  // certListType 2
    std::optional<std::time_t> createDate, validStart, validEnd;
    std::string pictureType;  // as written ("PNG", "ofd", ...)
    std::string pictureData;
    std::string makerCert;  // DER
    std::string makerAlgOid;
    std::string makerSignature;
    // What the maker may have signed, most standard form first: the DER of
    // SEQUENCE {esealInfo, cert, signAlgID}, then esealInfo alone (a form
    // some seal makers use).
    std::vector<std::string> makerSignedForms;
};

struct SesSignature {
    std::int64_t version = 0;  // 4, or 1 for the GM/T 0031 layout
    SesSeal seal;
    std::optional<std::time_t> signTime;
    std::string signTimeText;  // the time as written, when it is not a DER time
    // Times that are there but cannot be read (the seal's dates, the time of
    // signing), in Chinese: they leave a validity unchecked, nothing more.
    std::vector<std::string> timeProblems;
    std::string dataHash;
    std::string propertyInfo;  // the signed file's path, by convention
    std::string signerCert;    // DER
    std::string signatureAlgOid;
    std::string signature;
    std::string toSign;  // DER of TBS_Sign, what the signer signed
};

// Decodes `der`. Throws der::DerError (Chinese message) for anything that is
// not one of the two layouts.
SesSignature ParseSesSignature(std::string_view der);

// A seal's picture: its type as written ("PNG", "ofd", ...) and its bytes.
struct SealPicture {
    std::string type;
    std::string data;
};

// The first picture (a type name such as "png" or "ofd" followed by the
// picture's octets) anywhere in `der`: the picture of a seal whose signature
// cannot be read as a whole, damaged or cut short. Never throws.
std::optional<SealPicture> FindSealPicture(std::string_view der);

// Whether `der` starts like an SES_Signature (a SEQUENCE whose first element
// is a SEQUENCE starting with an INTEGER), without deciding that it is one.
bool LooksLikeSesSignature(std::string_view der);

}  // namespace ofd
