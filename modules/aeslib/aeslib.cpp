// aeslib.so: the system's cipher and digests behind a plain C interface.
//
// Every export takes NUL-terminated texts and returns a NUL-terminated text that
// the module owns: it stays valid until the same thread's next call of that
// export. No exception leaves the module; a failure returns "".
#include <openssl/evp.h>

#include <optional>
#include <string>

#include "ModuleExport.h"
#include "support/Hex.h"
#include "support/cipher/AesGcm.h"

namespace {

// A failure returns "".
template <typename F>
const char* Guarded(F&& produce) {
    return GuardedResult(produce, [](const std::string&) { return std::string(); });
}

std::string Text(const char* s) { return s ? s : ""; }

std::string HexDigest(const EVP_MD* md, const char* input) {
    std::string in = Text(input);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(in.data(), in.size(), digest, &len, md, nullptr) != 1) return {};
    return HexEncode({reinterpret_cast<const char*>(digest), len});
}

}  // namespace

LQ_EXPORT const char* md5_string(const char* input, const char*) {
    return Guarded([&] { return HexDigest(EVP_md5(), input); });
}

LQ_EXPORT const char* sha256_hash(const char* input, const char*) {
    return Guarded([&] { return HexDigest(EVP_sha256(), input); });
}

LQ_EXPORT const char* aes_encode(const char* input, const char* key) {
    return Guarded([&] { return cipher::SealHex(Text(input), Text(key)); });
}

LQ_EXPORT const char* aes_decode(const char* input, const char* key) {
    return Guarded([&] { return cipher::OpenHex(Text(input), Text(key)).value_or(""); });
}

LQ_EXPORT const char* aes_encodebase64(const char* input, const char* key) {
    return Guarded([&] { return cipher::SealBase64(Text(input), Text(key)); });
}

LQ_EXPORT const char* aes_decodebase64(const char* input, const char* key) {
    return Guarded([&] { return cipher::OpenBase64(Text(input), Text(key)).value_or(""); });
}
