#include "support/Codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

std::string Convert(std::string_view in, const char* to, const char* from) {
    if (in.empty()) return {};
    iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1)) return {};
    std::unique_ptr<void, IconvCloser> cd(raw);

    std::string out(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t done = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        std::size_t r = iconv(raw, &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) return {};  // invalid or incomplete sequence
        out.resize(out.size() * 2);
    }
    out.resize(done);
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert(utf8, "GBK", "UTF-8");
}
std::string GbkToUtf8(std::string_view gbk) {
    return Convert(gbk, "UTF-8", "GBK");
}

bool IsUtf8(std::string_view text) {
    // The forms iconv's UTF-8 reader takes, checked without converting: one
    // to six bytes, never longer than the value needs, no UTF-16 surrogate.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {  // ASCII eight bytes at a time
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int more;
        std::uint32_t value, least;
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1, value = lead & 0x1F, least = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            more = 2, value = lead & 0x0F, least = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            more = 3, value = lead & 0x07, least = 0x10000;
        else if ((lead & 0xFC) == 0xF8)
            more = 4, value = lead & 0x03, least = 0x200000;
        else if ((lead & 0xFE) == 0xFC)
            more = 5, value = lead & 0x01, least = 0x4000000;
        else
            return false;
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            value = value << 6 | (p[i] & 0x3F);
        }
        if (value < least || (value >= 0xD800 && value <= 0xDFFF)) return false;
        p += more + 1;
    }
    return true;
}
