#include <gtest/gtest.h>

#include <random>

#include "support/Base64.h"
#include "support/Codepage.h"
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

// The answer's frame around DATA is the joined answer cut where DATA goes.
TEST(Envelope, AnswerFramesAreTheAnswersAroundTheirData) {
    const std::string data = "<IMAGELIST><PAGE>QUJD</PAGE></IMAGELIST>";
    AnswerFrame relay = RelayAnswerFrame(1005, "文档过大：<页数>");
    EXPECT_EQ(relay.head + data + relay.tail, RelayAnswer(1005, "文档过大：<页数>", data));
    auto module = ModuleAnswerFrame("0", "", 1003, "OFD文件无法打开");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->head + data + module->tail,
              ModuleAnswer("0", "", ModuleItem(1003, "OFD文件无法打开", data)));
    EXPECT_FALSE(ModuleAnswerFrame("0", "", 0, "\xF0\x9F\x98\x80"));  // no GBK form
}

// The relay value as each layer would read it on its own: form decoding,
// "%2B" back to "+", Base64 that must be canonical, XML that must be UTF-8.
std::optional<std::string> LayerByLayer(std::string_view field) {
    std::string b64 = FormDecode(field);
    for (std::size_t at; (at = b64.find("%2B")) != std::string::npos;) b64.replace(at, 3, "+");
    if (!IsBase64(b64)) return std::nullopt;
    std::string xml = Base64Decode(b64);
    if (!IsUtf8(xml)) return std::nullopt;
    return xml;
}

TEST(Envelope, RelayFieldDecodesInOnePassAsLayerByLayer) {
    std::string xml = "<REQUEST><OFD_BYTES>";
    for (int i = 0; i < 3000; ++i) xml += "~~>?中文" + std::to_string(i);  // many "+" and "/"
    xml += "</OFD_BYTES></REQUEST>";
    const std::string wire = FormEncode(RelayValue(xml));  // as the reader posts it
    ASSERT_GT(wire.size(), 3 * 4096u);                     // past the decoder's blocks
    ASSERT_NE(wire.find("%252B"), std::string::npos);
    std::vector<std::string> cases{wire,
                                   RelayValue(xml),  // "%2B" not form-encoded again
                                   Base64Encode(xml),
                                   "QUJD%2b",  // "%2b" decodes to "+" itself
                                   "QUJD%252b",
                                   "QUJD%25",
                                   "QUJ%",
                                   "QU%2",
                                   "QU%2BD",
                                   "Q%25%32%42D",
                                   "%2BQ%2F%3D",
                                   "QUJD%",
                                   "%%2BQUJ",
                                   Base64Encode("\xff\xfe"),
                                   ""};
    std::mt19937 rng(3);
    const std::string marks = "%2B5A=+/ \x80";
    for (int i = 0; i < 3000; ++i) {  // damaged copies of a short wire value
        std::string damaged = FormEncode(RelayValue("<R>~~~?>" + std::to_string(i) + "</R>"));
        for (int n = 1 + rng() % 3; n > 0; --n) {
            const std::size_t at = rng() % (damaged.size() + 1);
            const char mark = marks[rng() % marks.size()];
            if (rng() % 2 && at < damaged.size())
                damaged[at] = mark;
            else
                damaged.insert(at, 1, mark);
        }
        cases.push_back(damaged);
    }
    for (const std::string& field : cases) {
        std::string decoded = "kept";
        const auto expected = LayerByLayer(field);
        ASSERT_EQ(DecodeRelayValue(field, true, decoded), expected.has_value()) << field;
        if (expected) {
            EXPECT_EQ(decoded, "kept" + *expected) << field;
        }
    }
    EXPECT_EQ(RelayXml(RelayValue(xml)), xml);
}

TEST(Envelope, EncodedFieldIsTheValueAsItStandsFoundByItsDecodedName) {
    EXPECT_EQ(FormFieldEncoded("a=1&x%6Dl=%252B&b=2", "xml"), "%252B");
    EXPECT_EQ(FormFieldEncoded("xml", "xml"), "");
    EXPECT_EQ(FormFieldEncoded("xmlx=1&a=2", "xml"), std::nullopt);
    EXPECT_EQ(ModuleDataIn("<DATA>c2Vh</DATA>"), "c2Vh");
    EXPECT_EQ(ModuleDataIn("<DATA>c2Vh"), "");
    EXPECT_EQ(ModuleDataIn("\xff<DATA>c2Vh</DATA>"), std::nullopt);
}
