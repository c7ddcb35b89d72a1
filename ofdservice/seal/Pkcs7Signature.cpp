#include "Pkcs7Signature.h"

#include "Certificate.h"
#include "Der.h"
#include "OpenSslPtr.h"
#include "SealCrypto.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>

namespace ofd {
namespace {

ssl::CmsPtr Decode(std::string_view value) {
    if (value.empty() || value.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value.data());
    ssl::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(value.size())));
    ERR_clear_error();
    return cms;
}

std::string Der(X509* cert) {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), n) : std::string{};
    OPENSSL_free(der);
    return out;
}

std::optional<std::time_t> SigningTime(CMS_SignerInfo* si) {
    int idx = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (idx < 0) return std::nullopt;
    ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, idx), 0);
    if (!t || (t->type != V_ASN1_UTCTIME && t->type != V_ASN1_GENERALIZEDTIME)) return std::nullopt;
    std::tm tm{};
    if (ASN1_TIME_to_tm(reinterpret_cast<const ASN1_TIME*>(t->value.asn1_string), &tm) != 1)
        return std::nullopt;
    return timegm(&tm);
}

bool ContentNamesFile(std::string_view content, std::string_view file) {
    if (content == file) return true;
    for (const EVP_MD* md : {EVP_sm3(), EVP_sha256(), EVP_sha1()})
        if (content == crypto::Digest(md, file)) return true;
    return false;
}

constexpr std::string_view kSignedDataOid = "1.2.840.113549.1.7.2";
constexpr std::string_view kGmSignedDataOid = "1.2.156.10197.6.1.4.2.2";  // GM/T 0010
constexpr std::string_view kMessageDigestOid = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningTimeOid = "1.2.840.113549.1.9.5";

// SignedData read with the DER walker: OpenSSL's CMS neither knows GM/T 0010's
// object identifiers nor verifies SM2 signer infos.
struct SignedDataParts {
    std::string content;          // encapsulated content, empty when detached
    std::vector<std::string> certs;
    std::string issuer, serial;   // first signer's issuerAndSerialNumber parts, DER
    std::string signedAttrs;      // DER with the SET tag, empty when absent
    std::string messageDigest;
    std::optional<std::time_t> signingTime;
    std::string signatureAlgOid;
    std::string signature;
};

std::optional<SignedDataParts> ReadSignedData(std::string_view value) {
    try {
        auto top = der::Parse(value).Children();
        if (top.size() < 2) return std::nullopt;
        std::string type = der::Oid(top[0], "内容类型");
        if (type != kSignedDataOid && type != kGmSignedDataOid) return std::nullopt;
        auto explicitKids = top[1].Children();
        if (top[1].cls != V_ASN1_CONTEXT_SPECIFIC || explicitKids.size() != 1) return std::nullopt;
        auto sd = explicitKids[0].Children();
        SignedDataParts p;
        std::size_t i = 2;  // version, digestAlgorithms
        auto encap = der::Expect(sd.at(i++), der::kSequence, "签名内容").Children();
        if (encap.size() > 1) {
            auto inner = encap[1].Children();
            if (!inner.empty()) p.content = der::OctetString(inner[0], "签名内容");
        }
        for (; i + 1 < sd.size() && sd[i].cls == V_ASN1_CONTEXT_SPECIFIC; ++i)
            if (sd[i].tag == 0)
                for (const der::Node& c : sd[i].Children()) p.certs.emplace_back(c.whole);
        auto infos = der::Expect(sd.at(i), der::kSet, "签名者信息").Children();
        auto si = der::Expect(infos.at(0), der::kSequence, "签名者信息").Children();
        auto ias = der::Expect(si.at(1), der::kSequence, "签名者标识").Children();
        p.issuer = std::string(ias.at(0).whole);
        p.serial = std::string(ias.at(1).whole);
        std::size_t j = 3;  // version, sid, digestAlgorithm
        if (si.at(j).cls == V_ASN1_CONTEXT_SPECIFIC && si[j].tag == 0) {
            p.signedAttrs = der::Sequence(si[j].content);
            p.signedAttrs[0] = static_cast<char>(V_ASN1_SET | V_ASN1_CONSTRUCTED);
            for (const der::Node& attr : si[j].Children()) {
                auto kv = attr.Children();
                if (kv.size() != 2) continue;
                auto values = kv[1].Children();
                if (values.empty()) continue;
                std::string oid = der::Oid(kv[0], "签名属性");
                if (oid == kMessageDigestOid) p.messageDigest = der::OctetString(values[0], "摘要属性");
                if (oid == kSigningTimeOid) p.signingTime = der::Time(values[0], "签名时间");
            }
            ++j;
        }
        p.signatureAlgOid = der::Oid(der::Expect(si.at(j), der::kSequence, "签名算法").Children().at(0),
                                     "签名算法");
        p.signature = der::OctetString(si.at(j + 1), "签名值");
        return p;
    } catch (const der::DerError&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::string NameDer(const X509_NAME* name) {
    unsigned char* der = nullptr;
    int n = i2d_X509_NAME(name, &der);
    std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), n) : std::string{};
    OPENSSL_free(der);
    return out;
}

