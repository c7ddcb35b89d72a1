// Invoice values as people and producers write them, brought to one form, and
// compared the way a person would: "¥1,234.50" on the page is the attached
// XML's "1234.5", "2020年08月05日" is "20200805", "6%" is "0.06".
//
// Every function takes any UTF-8 text and never throws.
#pragma once

#include <string>
#include <string_view>

namespace ofd::invoice {

// How a value is cleaned and compared.
enum class ValueKind {
    kText,    // names, remark: outer white space trimmed
    kId,      // codes, numbers, tax ids: all white space removed
    kMoney,   // currency signs, white space and thousands separators removed
    kNumber,  // quantity, unit price: trimmed
    kDate,    // "YYYY-MM-DD" when it reads as a date
    kRate,    // "6%" for "6%", "6 %" or "0.06"; words ("免税") kept
};

// The value in the one form the answer carries. A value that does not read as
// its kind (an amount of "***", a date of "见备注") is only trimmed.
std::string CleanValue(ValueKind kind, std::string_view raw);

// True when the two cleaned values say the same. Numbers are equal when the
// one with fewer decimals is the other rounded ("4197.17" and
// "4197.16981132075"); texts compare without white space, with full-width
// letters, digits and punctuation read as their ASCII forms and without
// regard to case.
bool SameValue(ValueKind kind, std::string_view a, std::string_view b);

// Outer white space removed: ASCII, the ideographic space U+3000 and the
// no-break space U+00A0.
std::string_view Trim(std::string_view s);

// Every white space removed: ASCII and the ideographic space U+3000.
std::string WithoutSpaces(std::string_view s);

// At most `max` bytes, cut at a character boundary.
std::string Truncated(std::string s, std::size_t max);

}  // namespace ofd::invoice
