// A certificate authority of the tests' own, made with OpenSSL at run time:
// SM2 and RSA roots, an SM2 intermediate, leaves that sign (one current, one
// expired, one that expired after it signed), a forger's leaf in the genuine
// signer's name, and a root that is not the signers' own. Made once per test
// process (key generation is slow).
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace catest {

struct Issued {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;

    std::string Der() const {
        unsigned char* der = nullptr;
        const int n = i2d_X509(cert.get(), &der);
        std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n > 0 ? n : 0));
        OPENSSL_free(der);
        return out;
    }
    std::string Pem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert.get());
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return out;
    }
};

enum class KeyKind { kSm2, kRsa, kEcdsa };

inline std::shared_ptr<EVP_PKEY> NewKey(KeyKind kind) {
    EVP_PKEY* key = kind == KeyKind::kSm2 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")
                    : kind == KeyKind::kRsa
                        ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                        : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) throw std::runtime_error("test key generation failed");
    return {key, EVP_PKEY_free};
}

struct Spec {
    std::string cn;
    std::string org;
    bool ca = false;
    std::time_t notBefore = 1577836800;  // 2020-01-01 00:00:00 UTC
    std::time_t notAfter = 2524608000;   // 2050-01-01 00:00:00 UTC
    long serial = 1;
};

inline void AddName(X509_NAME* name, const Spec& s) {
    auto add = [&](const char* field, const std::string& v) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(v.c_str()), -1, -1, 0);
    };
    add("C", "CN");
    if (!s.org.empty()) add("O", s.org);
    add("CN", s.cn);
}

// A certificate for `key` named by `spec`, issued under `issuerName` and
// signed with `issuerKey` (SM3 for SM2 keys, SHA-256 otherwise).
inline Issued Make(std::shared_ptr<EVP_PKEY> key, const Spec& spec, X509_NAME* issuerName,
                   EVP_PKEY* issuerKey) {
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    X509* c = cert.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), spec.serial);
    AddName(X509_get_subject_name(c), spec);
    X509_set_issuer_name(c, issuerName ? issuerName : X509_get_subject_name(c));
    ASN1_TIME_set(X509_getm_notBefore(c), spec.notBefore);
    ASN1_TIME_set(X509_getm_notAfter(c), spec.notAfter);
    X509_set_pubkey(c, key.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, nullptr, c, nullptr, nullptr, 0);
    for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
             {NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
             {NID_key_usage, spec.ca ? "critical,keyCertSign,cRLSign"
                                     : "critical,digitalSignature,nonRepudiation"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(c, ext, -1);
        X509_EXTENSION_free(ext);
    }
    EVP_PKEY* signing = issuerKey ? issuerKey : key.get();
    const EVP_MD* md = EVP_PKEY_is_a(signing, "SM2") ? EVP_sm3() : EVP_sha256();
    if (X509_sign(c, signing, md) <= 0) throw std::runtime_error("test certificate signing failed");
    return {key, cert};
}

inline Issued Root(KeyKind kind, Spec spec) {
    spec.ca = true;
    return Make(NewKey(kind), spec, nullptr, nullptr);
}

inline Issued Issue(const Issued& issuer, KeyKind kind, const Spec& spec) {
    return Make(NewKey(kind), spec, X509_get_subject_name(issuer.cert.get()), issuer.key.get());
}

struct TestCa {
    Issued sm2Root = Root(KeyKind::kSm2, {"Test SM2 Root", "测试根证书机构"});
    Issued sm2Ca = Issue(sm2Root, KeyKind::kSm2,
                         {"Test SM2 CA", "测试根证书机构", true, 1577836800, 2524608000, 2});
    Issued signer = Issue(sm2Ca, KeyKind::kSm2,
                          {"测试签章人", "测试开票单位", false, 1577836800, 2524608000, 3});
    Issued maker = Issue(sm2Ca, KeyKind::kSm2,
                         {"测试制章系统", "测试根证书机构", false, 1577836800, 2524608000, 4});
    // Valid from 2020 to the end of 2021: a seal made in 2021 was signed in
    // time; one dated 2023 was not.
    Issued expired = Issue(sm2Ca, KeyKind::kSm2,
                           {"测试签章人", "测试开票单位", false, 1577836800, 1640995200, 5});
    // The genuine signer's and CA's names, the forger's own key.
    Issued forged = [this] {
        auto forgerKey = NewKey(KeyKind::kSm2);
        return Make(NewKey(KeyKind::kSm2),
                    {"测试签章人", "测试开票单位", false, 1577836800, 2524608000, 3},
                    X509_get_subject_name(sm2Ca.cert.get()), forgerKey.get());
    }();
    Issued rsaRoot = Root(KeyKind::kRsa, {"Test RSA Root", "测试根证书机构"});
    Issued rsaSigner =
        Issue(rsaRoot, KeyKind::kRsa, {"李四", "测试开票单位", false, 1577836800, 2524608000, 7});
    // Another authority that calls itself by the genuine root's name.
    Issued wrongRoot = Root(KeyKind::kSm2, {"Test SM2 Root", "测试根证书机构"});
};

inline const TestCa& Ca() {
    static const TestCa ca;
    return ca;
}

// Writes `files` (name -> contents) into a fresh `folder`.
inline void WriteFolder(const std::filesystem::path& folder,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) std::ofstream(folder / name, std::ios::binary) << bytes;
}

}  // namespace catest