bool IsSignerCert(X509* cert, const SignedDataParts& p) {
    unsigned char* serial = nullptr;
    int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert), &serial);
    bool same = n > 0 && std::string_view(reinterpret_cast<char*>(serial), n) == p.serial;
    OPENSSL_free(serial);
    return same && NameDer(X509_get_issuer_name(cert)) == p.issuer;
}

// The SM2 path: messageDigest over the content, the signature over the signed
// attributes (or over the content when there are none).
Pkcs7Result CheckSm2SignedData(const SignedDataParts& p, X509* signer, std::string_view signedFile) {
    Pkcs7Result r;
    r.signerCert = Der(signer);
    r.signatureAlgOid = p.signatureAlgOid;
    r.signTime = p.signingTime;
    std::string_view content = p.content.empty() ? signedFile : std::string_view(p.content);
    if (!p.content.empty() && !ContentNamesFile(p.content, signedFile)) {
        r.problem = "签名所签内容与签名描述文件不符";
        return r;
    }
    // A bare SM2 algorithm identifier in signer infos means SM2 with SM3.
    std::string alg(crypto::kSm2WithSm3Oid);
    EVP_PKEY* key = X509_get0_pubkey(signer);
    bool ok;
    if (p.signedAttrs.empty()) {
        ok = crypto::VerifySignature(key, alg, content, p.signature);
    } else {
        ok = p.messageDigest == crypto::Digest(EVP_sm3(), content) &&
             crypto::VerifySignature(key, alg, p.signedAttrs, p.signature);
    }
    r.verified = ok;
    if (!ok) r.problem = "签名无效";
    return r;
}

}  // namespace

bool LooksLikePkcs7(std::string_view value) {
    return Decode(value) != nullptr || ReadSignedData(value).has_value();
}

Pkcs7Result CheckPkcs7(std::string_view value, std::string_view signedFile) {
    if (auto parts = ReadSignedData(value)) {
        for (const std::string& der : parts->certs) {
            ssl::X509Ptr cert;
            try {
                cert = DecodeCertificate(der);
            } catch (const CertificateError&) {
                continue;
            }
            EVP_PKEY* key = X509_get0_pubkey(cert.get());
            if (key && IsSignerCert(cert.get(), *parts) &&
                (EVP_PKEY_is_a(key, "SM2") || crypto::Sm3WithKey(key, "").has_value()))
                return CheckSm2SignedData(*parts, cert.get(), signedFile);
        }
    }
    ssl::CmsPtr cms = Decode(value);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        throw Pkcs7Error("签名值不是PKCS#7签名数据");
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1) throw Pkcs7Error("PKCS#7签名数据没有签名者");
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);

    Pkcs7Result r;
    STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
    for (int i = 0; certs && i < sk_X509_num(certs); ++i) {
        if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs, i)) == 0) {
            r.signerCert = Der(sk_X509_value(certs, i));
            break;
        }
    }
    sk_X509_pop_free(certs, X509_free);
    if (r.signerCert.empty()) throw Pkcs7Error("PKCS#7签名数据中没有签名者证书");

    X509_ALGOR* sigAlg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &sigAlg);
    if (sigAlg) {
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, sigAlg);
        r.signatureAlgOid = der::ObjectText(obj, true);
    }
    r.signTime = SigningTime(si);

    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    bool attached = content && *content;
    ssl::BioPtr detached;
    if (!attached) {
        if (signedFile.size() > static_cast<std::size_t>(INT_MAX)) throw Pkcs7Error("签名描述文件过大");
        detached.reset(BIO_new_mem_buf(signedFile.data(), static_cast<int>(signedFile.size())));
    }
    ssl::BioPtr out(BIO_new(BIO_s_mem()));
    int ok = CMS_verify(cms.get(), nullptr, nullptr, detached.get(), out.get(),
                        CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    ERR_clear_error();
    if (ok != 1) {
        r.problem = "签名无效";
        return r;
    }
    if (attached) {
        char* data = nullptr;
        long n = BIO_get_mem_data(out.get(), &data);
        if (!ContentNamesFile(std::string_view(data, n > 0 ? static_cast<std::size_t>(n) : 0),
                              signedFile)) {
            r.problem = "签名所签内容与签名描述文件不符";
            return r;
        }
    }
    r.verified = true;
    return r;
}

}  // namespace ofd
