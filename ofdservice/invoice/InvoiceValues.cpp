#include "InvoiceValues.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ofd::invoice {
namespace {

constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";          // U+00A0

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Full-width ASCII forms (U+FF01..U+FF5E) as ASCII, the ideographic and the
// no-break space as a space; every other byte unchanged. Texts are UTF-8 from
// libxml2, but nothing here relies on that.
std::string FoldWidth(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        if (i + 2 < s.size() && b(0) == 0xEF && (b(1) == 0xBC || b(1) == 0xBD) &&
            (b(2) & 0xC0) == 0x80) {
            unsigned cp = ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);  // low 12 bits of U+FFxx
            cp |= 0xF000;
            if (cp >= 0xFF01 && cp <= 0xFF5E) {
                out += static_cast<char>(cp - 0xFEE0);
                i += 3;
                continue;
            }
        }
        if (s.substr(i, 3) == kIdeographicSpace) {
            out += ' ';
            i += 3;
        } else if (s.substr(i, 2) == kNoBreakSpace) {
            out += ' ';
            i += 2;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The key two texts are compared by: folded, no white space, upper case.
std::string Key(std::string_view s) {
    std::string out = WithoutSpaces(FoldWidth(s));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void Erase(std::string& s, std::string_view what) {
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p))
        s.erase(p, what.size());
}

// A decimal exactly as written: "-10000000.01" is -1000000001 with 2
// decimals. Binary floating point would round large amounts into one another.
struct Number {
    bool negative = false;
    unsigned __int128 digits = 0;
    int decimals = 0;
};

// Digits a Number holds exactly (10^38 < 2^128).
constexpr int kMaxDigits = 38;

// A plain decimal: optional sign, digits, optional fraction. Nothing else.
bool ParseNumber(std::string_view s, Number& n) {
    n = {};
    std::size_t i = 0;
    int count = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) n.negative = s[i++] == '-';
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        if (n.digits == 0 && s[i] == '0' && !point) continue;  // leading zeros
        if (++count > kMaxDigits) return false;
        n.digits = n.digits * 10 + static_cast<unsigned>(s[i] - '0');
        n.decimals += point;
    }
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned __int128 Pow10(int e) {
    unsigned __int128 p = 1;
    while (e-- > 0) p *= 10;
    return p;
}

// `n` rounded half away from zero to `decimals` (at most its own), as digits
// at that scale.
unsigned __int128 RoundedTo(const Number& n, int decimals) {
    const unsigned __int128 unit = Pow10(n.decimals - decimals);
    unsigned __int128 q = n.digits / unit;
    if ((n.digits % unit) * 2 >= unit) ++q;
    return q;
}

// Equal when the value with fewer decimals is the other rounded to them, and
// always to `atLeast` decimals: amounts of money are exact to the cent, so
// "300" is not "300.49" and "10000000.00" is not "10000000.01".
bool SameNumber(const Number& a, const Number& b, int atLeast = 0) {
    const Number& shorter = a.decimals <= b.decimals ? a : b;
    const Number& longer = a.decimals <= b.decimals ? b : a;
    const int d = std::min(std::max(shorter.decimals, atLeast), longer.decimals);
    // Scaled up to d decimals, which may not fit: then they differ by far.
    const unsigned __int128 scale = Pow10(d - shorter.decimals);
    if (shorter.digits > ~static_cast<unsigned __int128>(0) / scale) return false;
    const unsigned __int128 x = shorter.digits * scale;
    const unsigned __int128 y = RoundedTo(longer, d);
    if (x == 0 && y == 0) return true;  // "-0.00" is "0"
    return x == y && a.negative == b.negative;
}

std::string CleanMoney(std::string_view raw) {
    std::string s = WithoutSpaces(FoldWidth(Trim(raw)));
    for (std::string_view sign : {"\xC2\xA5", "\xEF\xBF\xA5", ",", "\xE5\x85\x83"})  // ¥ ￥ , 元
        Erase(s, sign);
    Number n;
    return ParseNumber(s, n) ? s : std::string(Trim(raw));
}

std::string CleanNumber(std::string_view raw) {
    std::string s = WithoutSpaces(FoldWidth(Trim(raw)));
    Erase(s, ",");
    Number n;
    return ParseNumber(s, n) ? s : std::string(Trim(raw));
}

