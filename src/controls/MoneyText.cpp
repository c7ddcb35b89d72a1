#include "controls/MoneyText.h"

#include <algorithm>
#include <cctype>

namespace {

struct Amount {
    bool negative = false;
    std::string whole;     // digits, no leading zeros but one "0"
    std::string fraction;  // exactly two digits
};

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Commas must stand every three digits from the point, if they are used at all.
std::optional<std::string> Ungrouped(std::string_view whole) {
    if (whole.find(',') == std::string_view::npos) return std::string(whole);
    std::string digits;
    std::size_t group = 0;
    for (std::size_t i = whole.size(); i-- > 0;) {
        if (whole[i] == ',') {
            if (group != 3 || i == 0) return std::nullopt;
            group = 0;
        } else {
            digits.insert(digits.begin(), whole[i]);
            ++group;
        }
    }
    if (group == 0 || group > 3) return std::nullopt;
    return digits;
}

// Adds one to a string of digits, carrying; "99" becomes "100".
void Increment(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

std::optional<Amount> Parse(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    Amount a;
    if (!text.empty() && text.front() == '-') {
        a.negative = true;
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    std::string_view wholeText = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    std::optional<std::string> whole = Ungrouped(wholeText);
    if (!whole || !AllDigits(*whole) || !AllDigits(fraction)) return std::nullopt;
    if (whole->empty() && fraction.empty()) return std::nullopt;
    std::string cents = *whole + std::string(fraction.substr(0, 2)) +
                        std::string(2 - std::min<std::size_t>(fraction.size(), 2), '0');
    if (fraction.size() > 2 && fraction[2] >= '5') Increment(cents);
    // At least one whole digit, and no leading zeros before it.
    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    cents.erase(0, std::min(cents.find_first_not_of('0'), cents.size() - 3));
    a.whole = cents.substr(0, cents.size() - 2);
    a.fraction = cents.substr(cents.size() - 2);
    if (a.whole == "0" && a.fraction == "00") a.negative = false;
    return a;
}

}  // namespace

std::optional<std::string> FormatMoney(std::string_view text) {
    if (text.find_first_not_of(" \t") == std::string_view::npos) return std::string();
    std::optional<Amount> a = Parse(text);
    if (!a) return std::nullopt;
    std::string grouped;
    for (std::size_t i = 0; i < a->whole.size(); ++i) {
        if (i > 0 && (a->whole.size() - i) % 3 == 0) grouped += ',';
        grouped += a->whole[i];
    }
    return (a->negative ? "-" : "") + grouped + "." + a->fraction;
}

std::optional<std::string> PlainMoney(std::string_view text) {
    std::optional<Amount> a = Parse(text);
    if (!a) return std::nullopt;
    return (a->negative ? "-" : "") + a->whole + "." + a->fraction;
}
