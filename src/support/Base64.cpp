#include "support/Base64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LQ_BASE64_SSSE3 1
#endif

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: halves the lookups of the encoder.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (int v = 0; v < 4096; ++v) {
            auto hi = static_cast<std::uint8_t>(kAlphabet[v >> 6]);
            auto lo = static_cast<std::uint8_t>(kAlphabet[v & 0x3F]);
            pairs[v] = static_cast<std::uint16_t>(hi | (lo << 8));  // little-endian memory order
        }
    }
};
constexpr PairTable kPairs;

// Sextet of each byte, -1 for everything outside the alphabet ("=", CR, LF, NUL...).
struct DecodeTable {
    std::array<std::int8_t, 256> value{};
    constexpr DecodeTable() {
        for (auto& v : value) v = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
};
constexpr DecodeTable kDecode;

// The sextet of each byte already shifted into its place in a group's 24 bits;
// bit 31 marks a byte outside the alphabet, which sends the group down the exact
// path below.
struct ShiftedTables {
    std::array<std::uint32_t, 256> t[4]{};
    constexpr ShiftedTables() {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 256; ++c) t[k][c] = 0x80000000u;
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 4; ++k)
                t[k][static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint32_t>(i)
                                                                << (18 - 6 * k);
    }
};
constexpr ShiftedTables kShifted;

inline std::uint32_t Sextet(char c) {
    // -1 becomes all ones: the decoder's shifts and masks then give the same low
    // eight bits as signed arithmetic would, without shifting a negative value.
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(kDecode.value[static_cast<std::uint8_t>(c)]));
}

#ifdef LQ_BASE64_SSSE3
// Sixteen characters a step with SSSE3 (the nibble-lookup method): whether all
// sixteen are in the alphabet is known at once, and a step that holds anything
// else ("=", a line break) is left to the group-by-group code, which finds it
// exactly. Every x86-64 processor of the last fifteen years has SSSE3; the
// check at run time keeps the plain code for the others.
const bool kHasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

// Twelve bytes a step from `in` into sixteen characters at `o`, while sixteen
// can be read; the number of bytes encoded.
__attribute__((target("ssse3"))) std::size_t EncodeSsse3(const std::uint8_t* in, std::size_t length,
                                                         char* o) {
    std::size_t i = 0;
    for (; i + 16 <= length; i += 12, o += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_shuffle_epi8(v, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
        const __m128i hi = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)),
                                           _mm_set1_epi32(0x04000040));
        const __m128i lo = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)),
                                           _mm_set1_epi32(0x01000010));
        const __m128i sextets = _mm_or_si128(hi, lo);
        // Each sextet's range (A-Z, a-z, 0-9, "+", "/") picks the offset added to it.
        __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
        range = _mm_or_si128(
            range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), sextets), _mm_set1_epi8(13)));
        const __m128i offsets =
            _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
        const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chars);
    }
    return i;
}

// Sixteen characters at `t` into twelve bytes at `o` (sixteen writable);
// false, with nothing written, when any of them is outside the alphabet.
__attribute__((target("ssse3"))) inline bool Decode16(const std::uint8_t* t, char* o) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i mask2F = _mm_set1_epi8(0x2f);
    const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(in, 4), mask2F);
    const __m128i loNibbles = _mm_and_si128(in, mask2F);
    const __m128i loClass =
        _mm_shuffle_epi8(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A),
                         loNibbles);
    const __m128i hiClass =
        _mm_shuffle_epi8(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
                         hiNibbles);
    // A byte outside the alphabet shares a class bit between its two nibbles.
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(loClass, hiClass), _mm_setzero_si128())))
        return false;
    const __m128i roll =
        _mm_shuffle_epi8(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0),
                         _mm_add_epi8(_mm_cmpeq_epi8(in, mask2F), hiNibbles));
    const __m128i sextets = _mm_add_epi8(in, roll);
    const __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
    const __m128i triples = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(
        triples, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    return true;
}

// Whether the sixteen characters at `t` are all in the alphabet.
__attribute__((target("ssse3"))) inline bool Alphabet16(const std::uint8_t* t) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i mask2F = _mm_set1_epi8(0x2f);
    const __m128i loClass =
        _mm_shuffle_epi8(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A),
                         _mm_and_si128(in, mask2F));
    const __m128i hiClass =
        _mm_shuffle_epi8(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10),
                         _mm_and_si128(_mm_srli_epi32(in, 4), mask2F));
    return !_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(loClass, hiClass), _mm_setzero_si128()));
}

// The characters in the alphabet at the start of `t`, sixteen at a time: a
// multiple of sixteen, up to the step that holds another character.
__attribute__((target("ssse3"))) std::size_t AlphabetSsse3(const std::uint8_t* t, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n && Alphabet16(t + i); i += 16) {
    }
    return i;
}

