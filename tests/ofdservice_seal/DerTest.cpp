#include "Der.h"
#include "SesSignature.h"
#include "SignTime.h"

#include <gtest/gtest.h>

namespace {

using ofd::der::DerError;

TEST(Der, MalformedElementsRaiseDerError) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"length beyond the data", std::string("\x30\x05\x02\x01\x01", 5)},
        {"length of length beyond the data", std::string("\x30\x84\xff\xff\xff", 5)},
        {"indefinite length", std::string("\x30\x80\x02\x01\x01\x00\x00", 7)},
        {"trailing bytes", std::string("\x02\x01\x01\x00", 4)},
        {"child overruns its parent", std::string("\x30\x03\x02\x05\x01", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ofd::der::Parse(c.bytes).Children(), DerError);
        EXPECT_THROW(ofd::ParseSesSignature(c.bytes), DerError);
    }
}

TEST(Der, AccessorsCheckTypes) {
    const std::string bytes("\x30\x06\x02\x01\x07\x16\x01\x41", 8);  // views point into it
    ofd::der::Node n = ofd::der::Parse(bytes);
    auto kids = n.Children();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(ofd::der::Integer(kids[0], "x"), 7);
    EXPECT_EQ(ofd::der::String(kids[1], "x"), "A");
    EXPECT_THROW(ofd::der::Integer(kids[1], "x"), DerError);
    EXPECT_THROW(ofd::der::Oid(kids[0], "x"), DerError);
    EXPECT_THROW(kids[0].Children(), DerError);
}

TEST(Der, SealWithMissingPartsIsAnError) {
    // SES_Signature whose TBS_Sign holds only a version.
    std::string bytes("\x30\x05\x30\x03\x02\x01\x04", 7);
    EXPECT_TRUE(ofd::LooksLikeSesSignature(bytes));
    try {
        ofd::ParseSesSignature(bytes);
        FAIL();
    } catch (const DerError& e) {
        EXPECT_STREQ(e.what(), "电子印章缺失");
    }
}

// 2020-11-22 12:32:02 UTC, written every way producers write it; a time
// without a zone is China Standard Time.
TEST(SignTime, EveryFormProducersWriteAndNothingElse) {
    constexpr std::time_t kAt = 1606048322;
    struct Case {
        const char* text;
        bool asn1, utc;  // read as an ASN.1 time's content, UTCTime
        std::optional<std::time_t> expected;
    } cases[] = {
        {"20201122123202Z", true, false, kAt},
        {"20201122203202", true, false, kAt},
        {"20201122123202.5Z", true, false, kAt},
        {"20201122123202,123Z", true, false, kAt},
        {"20201122203202+0800", true, false, kAt},
        {"20201122043202-0800", true, false, kAt},
        {"202011221232Z", true, false, kAt - 2},
        {"201122123202Z", true, true, kAt},
        {"201122203202", true, true, kAt},
        {"991231235959Z", true, true, 946684799},
        {"2020-11-22 20:32:02", false, false, kAt},
        {"2020-11-22T12:32:02.377Z", false, false, kAt},
        {"2020-11-22T20:32:02+08:00", false, false, kAt},
        {" 20201122203202 ", false, false, kAt},
        {"2020/11/22 20:32:02", false, false, kAt},
        {"20201322203202", true, false, std::nullopt},
        {"20210229120000Z", true, false, std::nullopt},
        {"20200229120000Z", true, false, 1582977600},
        {"20201122243202", true, false, std::nullopt},
        {"2020112220320", true, false, std::nullopt},
        {"20201122203202+2500", true, false, std::nullopt},
        {"2020-11-22 20:32:02", true, false, std::nullopt},
        {"20201122203202Zjunk", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.asn1 ? ofd::ParseAsn1TimeText(c.text, c.utc) : ofd::ParseSignTime(c.text),
                  c.expected);
    }
}

}  // namespace
