#include <gtest/gtest.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Hex.h"
#include "support/Md5.h"
#include "support/XmlEscape.h"

TEST(Base64, EncodesWithPaddingByFinalGroupSize) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"M", "TQ=="},
                                           {"Ma", "TWE="},
                                           {"Man", "TWFu"},
                                           {std::string("\0\xff\x10", 3), "AP8Q"},
                                           {"\xfb\xff", "+/8="}}) {
        EXPECT_EQ(Base64Encode(c.in), c.out) << c.out;
    }
}

TEST(Base64, RoundTripsEveryLengthOfRandomBytes) {
    std::mt19937 rng(7);
    for (int n = 0; n < 300; ++n) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        const std::string text = Base64Encode(bytes);
        ASSERT_EQ(Base64Decode(text), bytes) << n;
        std::string canonical;
        ASSERT_TRUE(Base64DecodeCanonical(text, canonical)) << n;
        ASSERT_EQ(canonical, bytes) << n;
    }
}

TEST(Base64, DecoderStopsAtPaddingAndSkipsNothing) {
    // "=" in the third or fourth place ends decoding, whatever follows.
    EXPECT_EQ(Base64Decode("TQ==TWFu"), "M");
    EXPECT_EQ(Base64Decode("TWE=TWFu"), "Ma");
    // A line break is not skipped: it enters the stream as -1 and corrupts bytes.
    EXPECT_NE(Base64Decode("TWFu\r\nTWFu"), "ManMan");
    EXPECT_EQ(Base64Decode("TWFu\r\nTWFu").size(), 7u);
    // A lone trailing character still yields one (garbage) byte.
    EXPECT_EQ(Base64Decode("TWFuT").size(), 4u);
}

TEST(Base64, CanonicalDecoderTakesOnlyCanonicalTextWholeOrInAnyPieces) {
    struct Case {
        std::string text;
        bool canonical;
        std::string bytes;
    };
    const std::vector<Case> cases{{"", true, ""},
                                  {"TQ==", true, "M"},
                                  {"TWE=", true, "Ma"},
                                  {"TWFuTWFu", true, "ManMan"},
                                  {"+/8=", true, "\xfb\xff"},
                                  {"TQ=", false, ""},
                                  {"TWFuT", false, ""},
                                  {"TQ==TWFu", false, ""},  // padding before the end
                                  {"TWE=TWFu", false, ""},
                                  {"T===", false, ""},
                                  {"====", false, ""},
                                  {"TW=u", false, ""},
                                  {"TWFu\r\nTWFu", false, ""},
                                  {"TW u", false, ""},
                                  {std::string("TW\0u", 4), false, ""},
                                  {"TWFu%2B==", false, ""}};
    for (const Case& c : cases) {
        std::string out = "kept";
        EXPECT_EQ(Base64DecodeCanonical(c.text, out), c.canonical) << c.text;
        if (c.canonical) {
            EXPECT_EQ(out, "kept" + c.bytes) << c.text;
        }
        // Split at every point, and into single characters: the same verdict.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            std::string streamed;
            Base64Stream stream(streamed);
            stream.Feed(c.text.substr(0, cut));
            stream.Feed(c.text.substr(cut));
            EXPECT_EQ(stream.Finish(), c.canonical) << c.text << " cut at " << cut;
            if (c.canonical) {
                EXPECT_EQ(streamed, c.bytes);
            }
        }
        std::string single;
        Base64Stream stream(single);
        for (char ch : c.text) stream.Feed({&ch, 1});
        EXPECT_EQ(stream.Finish(), c.canonical) << c.text;
    }
}

TEST(Base64, CanonicalDecoderReadsLongTextAndFindsOneBadCharacterAnywhere) {
    std::mt19937 rng(11);
    for (std::size_t n : {3070u, 3072u, 3073u, 9000u, 20001u}) {  // around the decoder's blocks
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        const std::string text = Base64Encode(bytes);
        std::string out;
        ASSERT_TRUE(Base64DecodeCanonical(text, out)) << n;
        EXPECT_EQ(out, bytes);
        std::string pieces;
        Base64Stream stream(pieces);
        for (std::size_t at = 0; at < text.size();) {  // pieces of random sizes, in order
            const std::size_t take = 1 + rng() % 5000;
            stream.Feed(std::string_view(text).substr(at, take));
            at += take;
        }
        EXPECT_TRUE(stream.Finish()) << n;
        EXPECT_EQ(pieces, bytes);
        for (std::size_t at : {std::size_t{0}, text.size() / 2, text.size() - 5}) {
            for (char bad : {'=', '\n', '%', '\x80'}) {
                std::string damaged = text;
                damaged[at] = bad;
                std::string ignored;
                EXPECT_FALSE(Base64DecodeCanonical(damaged, ignored)) << n << " " << at;
            }
        }
    }
    // Every byte outside the alphabet, at every place of a text long enough to
    // be read many characters at a time, is found.
    const std::string text = Base64Encode(std::string(150, '\x5a'));
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_TRUE(IsBase64Alphabet(text));
    EXPECT_TRUE(IsBase64Alphabet(alphabet + alphabet));
    for (int bad = 0; bad < 256; ++bad) {
        if (alphabet.find(static_cast<char>(bad)) != std::string::npos) continue;
        for (std::size_t at = 0; at < text.size(); ++at) {
            std::string damaged = text;
            damaged[at] = static_cast<char>(bad);
            ASSERT_FALSE(IsBase64Alphabet(damaged)) << bad << " at " << at;
            if (bad == '=' && at + 1 == text.size()) continue;  // a padded last group
            std::string ignored;
            ASSERT_FALSE(Base64DecodeCanonical(damaged, ignored)) << bad << " at " << at;
        }
    }
}

