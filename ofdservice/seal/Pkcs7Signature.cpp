#include "Pkcs7Signature.h"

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

}  // namespace

bool LooksLikePkcs7(std::string_view value) { return Decode(value) != nullptr; }

Pkcs7Result CheckPkcs7(std::string_view value, std::string_view signedFile) {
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
        char buf[128];
        int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
        if (n > 0 && n < static_cast<int>(sizeof buf)) r.signatureAlgOid.assign(buf, n);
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
