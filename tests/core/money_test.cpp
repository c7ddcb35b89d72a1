#include <gtest/gtest.h>

#include "controls/MoneyText.h"

TEST(MoneyText, GroupsDigitsAndKeepsTwoDecimals) {
    struct Case {
        const char* text;
        std::optional<std::string> shown, plain;
    };
    for (const Case& c : std::vector<Case>{
             {"0", "0.00", "0.00"},
             {"4449", "4,449.00", "4449.00"},
             {"1234567.8", "1,234,567.80", "1234567.80"},
             {"1,234,567.80", "1,234,567.80", "1234567.80"},
             {"-251.83", "-251.83", "-251.83"},
             {".5", "0.50", "0.50"},
             {"12.", "12.00", "12.00"},
             {"007.10", "7.10", "7.10"},
             {"999999.995", "1,000,000.00", "1000000.00"},  // half up, carried through
             {"0.004", "0.00", "0.00"},
             {"-0.001", "0.00", "0.00"},  // no negative zero
             {"123456789012345678901234.56", "123,456,789,012,345,678,901,234.56",
              "123456789012345678901234.56"},  // no float anywhere
             {" 12.3 ", "12.30", "12.30"},
             {"", "", std::nullopt},
             {"abc", std::nullopt, std::nullopt},
             {"1.2.3", std::nullopt, std::nullopt},
             {"12,34", std::nullopt, std::nullopt},  // a comma out of place
             {",123", std::nullopt, std::nullopt},
             {"1,2345", std::nullopt, std::nullopt},
             {"-", std::nullopt, std::nullopt},
             {".", std::nullopt, std::nullopt},
             {"1e5", std::nullopt, std::nullopt},
             {"￥12", std::nullopt, std::nullopt}}) {
        EXPECT_EQ(FormatMoney(c.text), c.shown) << '"' << c.text << '"';
        EXPECT_EQ(PlainMoney(c.text), c.plain) << '"' << c.text << '"';
    }
}
