// Writes bi-level pictures as JBIG2 for tests, the way encoders of invoice QR
// codes do: a generic region (arithmetic coding, template 0) in a JBIG2 file
// or as embedded segments, or a symbol dictionary in the global segments with
// a text region on the page that places one symbol many times.
//
// Only what these fixtures need is written: no MMR, no TPGDON, no refinement,
// one strip per row of symbols.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace jbig2test {

// A bi-level picture, 1 = black, row by row.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bits;
    int At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : bits[y * width + x];
    }
};

// The MQ arithmetic encoder of ITU-T T.88 Annex E.
class MqEncoder {
  public:
    struct Context {
        std::uint8_t index = 0, mps = 0;
    };

    MqEncoder() : m_out{0} {}

    void Encode(Context& cx, int bit) {
        const Qe& q = kTable[cx.index];
        m_a -= q.qe;
        if (bit == cx.mps) {
            if (m_a & 0x8000) {
                m_c += q.qe;
                return;
            }
            if (m_a < q.qe)
                m_a = q.qe;
            else
                m_c += q.qe;
            cx.index = q.nmps;
        } else {
            if (m_a < q.qe)
                m_c += q.qe;
            else
                m_a = q.qe;
            if (q.swap) cx.mps = 1 - cx.mps;
            cx.index = q.nlps;
        }
        do {
            m_a <<= 1, m_c <<= 1;
            if (--m_ct == 0) ByteOut();
        } while (!(m_a & 0x8000));
    }

    // Ends the code with the 0xFF 0xAC marker and returns it.
    std::string Finish() {
        const std::uint32_t top = m_c + m_a;
        m_c |= 0xFFFF;
        if (m_c >= top) m_c -= 0x8000;
        m_c <<= m_ct;
        ByteOut();
        m_c <<= m_ct;
        ByteOut();
        std::string code(m_out.begin() + 1, m_out.end());
        if (!code.empty() && static_cast<unsigned char>(code.back()) == 0xFF) code.pop_back();
        code += "\xFF\xAC";
        return code;
    }

