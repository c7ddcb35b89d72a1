#include "SealCrypto.h"

#include "OpenSslPtr.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace ofd::crypto {
namespace {

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '-' || c == '_'; }),
              out.end());
    return out;
}

// The SM2 recommended curve's coefficients and base point (GM/T 0003.5), the
// fixed part of Z.
constexpr unsigned char kSm2CurveParams[128] = {
    // a
    0xFF,
    0xFF,
    0xFF,
    0xFE,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0x00,
    0x00,
    0x00,
    0x00,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFC,
    // b
    0x28,
    0xE9,
    0xFA,
    0x9E,
    0x9D,
    0x9F,
    0x5E,
    0x34,
    0x4D,
    0x5A,
    0x9E,
    0x4B,
    0xCF,
    0x65,
    0x09,
    0xA7,
    0xF3,
    0x97,
    0x89,
    0xF5,
    0x15,
    0xAB,
    0x8F,
    0x92,
    0xDD,
    0xBC,
    0xBD,
    0x41,
    0x4D,
    0x94,
    0x0E,
    0x93,
    // xG
    0x32,
    0xC4,
    0xAE,
    0x2C,
    0x1F,
    0x19,
    0x81,
    0x19,
    0x5F,
    0x99,
    0x04,
    0x46,
    0x6A,
    0x39,
    0xC9,
    0x94,
    0x8F,
    0xE3,
    0x0B,
    0xBF,
    0xF2,
    0x66,
    0x0B,
    0xE1,
    0x71,
    0x5A,
    0x45,
    0x89,
    0x33,
    0x4C,
    0x74,
    0xC7,
    // yG
    0xBC,
    0x37,
    0x36,
    0xA2,
    0xF4,
    0xF6,
    0x77,
    0x9C,
    0x59,
    0xBD,
    0xCE,
    0xE3,
    0x6B,
    0x69,
    0x21,
    0x53,
    0xD0,
    0xA9,
    0x87,
    0x7C,
    0xC6,
    0x2A,
    0x47,
    0x40,
    0x02,
    0xDF,
    0x32,
    0xE5,
    0x21,
    0x39,
    0xF0,
    0xA0,
};

bool IsSm2Curve(EVP_PKEY* key) {
    if (EVP_PKEY_is_a(key, "SM2")) return true;
    if (!EVP_PKEY_is_a(key, "EC")) return false;
    char curve[64] = {};
    size_t len = 0;
    if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, curve, sizeof curve, &len))
        return false;
    return std::string_view(curve, len) == "SM2";
}

// An SM2-curve key as OpenSSL's SM2 type, so that its verification runs the
// SM2 algorithm rather than ECDSA. Certificates say id-ecPublicKey for both.
ssl::PkeyPtr AsSm2(EVP_PKEY* key) {
    if (!IsSm2Curve(key)) return nullptr;
    if (EVP_PKEY_is_a(key, "SM2")) {
        EVP_PKEY_up_ref(key);
        return ssl::PkeyPtr(key);
    }
    unsigned char point[133];
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len))
        return nullptr;
    char group[] = "SM2";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, len),
        OSSL_PARAM_construct_end(),
    };
    ssl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* out = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &out, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    return ssl::PkeyPtr(out);
}

// DER ECDSA-Sig-Value for a signature given either as DER or as raw r||s.
std::string SignatureDer(std::string_view sig) {
    const unsigned char* p = Bytes(sig);
    ssl::EcdsaSigPtr parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size())));
    if (parsed && p == Bytes(sig) + sig.size()) return std::string(sig);
    if (sig.size() != 64) return std::string(sig);
    ssl::EcdsaSigPtr raw(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(Bytes(sig), 32, nullptr);
    BIGNUM* s = BN_bin2bn(Bytes(sig) + 32, 32, nullptr);
    if (!raw || !r || !s || ECDSA_SIG_set0(raw.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::string(sig);
    }
    unsigned char* der = nullptr;
    int n = i2d_ECDSA_SIG(raw.get(), &der);
    std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), n) : std::string(sig);
    OPENSSL_free(der);
    return out;
}

}  // namespace

std::optional<DigestKind> DigestFromCheckMethod(std::string_view method) {
    std::string m = Upper(method);
    if (m.empty() || m == "SM3" || m == "1.2.156.10197.1.401" || m == "1.2.156.10197.1.401.1")
        return DigestKind::kSm3;
    if (m == "1.2.156.10197.1.401.2") return DigestKind::kSm3WithSignerKey;
    if (m == "SHA1" || m == "1.3.14.3.2.26") return DigestKind::kSha1;
    if (m == "SHA256" || m == "2.16.840.1.101.3.4.2.1") return DigestKind::kSha256;
    if (m == "MD5" || m == "1.2.840.113549.2.5") return DigestKind::kMd5;
    return std::nullopt;
}

