// aeslib.so: the system's cipher and digests behind a plain C interface.
//
// Every export takes NUL-terminated texts and returns a NUL-terminated text that
// the module owns: it stays valid until the same thread's next call of that
// export. No exception leaves the module; a failure returns "" and writes why to
// the program's log ("aeslib.so " + export + "失败：" + reason).
#include <openssl/evp.h>

#include <optional>
#include <string>

#include "ModuleExport.h"
#include "support/Hex.h"
#include "support/Log.h"
#include "support/cipher/AesGcm.h"

namespace {

void LogFailure(const char* name, const std::string& reason) noexcept {
    try {
        WriteLog(std::string("aeslib.so ") + name + "失败：" + reason);
    } catch (...) {
    }
}

// Runs `produce`, which sets `why` when it fails; a failure, or an exception,
// is logged under the export's name and gives "".
template <typename F>
const char* Guarded(const char* name, F&& produce) {
    return GuardedResult(
        [&] {
            cipher::Failure why = cipher::Failure::None;
            std::string out = produce(why);
            if (why != cipher::Failure::None) LogFailure(name, cipher::Describe(why));
            return out;
        },
        [&](const std::string& message) {
            LogFailure(name, message);
            return std::string();
        });
}

std::string Text(const char* s) {
    return s ? s : "";
}

std::string HexDigest(const EVP_MD* md, const char* input, cipher::Failure& why) {
    std::string in = Text(input);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(in.data(), in.size(), digest, &len, md, nullptr) != 1) {
        why = cipher::Failure::Platform;
        return {};
    }
    return HexEncode({reinterpret_cast<const char*>(digest), len});
}

}  // namespace

LQ_EXPORT const char* md5_string(const char* input, const char*) {
    return Guarded("md5_string", [&](auto& why) { return HexDigest(EVP_md5(), input, why); });
}

LQ_EXPORT const char* sha256_hash(const char* input, const char*) {
    return Guarded("sha256_hash", [&](auto& why) { return HexDigest(EVP_sha256(), input, why); });
}

LQ_EXPORT const char* aes_encode(const char* input, const char* key) {
    return Guarded("aes_encode",
                   [&](auto& why) { return cipher::SealHex(Text(input), Text(key), &why); });
}

LQ_EXPORT const char* aes_decode(const char* input, const char* key) {
    return Guarded("aes_decode", [&](auto& why) {
        return cipher::OpenHex(Text(input), Text(key), &why).value_or("");
    });
}

LQ_EXPORT const char* aes_encodebase64(const char* input, const char* key) {
    return Guarded("aes_encodebase64",
                   [&](auto& why) { return cipher::SealBase64(Text(input), Text(key), &why); });
}

LQ_EXPORT const char* aes_decodebase64(const char* input, const char* key) {
    return Guarded("aes_decodebase64", [&](auto& why) {
        return cipher::OpenBase64(Text(input), Text(key), &why).value_or("");
    });
}
