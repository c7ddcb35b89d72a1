#include "cache/CipherKey.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <map>
#include <mutex>

#include "support/Hex.h"

namespace sqlcipher_key {

namespace {

std::mutex g_lock;
std::map<std::string, std::string, std::less<>> g_derived;  // passphrase '\0' salt -> key text

std::string Cached(std::string_view passphrase, std::string_view salt) {
    std::string id(passphrase);
    id.push_back('\0');
    id.append(salt);
    std::lock_guard lock(g_lock);
    auto it = g_derived.find(id);
    if (it == g_derived.end()) it = g_derived.emplace(id, Derive(passphrase, salt)).first;
    return it->second;
}

}  // namespace

std::string Derive(std::string_view passphrase, std::string_view salt) {
    unsigned char key[kKeySize];
    if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), kIterations, EVP_sha1(), kKeySize,
                          key) != 1)
        return {};
    return "x'" + HexEncode({reinterpret_cast<const char*>(key), kKeySize}) + HexEncode(salt) + "'";
}

std::optional<std::string> ForFile(const std::string& path, std::string_view passphrase) {
    std::ifstream in(path, std::ios::binary);
    char salt[kSaltSize];
    if (!in.read(salt, kSaltSize)) return std::nullopt;
    std::string key = Cached(passphrase, std::string_view(salt, kSaltSize));
    if (key.empty()) return std::nullopt;
    return key;
}

std::optional<std::string> ForNewFile(std::string_view passphrase) {
    unsigned char salt[kSaltSize];
    if (RAND_bytes(salt, kSaltSize) != 1) return std::nullopt;
    std::string key =
        Cached(passphrase, std::string_view(reinterpret_cast<char*>(salt), kSaltSize));
    if (key.empty()) return std::nullopt;
    return key;
}

}  // namespace sqlcipher_key
