// The seal record of a document as the OFD service describes it. Every text is
// stored exactly as the service sent it (dates are not converted); a value whose
// element was absent is "".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The seal maker's or the signer's certificate.
struct CREATORCERT {
    std::string version;
    std::string serialNumber;
    std::string sigAlgOID;
    std::string sigAlgName;
    std::string signature;
    std::string issuer;
    std::string subject;
    std::string validStartDate;
    std::string validEndDate;
    std::string publicKey;
    // Base64 of the DER of the top of this certificate's chain as far as the
    // service could follow it (the certificate a person would trust for it);
    // "" in answers that do not carry it.
    std::string rootCertificate;

    bool operator==(const CREATORCERT&) const = default;
};

// One owner certificate; the same fields as CREATORCERT.
struct __OWNERCERT {
    std::string version;
    std::string serialNumber;
    std::string sigAlgOID;
    std::string sigAlgName;
    std::string signature;
    std::string issuer;
    std::string subject;
    std::string validStartDate;
    std::string validEndDate;
    std::string publicKey;

    bool operator==(const __OWNERCERT&) const = default;
};

// Where one of a seal's stamps shows: the page (from 1) and the box it
// covers there, in the page's millimetres.
struct SealStampPlace {
    std::int32_t page = 0;
    double x = 0, y = 0, w = 0, h = 0;

    bool operator==(const SealStampPlace&) const = default;
};

// How a tab's last seal lookup ended (__TabData::sealLookup).
enum class SealLookup : std::int32_t {
    kNotYet,       // not asked yet
    kSealed,       // the seal XML was read
    kNoSeal,       // the document carries no signature at all
    kSealPicture,  // no signature, but a page shows a picture like a seal's stamp
    kUnreachable,  // the OFD service could not be reached
    kFailed,       // the service refused, or its answer could not be read
};

struct __SEAL_INFO {
    std::string companyId;  // "" until the record has been filled
    std::string createTime;
    std::string validStartTime;
    std::string validEndTime;
    CREATORCERT creatorCertificate;
    CREATORCERT signerCertificate;
    std::string signTime;
    std::map<std::int32_t, __OWNERCERT> ownerCertificateList;  // keys 1, 2, 3 ... in document order
    std::string signOid;
    std::string docVerified;  // the service's verdict: exactly "true" means verified
    std::string sealVersion;
    std::string sealId;
    std::string sealType;
    std::string sealName;
    // Why docVerified is not "true", as the service puts it; "" when it did not
    // say (older answers, other services).
    std::string verifyMessage;
    // The signature's other facts; "" in answers that do not carry them.
    std::string signerTrusted;  // "true", "false", or "unknown" (no trust anchor)
    std::string trustMessage;   // the anchor reached, or why not
    std::string certValid;      // valid when signed: "true", "false", "unknown"
    std::string certMessage;
    std::string certExpiredNow;  // "true" when the certificate has expired by now
    // Where the seal's stamps show; empty in answers that do not say.
    std::vector<SealStampPlace> stamps;

    bool operator==(const __SEAL_INFO&) const = default;
};
