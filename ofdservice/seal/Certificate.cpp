#include "Certificate.h"

#include "SignTime.h"

#include "Der.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>
#include <cstdio>
#include "support/Hex.h"

namespace ofd {

std::string NameText(const X509_NAME* name) {
    // Most specific entry first ("CN=..., O=..."), UTF-8 kept as is, RFC 2253
    // escaping of the separators only.
    constexpr unsigned long kFlags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                                     ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL |
                                     ASN1_STRFLGS_UTF8_CONVERT | XN_FLAG_DUMP_UNKNOWN_FIELDS;
    ssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return {};
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string{};
}

namespace {

std::string TimeText(const ASN1_TIME* t) {
    const std::optional<std::time_t> time = ParseAsn1Time(t);
    return time ? FormatTime(*time) : std::string{};
}

std::string StringBytes(const ASN1_STRING* s) {
    if (!s) return {};
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

}  // namespace

std::string FormatTime(std::time_t utc) {
    std::time_t local = utc + 8 * 3600;
    std::tm tm{};
    if (!gmtime_r(&local, &tm)) return {};
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

ssl::X509Ptr DecodeCertificate(std::string_view der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX))
        throw CertificateError("证书数据为空");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ssl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) throw CertificateError("证书无法解析");
    if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        throw CertificateError("证书数据末尾有多余内容");
    return cert;
}

CertificateFields ReadCertificateFields(const X509& cert) {
    CertificateFields f;
    f.version = std::to_string(X509_get_version(&cert) + 1);
    if (const ASN1_INTEGER* serial = X509_get0_serialNumber(&cert)) {
        ssl::BignumPtr bn(ASN1_INTEGER_to_BN(serial, nullptr));
        if (bn) {
            char* hex = BN_bn2hex(bn.get());
            if (hex) f.serialNumber = hex;
            OPENSSL_free(hex);
        }
    }
    const ASN1_BIT_STRING* sig = nullptr;
    const X509_ALGOR* alg = nullptr;
    X509_get0_signature(&sig, &alg, &cert);
    if (alg) {
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
        f.sigAlgOID = der::ObjectText(obj, true);
        f.sigAlgName = der::ObjectText(obj, false);
    }
    f.signature = HexEncode(StringBytes(sig));
    f.issuer = NameText(X509_get_issuer_name(&cert));
    f.subject = NameText(X509_get_subject_name(&cert));
    f.validStartDate = TimeText(X509_get0_notBefore(&cert));
    f.validEndDate = TimeText(X509_get0_notAfter(&cert));
    if (const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(&cert))
        f.publicKey = HexEncode(StringBytes(key));
    return f;
}

std::string SubjectEntry(const X509& cert, int nid) {
    const X509_NAME* name = X509_get_subject_name(&cert);
    int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0) return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, data);
    if (n < 0) return {};
    std::string out(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    return out;
}

}  // namespace ofd
