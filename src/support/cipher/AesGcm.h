// The system's cipher: AES-128-GCM. The key is the key text's bytes, zero-padded
// or cut to 16. A sealed text is a fresh random 12-byte nonce, the ciphertext and
// the 16-byte tag, so a wrong key or any change to the text is always detected.
//
// aeslib.so wraps these for the reader; the local OFD service links them
// directly, so both ends encrypt and decrypt with the very same code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cipher {

// Why a call failed; every function that can fail sets `*why` when given one.
enum class Failure { None, NotBase64, NotHex, TooShort, TooLong, Authentication, Platform };
// A short Chinese description, for the log.
const char* Describe(Failure why);

// nonce || ciphertext || tag. Empty only if the platform's cipher fails or the
// text is too long for it.
std::string Seal(std::string_view plain, std::string_view keyText, Failure* why = nullptr);
// The plain text, or nullopt for a wrong key, a damaged or truncated text.
std::optional<std::string> Open(std::string_view sealed, std::string_view keyText,
                                Failure* why = nullptr);

// The text forms of the module: standard Base64 and upper-case hexadecimal of
// the sealed bytes. The decoders reject anything that is not exactly that form.
std::string SealBase64(std::string_view plain, std::string_view keyText, Failure* why = nullptr);
std::optional<std::string> OpenBase64(std::string_view text, std::string_view keyText,
                                      Failure* why = nullptr);
// The same two, writing into buffers a caller keeps: SealBase64Append appends
// the text to `out` (false, `out` as it was, when sealing fails);
// OpenBase64Append appends the plain text to `out` (false, `out` as it was,
// for anything OpenBase64 refuses), with the sealed bytes decoded into `scratch`.
bool SealBase64Append(std::string& out, std::string_view plain, std::string_view keyText,
                      Failure* why = nullptr);
bool OpenBase64Append(std::string_view text, std::string_view keyText, std::string& out,
                      std::string& scratch, Failure* why = nullptr);
std::string SealHex(std::string_view plain, std::string_view keyText, Failure* why = nullptr);
std::optional<std::string> OpenHex(std::string_view text, std::string_view keyText,
                                   Failure* why = nullptr);

}  // namespace cipher
