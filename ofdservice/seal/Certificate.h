// The ten certificate fields the seal answer carries, read from an X.509
// certificate with OpenSSL.
#pragma once

#include "OpenSslPtr.h"

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ofd {

struct CertificateFields {
    std::string version;       // "3" for an X.509 v3 certificate
    std::string serialNumber;  // upper-case hexadecimal
    std::string sigAlgOID;     // the issuer's signature algorithm, dotted
    std::string sigAlgName;    // OpenSSL's long name for it ("SM2-with-SM3")
    std::string signature;     // the issuer's signature, upper-case hexadecimal
    std::string issuer;        // "CN=..., O=..., C=CN", UTF-8
    std::string subject;
    std::string validStartDate;  // see FormatTime
    std::string validEndDate;
    std::string publicKey;  // subject public key bits, upper-case hexadecimal

    bool operator==(const CertificateFields&) const = default;
};

struct CertificateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decodes one DER certificate. Throws CertificateError when `der` is not
// exactly one certificate.
ssl::X509Ptr DecodeCertificate(std::string_view der);

CertificateFields ReadCertificateFields(const X509& cert);

// A distinguished name as the seal answer shows it: "CN=..., O=..., C=CN",
// most specific entry first, UTF-8.
std::string NameText(const X509_NAME* name);

// One entry of a certificate's subject, by OpenSSL NID (NID_commonName,
// NID_organizationName); empty when absent.
std::string SubjectEntry(const X509& cert, int nid);

// "2020-10-10 15:11:20": the instant in China Standard Time (UTC+8), the
// clock of the documents this service reads and of the people reading them.
std::string FormatTime(std::time_t utc);

}  // namespace ofd
