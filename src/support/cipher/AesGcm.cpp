#include "support/cipher/AesGcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

#include "support/Hex.h"

namespace cipher {
namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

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

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsStrictBase64(std::string_view t) {
    if (t.size() % 4 != 0) return false;
    std::size_t pad = 0;
    if (!t.empty() && t.back() == '=') ++pad;
    if (t.size() >= 2 && t[t.size() - 2] == '=') ++pad;
    for (std::size_t i = 0; i < t.size() - pad; ++i)
        if (!std::memchr(kB64, t[i], 64) || t[i] == '\0') return false;
    return true;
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
    std::string sealed = Seal(plain, keyText, why);
    if (sealed.empty()) return {};
    std::string out(4 * ((sealed.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(U(out), U(std::string_view(sealed)), static_cast<int>(sealed.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> OpenBase64(std::string_view text, std::string_view keyText,
                                      Failure* why) {
    if (text.size() > INT_MAX) return Failed<std::optional<std::string>>(why, Failure::TooLong);
    if (text.empty()) return Failed<std::optional<std::string>>(why, Failure::TooShort);
    if (!IsStrictBase64(text)) return Failed<std::optional<std::string>>(why, Failure::NotBase64);
    std::string bytes(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(U(bytes), U(text), static_cast<int>(text.size()));
    if (n < 0) return Failed<std::optional<std::string>>(why, Failure::NotBase64);
    std::size_t pad = text.size() - text.find_last_not_of('=') - 1;
    bytes.resize(static_cast<std::size_t>(n) - pad);
    return Open(bytes, keyText, why);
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