// Four groups a step while the store of sixteen bytes stays within the room of
// the groups, up to a step that holds a character outside the alphabet; the
// number of groups decoded.
__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const std::uint8_t* t, std::size_t groups,
                                                         char* o) {
    std::size_t g = 0;
    for (; g + 6 <= groups && Decode16(t, o); g += 4, t += 16, o += 12) {
    }
    return g;
}
#endif

// Encodes `length` bytes into `o`, which has room for 4 * ceil(length / 3) characters.
void EncodeInto(const std::uint8_t* in, std::size_t length, char* o) {
    std::size_t i = 0;
#ifdef LQ_BASE64_SSSE3
    if (kHasSsse3) {
        i = EncodeSsse3(in, length, o);
        o += i / 3 * 4;
    }
#endif
    // Six input bytes a step, read with one 8-byte load: four pair lookups fill
    // one 8-byte store.
    for (; i + 8 <= length; i += 6, o += 8) {
        std::uint64_t v;
        std::memcpy(&v, in + i, 8);
        v = __builtin_bswap64(v) >> 16;  // the six bytes, first one highest
        std::uint64_t out8 = std::uint64_t{kPairs.pairs[(v >> 36) & 0xFFF]} |
                             std::uint64_t{kPairs.pairs[(v >> 24) & 0xFFF]} << 16 |
                             std::uint64_t{kPairs.pairs[(v >> 12) & 0xFFF]} << 32 |
                             std::uint64_t{kPairs.pairs[v & 0xFFF]} << 48;
        std::memcpy(o, &out8, 8);
    }
    for (; i + 3 <= length; i += 3, o += 4) {
        std::uint32_t v =
            (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::uint16_t a = kPairs.pairs[v >> 12], b = kPairs.pairs[v & 0xFFF];
        o[0] = static_cast<char>(a & 0xFF);
        o[1] = static_cast<char>(a >> 8);
        o[2] = static_cast<char>(b & 0xFF);
        o[3] = static_cast<char>(b >> 8);
    }
    if (i < length) {
        std::uint8_t b0 = in[i];
        std::uint8_t b1 = i + 1 < length ? in[i + 1] : 0;
        o[0] = kAlphabet[b0 >> 2];
        o[1] = kAlphabet[((b0 << 4) & 0x3F) | (b1 >> 4)];
        o[2] = i + 1 < length ? kAlphabet[(b1 << 2) & 0x3C] : '=';
        o[3] = '=';
    }
}

// Whole groups of `t` into `o`, three bytes each, up to the first group
// that holds "=" or a byte outside the alphabet; the number of groups decoded.
// Writes one byte past the last group's three.
std::size_t DecodePlainGroups(const std::uint8_t* t, std::size_t groups, char* o) {
    std::size_t g = 0;
#ifdef LQ_BASE64_SSSE3
    if (kHasSsse3) {
        g = DecodeSsse3(t, groups, o);
        t += g * 4;
        o += g * 3;
    }
#endif
    for (; g < groups; ++g, t += 4, o += 3) {
        std::uint32_t v =
            kShifted.t[0][t[0]] | kShifted.t[1][t[1]] | kShifted.t[2][t[2]] | kShifted.t[3][t[3]];
        if (v & 0x80000000u) return g;
        std::uint32_t be = __builtin_bswap32(v << 8);
        std::memcpy(o, &be, 4);
    }
    return groups;
}

// A group that may end the text ("abcd", "abc=" or "ab=="): its 3, 2 or 1
// bytes into `o`; -1 for any other group.
int DecodeLastGroup(const std::uint8_t* t, char* o) {
    const int padding = t[3] != '=' ? 0 : t[2] != '=' ? 1 : 2;
    std::uint32_t v = kShifted.t[0][t[0]] | kShifted.t[1][t[1]];
    if (padding < 2) v |= kShifted.t[2][t[2]];
    if (padding < 1) v |= kShifted.t[3][t[3]];
    if (v & 0x80000000u) return -1;
    o[0] = static_cast<char>(v >> 16);
    if (padding < 2) o[1] = static_cast<char>(v >> 8);
    if (padding < 1) o[2] = static_cast<char>(v);
    return 3 - padding;
}

// Bytes are staged here on their way into a std::string: appending from a
// block that stays in the first-level cache costs less than zero-filling the
// string's room first and writing it again.
constexpr std::size_t kBlockGroups = 1024;

}  // namespace

std::string Base64Encode(const void* data, std::size_t length) {
    std::string out;
    Base64EncodeAppend(out, data, length);
    return out;
}

