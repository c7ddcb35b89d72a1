#include <gtest/gtest.h>
#include <sys/stat.h>
#include <openssl/evp.h>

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
        ASSERT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << n;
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