std::string CleanDate(std::string_view raw) {
    const std::string s = FoldWidth(raw);
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < s.size() && runs.size() < 4;) {
        if (s[i] < '0' || s[i] > '9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        runs.push_back(s.substr(i, j - i));
        i = j;
    }
    std::string y, m, d;
    if (runs.size() >= 3 && runs[0].size() == 4 && runs[1].size() <= 2 && runs[2].size() <= 2) {
        y = runs[0], m = runs[1], d = runs[2];
    } else if (!runs.empty() && runs[0].size() >= 8) {  // 20200805, 20200805120000
        y = runs[0].substr(0, 4), m = runs[0].substr(4, 2), d = runs[0].substr(6, 2);
    } else {
        return std::string(Trim(raw));
    }
    const int year = std::stoi(y), month = std::stoi(m), day = std::stoi(d);
    if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::string(Trim(raw));
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
    return out;
}

// "6" for 6 with no decimals, "0.0625" for 625 with 4, trailing zeros of the
// fraction dropped.
std::string DecimalText(unsigned __int128 digits, int decimals) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(digits % 10)));
        digits /= 10;
    } while (digits);
    if (decimals > 0) {
        if (text.size() <= static_cast<std::size_t>(decimals))
            text.insert(0, static_cast<std::size_t>(decimals) + 1 - text.size(), '0');
        text.insert(text.size() - static_cast<std::size_t>(decimals), 1, '.');
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string CleanRate(std::string_view raw) {
    std::string s = WithoutSpaces(FoldWidth(Trim(raw)));
    Number n;
    if (!s.empty() && s.back() == '%') {
        return ParseNumber(std::string_view(s).substr(0, s.size() - 1), n) ? s
                                                                           : std::string(Trim(raw));
    }
    if (!ParseNumber(s, n) || n.negative) return std::string(Trim(raw));
    // A fraction (0.06) is a rate of 6%; a bare 6 means 6% already.
    if (n.digits < Pow10(n.decimals)) {
        if (n.decimals >= 2)
            n.decimals -= 2;
        else
            n.digits *= Pow10(2 - n.decimals), n.decimals = 0;
    }
    if (n.decimals > 4) n.digits = RoundedTo(n, 4), n.decimals = 4;
    return DecimalText(n.digits, n.decimals) + "%";
}

}  // namespace

std::string WithoutSpaces(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.substr(i, 3) == "\xE3\x80\x80")
            i += 2;
        else if (!IsAsciiSpace(s[i]))
            out += s[i];
    }
    return out;
}

std::string_view Trim(std::string_view s) {
    for (;;) {
        if (!s.empty() && IsAsciiSpace(s.front())) {
            s.remove_prefix(1);
        } else if (!s.empty() && IsAsciiSpace(s.back())) {
            s.remove_suffix(1);
        } else if (s.substr(0, 3) == kIdeographicSpace || s.substr(0, 2) == kNoBreakSpace) {
            s.remove_prefix(s[0] == '\xE3' ? 3 : 2);
        } else if (s.size() >= 3 && s.substr(s.size() - 3) == kIdeographicSpace) {
            s.remove_suffix(3);
        } else if (s.size() >= 2 && s.substr(s.size() - 2) == kNoBreakSpace) {
            s.remove_suffix(2);
        } else {
            return s;
        }
    }
}

std::string Truncated(std::string s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    return s;
}

std::string CleanValue(ValueKind kind, std::string_view raw) {
    switch (kind) {
        case ValueKind::kId:
            return WithoutSpaces(FoldWidth(raw));
        case ValueKind::kMoney:
            return CleanMoney(raw);
        case ValueKind::kNumber:
            return CleanNumber(raw);
        case ValueKind::kDate:
            return CleanDate(raw);
        case ValueKind::kRate:
            return CleanRate(raw);
        case ValueKind::kText:
            break;
    }
    return std::string(Trim(raw));
}

bool SameValue(ValueKind kind, std::string_view a, std::string_view b) {
    const std::string ca = CleanValue(kind, a), cb = CleanValue(kind, b);
    Number na, nb;
    if (kind == ValueKind::kMoney || kind == ValueKind::kNumber) {
        if (ParseNumber(ca, na) && ParseNumber(cb, nb))
            return SameNumber(na, nb, kind == ValueKind::kMoney ? 2 : 0);
    } else if (kind == ValueKind::kRate && !ca.empty() && !cb.empty() && ca.back() == '%' &&
               cb.back() == '%') {
        if (ParseNumber(std::string_view(ca).substr(0, ca.size() - 1), na) &&
            ParseNumber(std::string_view(cb).substr(0, cb.size() - 1), nb))
            return SameNumber(na, nb);
    }
    return Key(ca) == Key(cb);
}

}  // namespace ofd::invoice
