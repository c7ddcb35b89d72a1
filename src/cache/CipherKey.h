// Keys for SQLCipher 3.x files without the per-open key derivation.
//
// SQLCipher turns a passphrase into the page key with PBKDF2-HMAC-SHA1 (64,000
// rounds, a 32-byte key) over the 16-byte salt that starts the file, on every
// open: about 40 ms. Given instead the text x'<key hex><salt hex>' it takes the
// key as is and encrypts byte for byte as the passphrase would (the HMAC key is
// derived from the page key in both cases). The derivation here is done once per
// passphrase and salt in the process; the file stays readable with the
// passphrase alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sqlcipher_key {

inline constexpr int kSaltSize = 16;
inline constexpr int kKeySize = 32;
inline constexpr int kIterations = 64000;  // SQLCipher 3.x default kdf_iter

// The raw-key text for the existing file at `path`, or nullopt when the file is
// missing or shorter than a salt (the caller then keys with the passphrase).
// Thread-safe; derives at most once per passphrase and salt per process.
std::optional<std::string> ForFile(const std::string& path, std::string_view passphrase);

// The raw-key text for a file about to be created: a fresh random salt, which
// SQLCipher writes into the file's first bytes. nullopt if no salt could be drawn.
std::optional<std::string> ForNewFile(std::string_view passphrase);

// PBKDF2-HMAC-SHA1 as SQLCipher 3.x applies it, as x'<key hex><salt hex>'.
// Uncached.
std::string Derive(std::string_view passphrase, std::string_view salt);

}  // namespace sqlcipher_key