TEST(Base64, ReadFileEncodesWholeFileAndEveryReadFailureIsEmpty) {
    auto path = std::filesystem::temp_directory_path() / "lq_b64_test.bin";
    std::string bytes("a\0b\xff", 4);
    bytes += std::string(200000, 'z');  // more than one read buffer
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(ReadFileBase64(path.string()), Base64Encode(bytes));
    std::filesystem::remove(path);
    EXPECT_EQ(ReadFileBase64(path.string()), "");

    // Opening succeeds, reading fails: a folder named like a document (EISDIR),
    // and a file whose first read is an I/O error (EIO), even for root.
    auto folder = std::filesystem::temp_directory_path() / "lq_b64_test.ofd";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(ReadFileBase64(folder.string()), "");
    std::filesystem::remove(folder);
    EXPECT_EQ(ReadFileBase64("/proc/self/mem"), "");

    // A named pipe nobody writes to: nothing to read, and no waiting for it.
    auto pipe = std::filesystem::temp_directory_path() / "lq_b64_test_pipe.ofd";
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBase64(pipe.string()), "");
    std::filesystem::remove(pipe);
}

TEST(Md5, MatchesRfc1321AndOpenSsl) {
    EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(
        Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57EDF4A22BE3C955AC49DA2E2107B67A");
    // Lengths around the 56- and 64-byte padding boundaries.
    for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 1000}) {
        std::string text(n, 'x');
        unsigned char d[16];
        EVP_Digest(text.data(), text.size(), d, nullptr, EVP_md5(), nullptr);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", d[i]);
        EXPECT_EQ(Md5Hex(text), hex) << n;
    }
}

TEST(Md5, HashesOnlyUpToFirstNul) {
    EXPECT_EQ(Md5Hex(std::string("abc\0def", 7)), Md5Hex("abc"));
}

TEST(Codepage, ConvertsChineseBothWaysAndRejectsInvalidInput) {
    const std::string utf8 = "打开文件失败";
    std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk.size(), 12u);  // two bytes a character in GBK
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToGbk("\xff\xfe abc"), "");
    EXPECT_EQ(GbkToUtf8("\x81"), "");  // truncated double-byte character
    EXPECT_TRUE(IsUtf8(utf8));
    EXPECT_FALSE(IsUtf8(gbk));
}

// IsUtf8 checks without converting; iconv's UTF-8 reader is what it must agree with.
TEST(Codepage, IsUtf8AgreesWithIconvOnEveryKindOfSequence) {
    auto iconvTakes = [](const std::string& text) {
        iconv_t cd = iconv_open("UTF-8", "UTF-8");
        std::string out(text.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(text.data());
        char* o = out.data();
        std::size_t inLeft = text.size(), outLeft = out.size();
        const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
        iconv_close(cd);
        return ok;
    };
    for (const char* s :
         {"\xed\x9f\xbf", "\xed\xa0\x80" /* surrogate */, "\xc0\x80" /* overlong */, "\xe0\x80\x80",
          "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xfe", "a\xc3"})
        EXPECT_EQ(IsUtf8(s), iconvTakes(s)) << s;
    // Lead bytes of every length, continuation bytes at the edges of each
    // form's range, ASCII runs long enough for the eight-byte steps.
    const unsigned char pieces[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0,
                                    0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xf7,
                                    0xf8, 0xfb, 0xfc, 0xfd, 0xfe, 0xff, 0x84, 0x88, 0x83, 0x87};
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) {
        std::string text = rng() % 2 ? "0123456789" : "";
        for (int n = 1 + rng() % 8; n > 0; --n)
            text.push_back(static_cast<char>(pieces[rng() % sizeof pieces]));
        ASSERT_EQ(IsUtf8(text), iconvTakes(text)) << testing::PrintToString(text);
    }
}

TEST(TextCodes, HexAndXmlEscapingHaveOneMeaningEverywhere) {
    EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa5\xff", 4)), "000FA5FF");
    EXPECT_EQ(HexEncode("\xa5", HexDigits::Lower), "a5");
    EXPECT_EQ(XmlEscaped("a<b>&\"c\""), "a&lt;b&gt;&amp;\"c\"");
    EXPECT_EQ(XmlEscaped("a<b>&\"c\"", XmlPlace::Attribute), "a&lt;b&gt;&amp;&quot;c&quot;");
    // Tab, line feed and carriage return stay; other control characters go.
    EXPECT_EQ(XmlEscaped(std::string("x\x01\ty\n\r\x1fz\0", 9)), "x\ty\n\rz");
    // In an attribute they are references: a parser would make them spaces.
    EXPECT_EQ(XmlEscaped("a\tb\nc\rd", XmlPlace::Attribute), "a&#9;b&#10;c&#13;d");
    EXPECT_EQ(XmlEscaped("发票 ￥9"), "发票 ￥9");
}