void Base64Appender::Append(std::string_view bytes) {
    while (m_held > 0 && m_held < 3 && !bytes.empty()) {
        m_carry[m_held++] = bytes.front();
        bytes.remove_prefix(1);
    }
    if (m_held == 3) {
        Base64EncodeAppend(m_out, m_carry, 3);
        m_held = 0;
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    Base64EncodeAppend(m_out, bytes.data(), whole);
    for (char c : bytes.substr(whole)) m_carry[m_held++] = c;
}

void Base64Appender::Finish() {
    Base64EncodeAppend(m_out, m_carry, m_held);
    m_held = 0;
}

void Base64EncodeAppend(std::string& out, const void* data, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    out.reserve(out.size() + (length + 2) / 3 * 4);
    char block[kBlockGroups * 4];
    while (length > 0) {
        const std::size_t take = std::min(length, kBlockGroups * 3);  // whole groups until the last
        EncodeInto(in, take, block);
        out.append(block, (take + 2) / 3 * 4);
        in += take;
        length -= take;
    }
}

bool Base64DecodeCanonical(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() / 4 * 3);
    Base64Stream stream(out);
    return stream.Feed(text) && stream.Finish();
}

bool IsBase64Alphabet(std::string_view text) {
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
#ifdef LQ_BASE64_SSSE3
    if (kHasSsse3) i = AlphabetSsse3(t, text.size());
#endif
    for (; i < text.size(); ++i)
        if (kDecode.value[t[i]] < 0) return false;
    return true;
}

Base64Stream::Base64Stream(std::string& out) : m_out(out) {}

bool Base64Stream::Feed(std::string_view piece) {
    const auto* t = reinterpret_cast<const std::uint8_t*>(piece.data());
    std::size_t n = piece.size();
    char block[kBlockGroups * 3 + 1];
    while (n > 0 && !m_failed) {
        if (m_pending > 0 || n < 4) {  // a group split between pieces
            while (m_pending < 4 && n > 0) {
                m_group[m_pending++] = *t++;
                --n;
            }
            if (m_pending == 4) {
                m_pending = 0;
                Group(m_group);
            }
            continue;
        }
        if (m_ended) return Fail();
        const std::size_t groups = std::min(n / 4, kBlockGroups);
        const std::size_t plain = DecodePlainGroups(t, groups, block);
        m_out.append(block, plain * 3);
        t += plain * 4;
        n -= plain * 4;
        if (plain < groups) {  // padding, or a byte outside the alphabet
            Group(t);
            t += 4;
            n -= 4;
        }
    }
    return !m_failed;
}

bool Base64Stream::Finish() {
    return !m_failed && m_pending == 0;
}

void Base64Stream::Group(const std::uint8_t* t) {
    char bytes[4];
    const int n = m_ended ? -1 : DecodeLastGroup(t, bytes);
    if (n < 0) {
        Fail();
        return;
    }
    m_out.append(bytes, static_cast<std::size_t>(n));
    m_ended = n < 3;  // padding ends the text
}

bool Base64Stream::Fail() {
    m_failed = true;
    return false;
}

std::string Base64Decode(std::string_view text) {
    const std::size_t n = text.size();
    std::string out;
    out.resize(n / 4 * 3 + 3);
    char* o = out.data();
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t v = kShifted.t[0][t[i]] | kShifted.t[1][t[i + 1]] | kShifted.t[2][t[i + 2]] |
                          kShifted.t[3][t[i + 3]];
        if (v & 0x80000000u) break;
        std::uint32_t be =
            __builtin_bswap32(v << 8);  // three bytes, plus one the next group overwrites
        std::memcpy(o, &be, 4);
        o += 3;
    }
    // The exact rules, from the first group holding padding or a byte outside the alphabet.
    for (; i < n; i += 4) {
        std::uint32_t p = Sextet(text[i]);
        std::uint32_t q = i + 1 < n ? Sextet(text[i + 1]) : 0xFFFFFFFFu;
        *o++ = static_cast<char>((p << 2) | ((q >> 4) & 3));
        if (i + 2 >= n) break;
        if (text[i + 2] == '=') break;
        std::uint32_t r = Sextet(text[i + 2]);
        *o++ = static_cast<char>((q << 4) | ((r >> 2) & 0x0F));
        if (i + 3 >= n) break;
        if (text[i + 3] == '=') break;
        std::uint32_t s = Sextet(text[i + 3]);
        *o++ = static_cast<char>((r << 6) | s);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string ReadFileBase64(const std::string& path) {
    // stdio, not iostreams: libstdc++'s file streams throw from a failed read
    // (a directory, an I/O error), and this runs on loader threads.
    // Opened without waiting and read only when it is a regular file: a named
    // pipe or a device would block the reader for as long as nobody writes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return {};
    }
    try {
        std::string bytes;
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
        if (std::ferror(file.get())) return {};
        return Base64Encode(bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
}
