#include "Der.h"
#include "SesSignature.h"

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

}  // namespace
