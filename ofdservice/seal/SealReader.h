// Finds an OFD document's signatures, checks them, and answers with the seal
// XML that the reader's seal dialog shows.
//
// Checking never throws for a damaged or hostile package: every problem ends
// as a "not verified" verdict with a reason a person can act on. Certificates
// are read and their signatures checked, but no certificate chain is checked
// against a trust store and no revocation is looked up.
#pragma once

#include "Certificate.h"
#include "OfdPackage.h"
#include "SealStamp.h"

#include <functional>
#include <string>
#include <vector>

namespace ofd {

enum class SignatureFormat {
    kUnreadable,  // the signature files could not be read at all
    kSealV4,      // SES_Signature, GB/T 38540
    kSealV1,      // SES_Signature, GM/T 0031 (version 1)
    kPkcs7,       // CMS/PKCS#7 signed data: a digital signature without a seal
};

// One SEAL element of the answer. Times are FormatTime texts; fields a format
// does not carry stay empty.
struct SealInfo {
    std::string companyId;  // the seal header's vendor id; for a plain signature
                            // the signer's organisation, else its common name
    std::string sealVersion;
    std::string sealId;
    std::string sealType;
    std::string sealName;
    std::string createTime;
    std::string validStartTime;
    std::string validEndTime;
    std::string signTime;
    std::string signOid;    // the signer's signature algorithm, dotted
    CertificateFields creatorCertificate;
    CertificateFields signerCertificate;
    std::vector<CertificateFields> ownerCertificates;
};

struct SignatureVerdict {
    std::string signatureFile;  // package path of the Signature.xml
    SignatureFormat format = SignatureFormat::kUnreadable;
    // This signature's own checks: every reference digest, the signed hash of
    // the signature file, the signer's signature, and for a seal the maker's
    // signature, the signer's authorisation and the validity periods.
    bool verified = false;
    SealInfo seal;
    std::vector<std::string> reasons;  // empty exactly when verified
};

struct SealReport {
    std::vector<SignatureVerdict> signatures;  // in the signature lists' order
    // Problems of the document as a whole: files no signature protects, a
    // signature list that cannot be read.
    std::vector<std::string> documentReasons;

    bool HasSignature() const { return !signatures.empty(); }
    // True only when there is a signature, every signature verified and the
    // document holds no file outside what they protect.
    bool DocumentVerified() const;
};

SealReport CheckSeals(const Package& package);

// The seal XML, UTF-8 without declaration: one SEAL per signature, first
// first, each with the document's verdict as docVerified and, when that is
// "false", the first reason in verifyMessage (the seal's own, else the
// document's). Empty when the document has no signature, so that the reader
// reports it has no seal.
std::string BuildSealXml(const SealReport& report);

// Receives one reason at a time, in Chinese, naming the signature file.
using SealLog = std::function<void(const std::string&)>;

// CheckSeals, hands every reason to `log`, then BuildSealXml.
std::string BuildSealXml(const Package& package, const SealLog& log = {});

// The seal pictures to draw: one per StampAnnot of each signature whose value
// holds a seal with a picture. Damaged signatures contribute nothing.
std::vector<SealStamp> ReadSealStamps(const Package& package);

}  // namespace ofd
