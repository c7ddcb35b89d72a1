// Base64 as the system carries it: the standard alphabet with "=" padding, no
// line breaks on output, a lenient decoder that validates nothing and skips
// nothing, and a strict one that decodes only canonical text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Binary-safe; the output is always 4 * ceil(n / 3) characters.
std::string Base64Encode(const void* data, std::size_t length);
inline std::string Base64Encode(std::string_view bytes) {
    return Base64Encode(bytes.data(), bytes.size());
}
// The same characters appended to `out`, written there directly.
void Base64EncodeAppend(std::string& out, const void* data, std::size_t length);

// Base64EncodeAppend for bytes that arrive in pieces (split anywhere): each
// Append encodes the whole groups it completes, Finish the last one, so that
// the bytes themselves are never held whole.
class Base64Appender {
  public:
    explicit Base64Appender(std::string& out) : m_out(out) {}
    void Append(std::string_view bytes);
    void Finish();

  private:
    std::string& m_out;
    char m_carry[3] = {};
    std::size_t m_held = 0;  // bytes in m_carry, fewer than three
};

// Decodes group by group. A character outside the alphabet (a line break, a
// space) enters the bit stream as -1 and corrupts the bytes around it; an "="
// in the third or fourth place of a group ends decoding, whatever follows.
// Callers strip line breaks first where the sender may insert them.
std::string Base64Decode(std::string_view text);

// Canonical Base64 (alphabet only, a multiple of four characters, "=" only as
// the last one or two), checked as it is decoded: the bytes are appended to
// `out`. False for any other text, with `out` holding a part of the bytes.
// The empty text is canonical.
bool Base64DecodeCanonical(std::string_view text, std::string& out);

// Whether every character of `text` is one of the alphabet's 64 ("=" is not).
bool IsBase64Alphabet(std::string_view text);

// The same for a text that arrives in pieces (split anywhere): Feed each piece,
// then Finish says whether the whole text was canonical. Feed returns false
// as soon as it cannot be.
class Base64Stream {
  public:
    explicit Base64Stream(std::string& out);
    bool Feed(std::string_view piece);
    bool Finish();

  private:
    void Group(const std::uint8_t* group);
    bool Fail();

    std::string& m_out;
    std::uint8_t m_group[4] = {};
    std::size_t m_pending = 0;  // characters of a group split between pieces
    bool m_ended = false;       // a padded group came: nothing may follow
    bool m_failed = false;
};

// Base64 of a whole file's bytes; empty when it cannot be read (missing, not
// a regular file, a read error, too large for memory). Never blocks on a pipe
// or a device; never throws.
std::string ReadFileBase64(const std::string& path);
