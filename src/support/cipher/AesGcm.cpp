#include "support/cipher/AesGcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

#include "support/Base64.h"
#include "support/Hex.h"

namespace cipher {
namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Bytes staged at a time between the cipher and Base64: whole Base64 groups.
constexpr std::size_t kStageBytes = 3 * 4096;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::array<unsigned char, 16> KeyBytes(std::string_view keyText) {
    std::array<unsigned char, 16> key{};
    std::memcpy(key.data(), keyText.data(), std::min(keyText.size(), key.size()));
    return key;
}

unsigned char* U(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}
const unsigned char* U(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Records the reason and gives the empty result of type T.
template <typename T>
T Failed(Failure* why, Failure reason) {
    if (why) *why = reason;
    return T{};
}

}  // namespace

const char* Describe(Failure why) {
    switch (why) {
        case Failure::None:
            return "";
        case Failure::NotBase64:
            return "密文不是Base64文本";
        case Failure::NotHex:
            return "密文不是十六进制文本";
        case Failure::TooShort:
            return "密文过短，不完整";
        case Failure::TooLong:
            return "文本过长";
        case Failure::Authentication:
            return "认证失败：密钥不符或密文已损坏";
        case Failure::Platform:
            return "OpenSSL加解密调用失败";
    }
    return "";
}

std::string Seal(std::string_view plain, std::string_view keyText, Failure* why) {
    if (plain.size() > INT_MAX - kNonceBytes - kTagBytes)
        return Failed<std::string>(why, Failure::TooLong);
    auto key = KeyBytes(keyText);
    std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
    if (RAND_bytes(U(out), kNonceBytes) != 1) return Failed<std::string>(why, Failure::Platform);

    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), U(out)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), U(out) + kNonceBytes, &len, U(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), U(out) + kNonceBytes + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            U(out) + kNonceBytes + plain.size()) != 1)
        return Failed<std::string>(why, Failure::Platform);
    return out;
}

std::optional<std::string> Open(std::string_view sealed, std::string_view keyText, Failure* why) {
    if (sealed.size() < kNonceBytes + kTagBytes)
        return Failed<std::optional<std::string>>(why, Failure::TooShort);
    if (sealed.size() > INT_MAX) return Failed<std::optional<std::string>>(why, Failure::TooLong);
    auto key = KeyBytes(keyText);
    const std::size_t bodySize = sealed.size() - kNonceBytes - kTagBytes;
    std::string plain(bodySize, '\0');
    std::string tag(sealed.substr(kNonceBytes + bodySize));

    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), U(sealed)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), U(plain), &len, U(sealed) + kNonceBytes,
                          static_cast<int>(bodySize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        return Failed<std::optional<std::string>>(why, Failure::Platform);
    if (EVP_DecryptFinal_ex(ctx.get(), U(plain) + len, &len) != 1)
        return Failed<std::optional<std::string>>(why, Failure::Authentication);
    return plain;
}

std::string SealBase64(std::string_view plain, std::string_view keyText, Failure* why) {
    std::string out;
    SealBase64Append(out, plain, keyText, why);
    return out;
}

bool SealBase64Append(std::string& out, std::string_view plain, std::string_view keyText,
                      Failure* why) {
    if (plain.size() > INT_MAX - kNonceBytes - kTagBytes)
        return Failed<bool>(why, Failure::TooLong);
    const std::size_t start = out.size();
    auto key = KeyBytes(keyText);
    // nonce || ciphertext || tag pass through here a block at a time, each
    // block's whole Base64 groups going straight into `out`.
    unsigned char block[kStageBytes + kTagBytes + 2];
    if (RAND_bytes(block, kNonceBytes) != 1) return Failed<bool>(why, Failure::Platform);
    std::size_t have = kNonceBytes;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), block) != 1)
        return Failed<bool>(why, Failure::Platform);
    out.reserve(start + (kNonceBytes + plain.size() + kTagBytes + 2) / 3 * 4);
    auto fail = [&] {
        out.resize(start);
        return Failed<bool>(why, Failure::Platform);
    };
    for (std::size_t at = 0; at < plain.size();) {
        const std::size_t take = std::min(plain.size() - at, kStageBytes - have);
        int len = 0;
        if (EVP_EncryptUpdate(ctx.get(), block + have, &len, U(plain) + at,
                              static_cast<int>(take)) != 1)
            return fail();
        have += static_cast<std::size_t>(len);
        at += take;
        const std::size_t whole = have / 3 * 3;
        Base64EncodeAppend(out, block, whole);
        std::memmove(block, block + whole, have - whole);
        have -= whole;
    }
    int len = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), block + have, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, block + have + len) != 1)
        return fail();
    Base64EncodeAppend(out, block, have + static_cast<std::size_t>(len) + kTagBytes);
    return true;
}

std::optional<std::string> OpenBase64(std::string_view text, std::string_view keyText,
                                      Failure* why) {
    std::string plain, sealed;
    if (!OpenBase64Append(text, keyText, plain, sealed, why)) return std::nullopt;
    return plain;
}

bool OpenBase64Append(std::string_view text, std::string_view keyText, std::string& out,
                      std::string& scratch, Failure* why) {
    if (text.size() > INT_MAX) return Failed<bool>(why, Failure::TooLong);
    if (text.empty()) return Failed<bool>(why, Failure::TooShort);
    scratch.clear();
    if (!Base64DecodeCanonical(text, scratch)) return Failed<bool>(why, Failure::NotBase64);
    const std::string_view sealed = scratch;
    if (sealed.size() < kNonceBytes + kTagBytes) return Failed<bool>(why, Failure::TooShort);
    const std::size_t start = out.size();
    const std::size_t bodySize = sealed.size() - kNonceBytes - kTagBytes;
    auto key = KeyBytes(keyText);
    unsigned char tag[kTagBytes];
    std::memcpy(tag, sealed.data() + kNonceBytes + bodySize, kTagBytes);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key.data(), U(sealed)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1)
        return Failed<bool>(why, Failure::Platform);
    // The plain text is staged a block at a time on its way into `out`.
    out.reserve(start + bodySize);
    unsigned char block[kStageBytes + 16];
    for (std::size_t at = 0; at < bodySize;) {
        const std::size_t take = std::min(bodySize - at, kStageBytes);
        int len = 0;
        if (EVP_DecryptUpdate(ctx.get(), block, &len, U(sealed) + kNonceBytes + at,
                              static_cast<int>(take)) != 1) {
            out.resize(start);
            return Failed<bool>(why, Failure::Platform);
        }
        out.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(len));
        at += take;
    }
    int len = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), block, &len) != 1) {
        out.resize(start);
        return Failed<bool>(why, Failure::Authentication);
    }
    return true;
}

std::string SealHex(std::string_view plain, std::string_view keyText, Failure* why) {
    return HexEncode(Seal(plain, keyText, why));
}

std::optional<std::string> OpenHex(std::string_view text, std::string_view keyText, Failure* why) {
    if (text.size() % 2 != 0) return Failed<std::optional<std::string>>(why, Failure::NotHex);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes(text.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return Failed<std::optional<std::string>>(why, Failure::NotHex);
        bytes[i] = static_cast<char>(hi << 4 | lo);
    }
    return Open(bytes, keyText, why);
}

}  // namespace cipher
