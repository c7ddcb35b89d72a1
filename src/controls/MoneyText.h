// Money amounts as the money edit shows them: digits grouped by three with
// commas and exactly two decimals ("-1,234,567.80"). Amounts stay text from end
// to end, so no binary fraction ever changes a cent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The amount in `text` in the grouped form, or nullopt when `text` is not an
// amount: an optional "-", digits with or without group commas, at most one
// "." and digits after it. More than two decimals are rounded half up; an
// empty text stays empty.
std::optional<std::string> FormatMoney(std::string_view text);

// The grouped form back to plain digits ("-1234567.80"), for storing and
// computing; nullopt when `text` is not an amount.
std::optional<std::string> PlainMoney(std::string_view text);