std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), len);
}

std::optional<std::string> Sm3WithKey(EVP_PKEY* key, std::string_view data) {
    if (!key || !IsSm2Curve(key)) return std::nullopt;
    unsigned char point[133];
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) ||
        len != 65 || point[0] != 0x04)
        return std::nullopt;
    std::string z;
    const unsigned bits = kSm2DefaultId.size() * 8;
    z += static_cast<char>(bits >> 8);
    z += static_cast<char>(bits & 0xFF);
    z += kSm2DefaultId;
    z.append(reinterpret_cast<const char*>(kSm2CurveParams), sizeof kSm2CurveParams);
    z.append(reinterpret_cast<const char*>(point) + 1, 64);
    std::string zDigest = Digest(EVP_sm3(), z);
    ssl::MdCtxPtr ctx(EVP_MD_CTX_new());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sm3(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), zDigest.data(), zDigest.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &outLen) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), outLen);
}

std::optional<std::string> DigestBy(DigestKind kind, EVP_PKEY* signerKey, std::string_view data) {
    switch (kind) {
        case DigestKind::kSm3:
            return Digest(EVP_sm3(), data);
        case DigestKind::kSm3WithSignerKey:
            return Sm3WithKey(signerKey, data);
        case DigestKind::kSha1:
            return Digest(EVP_sha1(), data);
        case DigestKind::kSha256:
            return Digest(EVP_sha256(), data);
        case DigestKind::kMd5:
            return Digest(EVP_md5(), data);
    }
    return std::nullopt;
}

bool VerifySignature(EVP_PKEY* key, std::string_view algOid, std::string_view data,
                     std::string_view signature) {
    if (!key || signature.empty() || signature.size() > INT_MAX) return false;
    ssl::Asn1ObjectPtr obj(OBJ_txt2obj(std::string(algOid).c_str(), 1));
    int sigNid = obj ? OBJ_obj2nid(obj.get()) : NID_undef;
    int mdNid = NID_undef, pkNid = NID_undef;
    if (sigNid == NID_undef || !OBJ_find_sigid_algs(sigNid, &mdNid, &pkNid)) {
        // A bare SM2 key OID ("sm2sign") stands for SM2 with SM3.
        if (sigNid != NID_sm2) return false;
        mdNid = NID_sm3;
        pkNid = NID_sm2;
    }
    const EVP_MD* md = EVP_get_digestbynid(mdNid);
    if (!md) return false;

    ssl::MdCtxPtr mctx(EVP_MD_CTX_new());
    if (!mctx) return false;
    ssl::PkeyPtr sm2;
    EVP_PKEY* useKey = key;
    std::string sig(signature);
    if (pkNid == NID_sm2) {
        sm2 = AsSm2(key);
        if (!sm2) return false;
        useKey = sm2.get();
        sig = SignatureDer(signature);
        ssl::PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, useKey, nullptr));
        if (!pctx ||
            EVP_PKEY_CTX_set1_id(pctx.get(), kSm2DefaultId.data(), kSm2DefaultId.size()) <= 0)
            return false;
        EVP_MD_CTX_set_pkey_ctx(mctx.get(), pctx.get());
        // The MD context now refers to pctx but does not own it; keep it alive
        // until the verification below is done.
        bool ok =
            EVP_DigestVerifyInit(mctx.get(), nullptr, md, nullptr, useKey) == 1 &&
            EVP_DigestVerify(mctx.get(), Bytes(sig), sig.size(), Bytes(data), data.size()) == 1;
        EVP_MD_CTX_set_pkey_ctx(mctx.get(), nullptr);
        return ok;
    }
    if (IsSm2Curve(key) || EVP_PKEY_is_a(key, "SM2")) return false;
    if (pkNid == NID_X9_62_id_ecPublicKey) sig = SignatureDer(signature);
    return EVP_DigestVerifyInit(mctx.get(), nullptr, md, nullptr, useKey) == 1 &&
           EVP_DigestVerify(mctx.get(), Bytes(sig), sig.size(), Bytes(data), data.size()) == 1;
}

bool VerifySm2Prehashed(EVP_PKEY* key, std::string_view e, std::string_view signature) {
    ssl::PkeyPtr sm2 = AsSm2(key);
    if (!sm2 || e.size() != 32) return false;
    std::string sig = SignatureDer(signature);
    ssl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, sm2.get(), nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_verify(ctx.get(), Bytes(sig), sig.size(), Bytes(e), e.size()) == 1;
}

}  // namespace ofd::crypto
