// Digests and signature checks for OFD signatures, on OpenSSL's EVP layer.
#pragma once

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

namespace ofd::crypto {

// SM2's distinguishing identifier when the signer states none (GM/T 0009).
inline constexpr std::string_view kSm2DefaultId = "1234567812345678";
inline constexpr std::string_view kSm2WithSm3Oid = "1.2.156.10197.1.501";

enum class DigestKind {
    kSm3,
    kSm3WithSignerKey,  // SM3 over Z(signer's SM2 key) followed by the data
    kSha1,
    kSha256,
    kMd5,
};

// A References CheckMethod: a dotted OID or a name ("SM3", "SHA-256", ...);
// empty means SM3. nullopt for a method this service does not know.
std::optional<DigestKind> DigestFromCheckMethod(std::string_view method);

// Plain digests; `md` is EVP_sm3(), EVP_sha256(), ...
std::string Digest(const EVP_MD* md, std::string_view data);

// SM3(Z || data) with Z computed from `key` and the default identifier.
// Returns nullopt when `key` is not an SM2 (or SM2-curve EC) key.
std::optional<std::string> Sm3WithKey(EVP_PKEY* key, std::string_view data);

std::optional<std::string> DigestBy(DigestKind kind, EVP_PKEY* signerKey, std::string_view data);

// True when `signature` is `key`'s signature over `data` under the signature
// algorithm `algOid` (SM2 with SM3 and the default identifier, RSA or ECDSA
// with the digest the OID names). An SM2 signature may be DER or raw r||s.
// False for a wrong signature, a key that does not fit, or an unknown OID.
bool VerifySignature(EVP_PKEY* key, std::string_view algOid, std::string_view data,
                     std::string_view signature);

// True when `signature` is an SM2 signature of the 32-byte value `e` itself,
// with no digest or Z step in between.
bool VerifySm2Prehashed(EVP_PKEY* key, std::string_view e, std::string_view signature);

}  // namespace ofd::crypto
