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

    bool operator==(const __SEAL_INFO&) const = default;
};