  private:
    struct Qe {
        std::uint16_t qe;
        std::uint8_t nmps, nlps, swap;
    };
    static constexpr std::array<Qe, 47> kTable{{
        {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
        {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
        {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
        {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
        {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
        {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
        {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
        {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
        {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
        {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
        {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
        {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
    }};

    // m_out[0] stands for the byte before the code; B is m_out.back().
    void ByteOut() {
        auto& b = m_out.back();
        if (b == 0xFF) {
            m_out.push_back(static_cast<std::uint8_t>(m_c >> 20));
            m_c &= 0xFFFFF, m_ct = 7;
        } else if (m_c < 0x8000000) {
            m_out.push_back(static_cast<std::uint8_t>(m_c >> 19));
            m_c &= 0x7FFFF, m_ct = 8;
        } else {
            ++b;
            if (b == 0xFF) {
                m_c &= 0x7FFFFFF;
                m_out.push_back(static_cast<std::uint8_t>(m_c >> 20));
                m_c &= 0xFFFFF, m_ct = 7;
            } else {
                m_out.push_back(static_cast<std::uint8_t>(m_c >> 19));
                m_c &= 0x7FFFF, m_ct = 8;
            }
        }
    }

    std::uint32_t m_a = 0x8000, m_c = 0;
    int m_ct = 12;
    std::vector<std::uint8_t> m_out;
};

// Generic region coding, template 0 with the nominal adaptive pixels
// (3,-1), (-3,-1), (2,-2), (-2,-2): the context bits of T.88 6.2.5.3.
inline void EncodeGeneric(MqEncoder& mq, std::vector<MqEncoder::Context>& cx, const Bitmap& b) {
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            unsigned c = b.At(x - 1, y) | b.At(x - 2, y) << 1 | b.At(x - 3, y) << 2 |
                         b.At(x - 4, y) << 3 | b.At(x + 3, y - 1) << 4 | b.At(x + 2, y - 1) << 5 |
                         b.At(x + 1, y - 1) << 6 | b.At(x, y - 1) << 7 | b.At(x - 1, y - 1) << 8 |
                         b.At(x - 2, y - 1) << 9 | b.At(x - 3, y - 1) << 10 |
                         b.At(x + 2, y - 2) << 11 | b.At(x + 1, y - 2) << 12 |
                         b.At(x, y - 2) << 13 | b.At(x - 1, y - 2) << 14 | b.At(x - 2, y - 2) << 15;
            mq.Encode(cx[c], b.At(x, y));
        }
    }
}

// The integer coding of T.88 A.2 (one procedure: IADT, IAFS, ...); `oob`
// writes the out-of-band value.
class IntCoder {
  public:
    void Encode(MqEncoder& mq, long v, bool oob = false) {
        unsigned prev = 1;
        auto bit = [&](int d) {
            mq.Encode(m_cx[prev], d);
            prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
        };
        const long mag = oob ? 0 : v < 0 ? -v : v;
        bit(oob || v < 0);
        static const struct {
            int prefix;
            long base;
            int bits;
        } kRanges[] = {{0, 0, 2}, {1, 4, 4}, {2, 20, 6}, {3, 84, 8}, {4, 340, 12}, {5, 4436, 32}};
        for (const auto& r : kRanges) {
            if (r.prefix < 5 && mag >= r.base + (1l << r.bits)) continue;
            for (int i = 0; i < r.prefix; ++i) bit(1);
            if (r.prefix < 5) bit(0);
            for (int i = r.bits - 1; i >= 0; --i) bit((mag - r.base) >> i & 1);
            return;
        }
    }

  private:
    std::array<MqEncoder::Context, 512> m_cx{};
};

inline std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A segment header (T.88 7.2) with its data; segment numbers stay below 256.
inline std::string Segment(int number, int type, int page, const std::vector<int>& refs,
                           const std::string& data) {
    std::string s = Be32(number);
    s += static_cast<char>(type);
    s += static_cast<char>(refs.size() << 5);
    for (int r : refs) s += static_cast<char>(r);
    s += static_cast<char>(page);
    return s + Be32(static_cast<std::uint32_t>(data.size())) + data;
}

inline std::string PageInfo(const Bitmap& b) {
    return Be32(b.width) + Be32(b.height) + Be32(0) + Be32(0) + std::string(3, '\0');
}

// Region segment information: the whole page, combined by OR.
inline std::string RegionInfo(const Bitmap& b) {
    return Be32(b.width) + Be32(b.height) + Be32(0) + Be32(0) + std::string(1, '\0');
}

inline const std::string kNominalAt("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8);

inline std::string GenericRegionData(const Bitmap& b) {
    MqEncoder mq;
    std::vector<MqEncoder::Context> cx(1 << 16);
    EncodeGeneric(mq, cx, b);
    return RegionInfo(b) + std::string(1, '\0') + kNominalAt + mq.Finish();
}

// Page information and an immediate generic region, as PDF embeds them.
inline std::string EmbeddedGeneric(const Bitmap& b) {
    return Segment(0, 48, 1, {}, PageInfo(b)) + Segment(1, 38, 1, {}, GenericRegionData(b));
}

// The same as a sequential JBIG2 file of one page.
inline std::string FileGeneric(const Bitmap& b) {
    std::string file("\x97JB2\r\n\x1a\n\x01", 9);
    file += Be32(1);
    file += EmbeddedGeneric(b);
    file += Segment(2, 49, 1, {}, "");  // end of page
    file += Segment(3, 51, 0, {}, "");  // end of file
    return file;
}

// A picture made of one `symbol` placed at every (x, y) of `at` (top-left
// corners, sorted by y then x): the symbol dictionary goes to the global
// segments (page association 0), the text region placing it to the page.
struct SymbolStreams {
    std::string globals, page;
};

inline SymbolStreams SymbolText(const Bitmap& page, const Bitmap& symbol,
                                const std::vector<std::pair<int, int>>& at) {
    SymbolStreams out;
    {
        MqEncoder mq;
        std::vector<MqEncoder::Context> gcx(1 << 16);
        IntCoder iadh, iadw, iaex;
        iadh.Encode(mq, symbol.height);
        iadw.Encode(mq, symbol.width);
        EncodeGeneric(mq, gcx, symbol);
        iadw.Encode(mq, 0, true);  // end of the height class
        iaex.Encode(mq, 0);        // no symbol left out,
        iaex.Encode(mq, 1);        // the new one exported
        std::string data = std::string(2, '\0') + kNominalAt + Be32(1) + Be32(1) + mq.Finish();
        out.globals = Segment(0, 0, 0, {}, data);
    }
    MqEncoder mq;
    IntCoder iadt, iafs, iads;  // one symbol: IAID codes no bits
    iadt.Encode(mq, 0);         // STRIPT starts at 0
    long stripT = 0, firstS = 0;
    for (std::size_t i = 0; i < at.size();) {
        const int t = at[i].second;
        iadt.Encode(mq, t - stripT);
        stripT = t;
        iafs.Encode(mq, at[i].first - firstS);
        firstS = at[i].first;
        long curS = at[i].first + symbol.width - 1;
        for (++i; i < at.size() && at[i].second == t; ++i) {
            iads.Encode(mq, at[i].first - curS);
            curS = at[i].first + symbol.width - 1;
        }
        iads.Encode(mq, 0, true);  // end of strip
    }
    // Flags: arithmetic, one strip, reference corner top-left, OR.
    std::string data = RegionInfo(page) + std::string("\x00\x10", 2) +
                       Be32(static_cast<std::uint32_t>(at.size())) + mq.Finish();
    out.page = Segment(1, 48, 1, {}, PageInfo(page)) + Segment(2, 6, 1, {0}, data);
    return out;
}

}  // namespace jbig2test
