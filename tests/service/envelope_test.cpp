#include <gtest/gtest.h>

#include "support/Base64.h"
#include "support/Envelope.h"

using namespace envelope;

TEST(Envelope, TagValueFollowsTheFirstOpeningAndClosingTags) {
    struct Case {
        const char* name;
        std::string text, tag, value;
    };
    for (const Case& c : std::vector<Case>{
             {"plain", "<a><CODE>7</CODE></a>", "CODE", "7"},
             {"first of two", "<CODE>1</CODE><CODE>2</CODE>", "CODE", "1"},
             {"nested markup kept", "<item><R><C>0</C></R></item>", "item", "<R><C>0</C></R>"},
             {"empty element", "<MSG></MSG>", "MSG", ""},
             {"empty text", "", "CODE", ""},
             {"no opening tag", "x</CODE>", "CODE", ""},
             {"no closing tag", "<CODE>7", "CODE", ""},
             {"closing tag first", "</CODE>x<CODE>", "CODE", ""},
             {"attributes not matched", "<CODE a=\"1\">7</CODE>", "CODE", ""},
             {"case-sensitive", "<code>7</code>", "CODE", ""},
             {"prefix name not matched", "<CODEX>1</CODEX><CODE>2</CODE>", "CODE", "2"}}) {
        EXPECT_EQ(TagValue(c.text, c.tag), c.value) << c.name;
    }
}

TEST(Envelope, ReadCodeTrimsAndMapsNonNumbersToMinusNine) {
    struct Case {
        std::string text;
        int value;
    };
    for (const Case& c : std::vector<Case>{{"0", 0},
                                           {" 5 ", 5},
                                           {"\r\n\t-1\n", -1},
                                           {"", 0},
                                           {"  ", 0},
                                           {"abc", -9},
                                           {"5a", -9},
                                           {"1.5", -9},
                                           {"99999999999", -9},
                                           {"-", -9},
                                           {"+5", 5},
                                           {"+-5", -9},
                                           {"+", -9}}) {
        EXPECT_EQ(ReadCode(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(Envelope, FormEncodingEscapesTheListedCharactersAndBytesOutside33To128) {
    EXPECT_EQ(FormEncode("*#%<> []"), "%2A%23%25%3C%3E%20%5B%5D");
    EXPECT_EQ(FormEncode("%2B"), "%252B");
    // 33 and 128 are inside the range and travel as they are; 32 and 129 are not.
    EXPECT_EQ(FormEncode(std::string("!\x80\x81\x7f\x1f", 5)), std::string("!\x80%81\x7f%1F", 9));
    EXPECT_EQ(FormEncode("AZaz09+/=&?"), "AZaz09+/=&?");
    EXPECT_EQ(FormEncode("中"), "%E4%B8%AD");
    for (std::string s : {std::string("a b%2Bc*#"), std::string("中文<x>"), std::string()})
        EXPECT_EQ(FormDecode(FormEncode(s)), s);
    EXPECT_EQ(FormDecode("100%"), "100%");
    EXPECT_EQ(FormField("a=1&xml=%252B&b=2", "xml"), "%2B");
    EXPECT_EQ(FormField("a=1", "xml"), std::nullopt);
}

TEST(Envelope, RelayValueCarriesPlusAsPercent2BAndComesBack) {
    const std::string xml = "<REQUEST>~~~~~~中文</REQUEST>";
    ASSERT_NE(Base64Encode(xml).find('+'), std::string::npos);
    std::string value = RelayValue(xml);
    EXPECT_EQ(value.find('+'), std::string::npos);
    EXPECT_NE(value.find("%2B"), std::string::npos);
    EXPECT_EQ(RelayXml(value), xml);
    EXPECT_EQ(RelayXml(FormDecode(FormEncode(value))), xml);
    EXPECT_EQ(RelayXml("not base64!"), std::nullopt);
    EXPECT_EQ(RelayXml(Base64Encode("\xff\xfe")), std::nullopt);  // not UTF-8
}

TEST(Envelope, ModuleBodyWrapsTheEncryptedRequest) {
    std::string body = ModuleBody("c2VhbGVk+/==");
    EXPECT_EQ(Base64Decode(body),
              "<REQUEST><DATA_TYPE>1</DATA_TYPE><YH_ZD_BS>PC</YH_ZD_BS><DATA>c2VhbGVk+/==</DATA></"
              "REQUEST>");
    EXPECT_EQ(ModuleData(body), "c2VhbGVk+/==");
    EXPECT_EQ(ModuleData("%%%"), std::nullopt);
    EXPECT_EQ(ModuleData(Base64Encode("<REQUEST></REQUEST>")), std::nullopt);
}

TEST(Envelope, IsBase64AcceptsOnlyCanonicalText) {
    EXPECT_TRUE(IsBase64("QUJD"));
    EXPECT_TRUE(IsBase64("QUI="));
    EXPECT_TRUE(IsBase64("QQ=="));
    EXPECT_TRUE(IsBase64("ab+/"));
    for (const char* bad : {"", "QUJ", "Q===", "QU=D", "QUJD\n", "QU D", "QUJD%2B"})
        EXPECT_FALSE(IsBase64(bad)) << bad;
}

TEST(Envelope, AnswersCarryNoDeclarationAndEscapeTheirMessages) {
    EXPECT_EQ(RelayAnswer(3, "a<b", "<X>1</X>"),
              "<RESPONSE><RESULT>3</RESULT><MSG>a&lt;b</MSG><DATA><X>1</X></DATA></RESPONSE>");
    std::string item = ModuleItem(0, "", "d");
    EXPECT_EQ(item, "<RESPONSE><CODE>0</CODE><MESSAGE></MESSAGE><DATA>d</DATA></RESPONSE>");
    std::string answer = ModuleAnswer("1", "服务忙", item);
    EXPECT_EQ(TagValue(answer, "returncode"), "1");
    EXPECT_EQ(TagValue(answer, "returnmsg"), "\xB7\xFE\xCE\xF1\xC3\xA6");  // GBK
    EXPECT_EQ(TagValue(answer, "returnitem"), item);
}
