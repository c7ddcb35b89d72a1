#include "Pkcs7Signature.h"

#include "SignTime.h"

#include "Certificate.h"
#include "Der.h"
#include "OpenSslPtr.h"
#include "SealCrypto.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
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
    return ParseAsn1Time(reinterpret_cast<const ASN1_TIME*>(t->value.asn1_string));
}

bool ContentNamesFile(std::string_view content, std::string_view file) {
    if (content == file) return true;
    for (const EVP_MD* md : {EVP_sm3(), EVP_sha256(), EVP_sha1()})
        if (content == crypto::Digest(md, file)) return true;
    return false;
}

[[noreturn]] void TooManyCertificates() {
    throw Pkcs7Error("签名中的证书超过" + std::to_string(kMaxPkcs7Certificates) + "个的限制");
}

constexpr std::string_view kSignedDataOid = "1.2.840.113549.1.7.2";
constexpr std::string_view kGmSignedDataOid = "1.2.156.10197.6.1.4.2.2";  // GM/T 0010
constexpr std::string_view kMessageDigestOid = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningTimeOid = "1.2.840.113549.1.9.5";

// SignedData read with the DER walker: OpenSSL's CMS neither knows GM/T 0010's
// object identifiers nor verifies SM2 signer infos.
struct SignedDataParts {
    std::string content;  // encapsulated content, empty when detached
    std::vector<std::string> certs;
    std::string issuer, serial;  // first signer's issuerAndSerialNumber parts, DER
    std::string signedAttrs;     // DER with the SET tag, empty when absent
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
                for (const der::Node& c : sd[i].Children()) {
                    if (p.certs.size() == kMaxPkcs7Certificates) TooManyCertificates();
                    p.certs.emplace_back(c.whole);
                }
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
                if (oid == kMessageDigestOid)
                    p.messageDigest = der::OctetString(values[0], "摘要属性");
                if (oid == kSigningTimeOid) p.signingTime = der::Time(values[0], "签名时间");
            }
            ++j;
        }
        p.signatureAlgOid = der::Oid(
            der::Expect(si.at(j), der::kSequence, "签名算法").Children().at(0), "签名算法");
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
Pkcs7Result CheckSm2SignedData(const SignedDataParts& p, X509* signer,
                               std::string_view signedFile) {
    Pkcs7Result r;
    r.signerCert = Der(signer);
    r.certificates = p.certs;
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
    if (p.signedAttrs.empty()) {
        r.verified = crypto::VerifySignature(key, alg, content, p.signature);
    } else if (crypto::VerifySignature(key, alg, p.signedAttrs, p.signature)) {
        r.verified = p.messageDigest == crypto::Digest(EVP_sm3(), content);
        r.contentChanged = !r.verified;
    }
    if (!r.verified) r.problem = r.contentChanged ? "签名后内容被修改" : "签名无效";
    return r;
}

BIO* MemoryBio(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw Pkcs7Error("签名所签内容过大");
    return BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
}

std::string_view BioText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return {data, n > 0 ? static_cast<std::size_t>(n) : 0};
}

CMS_SignerInfo* FirstSigner(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    return infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
}

// The first signer's certificate, algorithm and signing time, and every
// certificate the value carries. Throws Pkcs7Error for what is no signed data
// or names no signer certificate.
Pkcs7Result ReadSigner(CMS_ContentInfo* cms) {
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed)
        throw Pkcs7Error("签名值不是PKCS#7签名数据");
    CMS_SignerInfo* si = FirstSigner(cms);
    if (!si) throw Pkcs7Error("PKCS#7签名数据没有签名者");
    Pkcs7Result r;
    STACK_OF(X509)* certs = CMS_get1_certs(cms);
    if (certs && sk_X509_num(certs) > static_cast<int>(kMaxPkcs7Certificates)) {
        sk_X509_pop_free(certs, X509_free);
        TooManyCertificates();
    }
    for (int i = 0; certs && i < sk_X509_num(certs); ++i) {
        r.certificates.push_back(Der(sk_X509_value(certs, i)));
        if (r.signerCert.empty() && CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs, i)) == 0)
            r.signerCert = r.certificates.back();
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
    return r;
}

}  // namespace

bool LooksLikePkcs7(std::string_view value) {
    // The walker first: it counts the certificates before OpenSSL decodes them.
    return ReadSignedData(value).has_value() || Decode(value) != nullptr;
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
    Pkcs7Result r = ReadSigner(cms.get());
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    const bool attached = content && *content;
    const auto verify = [&](unsigned flags, BIO* out) {
        ssl::BioPtr detached;
        if (!attached) detached.reset(MemoryBio(signedFile));
        const int ok = CMS_verify(cms.get(), nullptr, nullptr, detached.get(), out,
                                  flags | CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
        ERR_clear_error();
        return ok == 1;
    };
    ssl::BioPtr out(BIO_new(BIO_s_mem()));
    if (!verify(0, out.get())) {
        // Signed attributes whose signature holds name the content by its
        // digest: the content is what changed.
        const bool attributesHold = CMS_signed_get_attr_count(FirstSigner(cms.get())) > 0 &&
                                    verify(CMS_NO_CONTENT_VERIFY, nullptr);
        r.contentChanged = attributesHold;
        r.problem = attributesHold ? "签名后内容被修改" : "签名无效";
        return r;
    }
    if (attached && !ContentNamesFile(BioText(out.get()), signedFile)) {
        r.problem = "签名所签内容与签名描述文件不符";
        return r;
    }
    r.verified = true;
    return r;
}

Pkcs7Result CheckTimestampToken(std::string_view value, std::string_view signedBytes) {
    ssl::CmsPtr cms = Decode(value);
    Pkcs7Result r = ReadSigner(cms.get());
    if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo)
        throw Pkcs7Error("时间戳签名中没有时间戳信息");
    ssl::BioPtr out(BIO_new(BIO_s_mem()));
    const int ok = CMS_verify(cms.get(), nullptr, nullptr, nullptr, out.get(),
                              CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    ERR_clear_error();
    if (ok != 1) {
        r.problem = "时间戳签名无效";
        return r;
    }
    const std::string tstInfo(BioText(out.get()));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(tstInfo.data());
    std::unique_ptr<TS_TST_INFO, ssl::Deleter<TS_TST_INFO_free>> tst(
        d2i_TS_TST_INFO(nullptr, &p, static_cast<long>(tstInfo.size())));
    ERR_clear_error();
    if (!tst) throw Pkcs7Error("时间戳信息无法解码");
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
    const EVP_MD* md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
    const ASN1_OCTET_STRING* hashed = TS_MSG_IMPRINT_get_msg(imprint);
    r.signTime = ParseAsn1Time(TS_TST_INFO_get_time(tst.get()));
    if (!md || crypto::Digest(md, signedBytes) !=
                   std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(hashed)),
                                    static_cast<std::size_t>(ASN1_STRING_length(hashed)))) {
        r.contentChanged = md != nullptr;
        r.problem = md ? "时间戳之后内容被修改" : "时间戳的摘要算法无法识别";
        return r;
    }
    r.verified = true;
    return r;
}

}  // namespace ofd
