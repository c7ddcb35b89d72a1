/*
 * Turns the time texts of seals and signatures into Unix seconds. ParseSignTime and
 * ParseAsn1TimeText read only the year, as four digits or, for UTCTime, two, and pass a Cursor
 * over the text to ParseRest. ParseRest reads the remaining fields, range-checks them and converts
 * them with DaysFromEpoch. A time with no zone is taken as UTC+8. ParseAsn1Time hands the content
 * octets of an OpenSSL UTCTime or GeneralizedTime to the same path.
 */
#include "SignTime.h"

#include <cctype>
#include <string>

namespace ofd {
namespace {

// Subtracted from local time when the text names no zone, so "2020-01-25 15:31:56" becomes
// 07:31:56 UTC.
constexpr long kChinaOffset = 8 * 3600;

class Cursor {
  public:
    explicit Cursor(std::string_view s) : m_s(s) {}

    bool Done() const { return m_i == m_s.size(); }
    bool Peek(char c) const { return m_i < m_s.size() && m_s[m_i] == c; }
    bool PeekDigit() const {
        return m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i]));
    }
    bool Take(char c) {
        if (!Peek(c)) return false;
        ++m_i;
        return true;
    }
    // Exactly `n` digits.
    bool Number(int n, int& out) {
        // m_i never passes m_s.size(), so this subtraction cannot wrap, and the digit loop stays
        // inside the text.
        if (m_s.size() - m_i < static_cast<std::size_t>(n)) return false;
        out = 0;
        for (int k = 0; k < n; ++k) {
            const char c = m_s[m_i + static_cast<std::size_t>(k)];
            // On a non-digit the cursor does not move, but `out` may already hold the digits read
            // so far.
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            out = out * 10 + (c - '0');
        }
        m_i += static_cast<std::size_t>(n);
        return true;
    }
    void SkipDigits() {
        while (PeekDigit()) ++m_i;
    }

  private:
    std::string_view m_s;
    std::size_t m_i = 0;
};

bool Leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Only called with m in 1..12: ParseRest tests the month before it tests the day against
    // DaysIn.
    return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
long long DaysFromEpoch(int y, int m, int d) {
    // Counts years from March, so a leap day falls at the end of its year. Worked example for
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468
    // gives 0.
    y -= m <= 2;
    // Rounds toward negative infinity, so years before 0 fall in the era below.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// After the year: month, day, hour, then optional minutes, seconds, a
// fraction and a zone. `separators` allows "-", "/", "T", " " and ":".
std::optional<std::time_t> ParseRest(Cursor& c, int year, bool separators) {
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Takes at most one character from `allowed`, and none when separators are off, as in the
    // ASN.1 forms.
    auto sep = [&](std::string_view allowed) {
        if (!separators) return;
        for (char a : allowed)
            if (c.Take(a)) return;
    };
    sep("-/");
    if (!c.Number(2, month)) return std::nullopt;
    sep("-/");
    if (!c.Number(2, day)) return std::nullopt;
    sep("T ");
    if (!c.Number(2, hour)) return std::nullopt;
    sep(":");
    // Minutes and seconds may be absent ("2020012515" is 15:00:00), but any that are present must
    // be exactly two digits.
    if (c.PeekDigit() && !c.Number(2, minute)) return std::nullopt;
    sep(":");
    if (c.PeekDigit() && !c.Number(2, second)) return std::nullopt;
    // Fractional digits are skipped, not rounded: the result is whole seconds.
    if (c.Take('.') || c.Take(',')) {
        if (!c.PeekDigit()) return std::nullopt;
        c.SkipDigits();
    }
    long offset = kChinaOffset;
    if (c.Take('Z')) {
        offset = 0;
    } else if (c.Peek('+') || c.Peek('-')) {
        int sign = 1;
        if (c.Take('-'))
            sign = -1;
        else
            c.Take('+');
        int oh = 0, om = 0;
        if (!c.Number(2, oh)) return std::nullopt;
        // Both "+0800" and "+08:00" are accepted, and the minutes of the offset may be left out
        // ("+08").
        c.Take(':');
        if (c.PeekDigit() && !c.Number(2, om)) return std::nullopt;
        if (oh > 14 || om > 59) return std::nullopt;
        // For example, "+08:00" gives 28800, which is subtracted below, so 15:31:56+08:00 and
        // 07:31:56Z give the same instant.
        offset = sign * (oh * 3600L + om * 60L);
    }
    // Any text left after the zone rejects the whole time.
    if (!c.Done()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    if (second == 60) second = 59;  // a leap second stays in its minute
    const long long t =
        DaysFromEpoch(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + second - offset;
    return static_cast<std::time_t>(t);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::time_t> ParseSignTime(std::string_view text) {
    text = Trim(text);
    // Longer texts are rejected before any parsing.
    if (text.size() > 64) return std::nullopt;
    Cursor c(text);
    int year = 0;
    if (!c.Number(4, year)) return std::nullopt;
    return ParseRest(c, year, true);
}

std::optional<std::time_t> ParseAsn1TimeText(std::string_view content, bool utc) {
    if (content.size() > 64) return std::nullopt;
    Cursor c(content);
    int year = 0;
    if (utc) {
        if (!c.Number(2, year)) return std::nullopt;
        // A two-digit year of 50-99 becomes 19xx and 00-49 becomes 20xx, so "49" is 2049.
        year += year >= 50 ? 1900 : 2000;
    } else if (!c.Number(4, year)) {
        return std::nullopt;
    }
    return ParseRest(c, year, false);
}

std::optional<std::time_t> ParseAsn1Time(const ASN1_TIME* t) {
    if (!t) return std::nullopt;
    const int type = ASN1_STRING_type(t);
    // Only these two ASN.1 types are read; any other string type yields no time.
    if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)),
                          static_cast<std::size_t>(ASN1_STRING_length(t)));
    return ParseAsn1TimeText(text, type == V_ASN1_UTCTIME);
}

}  // namespace ofd
