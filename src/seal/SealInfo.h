// The seal record of a document as the OFD service describes it. Every text is
// stored exactly as the service sent it (dates are not converted); a value whose
// element was absent is "".
#pragma once

#include <cstdint>
#include <map>
#include <string>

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

// How a tab's last seal lookup ended (__TabData::sealLookup).
enum class SealLookup : std::int32_t {
    kNotYet,       // not asked yet
    kSealed,       // the seal XML was read
    kNoSeal,       // the document carries no signature at all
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
    std::string signerTrusted;   // "true", "false", or "unknown" (no trust anchor)
    std::string trustMessage;    // the anchor reached, or why not
    std::string certValid;       // valid when signed: "true", "false", "unknown"
    std::string certMessage;
    std::string certExpiredNow;  // "true" when the certificate has expired by now

    bool operator==(const __SEAL_INFO&) const = default;
};
