/*
 * Checks the shared modules the program loads at run time and the cipher routines beneath them.
 * The module test opens each built library by path and looks up its exports. The CAESLib tests go
 * through the wrapper, which loads aeslib.so from a program folder. They cover Base64 and hex
 * round trips, empty results with a logged reason on failure, calls from several threads, and a
 * folder without the module. GuardedResult must turn any exception into a text, and the cipher's
 * appending forms must match its whole-text forms at sizes near a block edge.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ModuleExport.h"
#include "TestSupport.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/cipher/AesGcm.h"

namespace {
// LQ_PROGRAM_DIR is joined straight onto file names, so it must end in a path separator.
const std::string kProgramDir = LQ_PROGRAM_DIR;
}

TEST(Modules, EveryBuiltModuleLoadsWithAllItsExports) {
    struct Module {
        const char* file;
        std::vector<const char*> exports;
    };
    for (const Module& m :
         std::vector<Module>{{"aeslib.so",
                              {"md5_string", "aes_encode", "aes_decode", "aes_encodebase64",
                               "aes_decodebase64", "sha256_hash"}},
                             {"printofdlib.so", {"PrintOFD"}}}) {
        // RTLD_NOW resolves every undefined symbol while loading, so a missing dependency fails
        // here, with dlerror naming it, and not at a first call; RTLD_LOCAL keeps the library's
        // symbols out of later lookups.
        void* h = dlopen((kProgramDir + m.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << m.file << ": " << dlerror();
        for (const char* e : m.exports) EXPECT_NE(dlsym(h, e), nullptr) << m.file << " " << e;
        dlclose(h);
    }
}

TEST(CAESLib, RoundTripsThroughTheRealModule) {
    // CAESLib loads the module from the given folder; Loaded reports whether that worked.
    CAESLib aes(kProgramDir);
    ASSERT_TRUE(aes.Loaded());
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">￥12.00 发票</svg>";

    std::string b64 = aes.aes_encodebase64(svg, kPageKey);
    // Re-encoding the decoded bytes gives the same text only for standard padded Base64 with no
    // line breaks.
    EXPECT_EQ(Base64Encode(Base64Decode(b64)), b64);       // standard Base64
    // GCM leaves the ciphertext as long as the plaintext, so the 28 extra bytes are the nonce and
    // tag around it.
    EXPECT_EQ(Base64Decode(b64).size(), svg.size() + 28);  // nonce + ciphertext + tag
    EXPECT_EQ(aes.aes_decodebase64(b64, kPageKey), svg);
    EXPECT_NE(aes.aes_encodebase64(svg, kPageKey), b64);  // a fresh nonce each time

    std::string hex = aes.aes_encode("a.ofd\r\nb.ofd", kHistoryKey);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(aes.aes_decode(hex, kHistoryKey), "a.ofd\r\nb.ofd");

    // Both digests are the well-known ones for "abc", in upper-case hex.
    EXPECT_EQ(aes.md5_string("abc", ""), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(aes.sha256_hash("abc", "").substr(0, 8), "BA7816BF");
}

TEST(CAESLib, WrongKeyOrDamagedTextAlwaysGivesEmptyAndLogsWhy) {
    coretest::TempFolder tmp;  // receives the log
    CAESLib aes(kProgramDir);
    ASSERT_TRUE(aes.Loaded());
    // Every wrong key is detected, not one in 256 let through as garbage.
    std::string b64 = aes.aes_encodebase64("page", kPageKey);
    // Out of 300 wrong keys, a check that let one key in 256 through would be expected to pass at
    // least once and fail the loop.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(aes.aes_decodebase64(b64, "key" + std::to_string(i)), "");

    std::string altered = b64;
    // Swapping one letter keeps the text valid Base64 of the same length, so only the
    // authentication check can reject it.
    altered[20] = altered[20] == 'A' ? 'B' : 'A';
    std::string hex = aes.aes_encode("history", kHistoryKey);
    const std::string b64Failed = "aeslib.so aes_decodebase64失败：";
    const std::string hexFailed = "aeslib.so aes_decode失败：";
    struct Case {
        const char* name;
        std::string text;
        bool hex;
        std::string logged;
    };
    // Dropping four characters keeps valid Base64 but loses three bytes at the end, which
    // authentication catches. Four characters give three bytes, short of the 28 any sealed text
    // has. A hex text of odd length cannot be whole bytes.
    for (const Case& c : std::vector<Case>{
             {"altered", altered, false, b64Failed + "认证失败：密钥不符或密文已损坏"},
             {"truncated", b64.substr(0, b64.size() - 4), false,
              b64Failed + "认证失败：密钥不符或密文已损坏"},
             {"not base64", "!!!!" + b64, false, b64Failed + "密文不是Base64文本"},
             {"line break", b64.substr(0, 8) + "\n" + b64.substr(8), false,
              b64Failed + "密文不是Base64文本"},
             {"empty", "", false, b64Failed + "密文过短，不完整"},
             {"short", "QUJD", false, b64Failed + "密文过短，不完整"},
             {"hex odd", hex.substr(1), true, hexFailed + "密文不是十六进制文本"},
             {"hex junk", "ZZ" + hex, true, hexFailed + "密文不是十六进制文本"}}) {
        std::string out =
            c.hex ? aes.aes_decode(c.text, kHistoryKey) : aes.aes_decodebase64(c.text, kPageKey);
        EXPECT_EQ(out, "") << c.name;
        // The log's last line must be this case's reason, so each failure writes its line after
        // anything logged before.
        EXPECT_EQ(tmp.LogLines().back(), c.logged) << c.name;
    }
}

TEST(CAESLib, ConcurrentCallersKeepTheirOwnResults) {
    CAESLib aes(kProgramDir);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    // Each thread uses its own length and letter, so a result crossing from another thread would
    // differ and count as a failure.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string plain(1000 + t, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i)
                if (aes.aes_decodebase64(aes.aes_encodebase64(plain, kPageKey), kPageKey) != plain)
                    ++failures[t];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST(CAESLib, MissingModuleGivesEmptyTexts) {
    // A folder without the module leaves the wrapper unloaded, and each call then answers with an
    // empty text.
    CAESLib aes("/nonexistent/");
    EXPECT_FALSE(aes.Loaded());
    EXPECT_EQ(aes.aes_encodebase64("x", kPageKey), "");
    EXPECT_EQ(aes.aes_decode("x", kHistoryKey), "");
}

TEST(Modules, NoExceptionLeavesAnExport) {
    // The first callable gives the result. If it throws, the second gets the exception's message,
    // or "unknown error" for a non-standard exception, and its return is given; a throwing handler
    // gives the empty text.
    auto fail = []() -> std::string { throw std::runtime_error("inside"); };
    // A failure handler that fails too (it allocates while memory is short) gives "".
    EXPECT_STREQ(
        GuardedResult(fail, [](const std::string&) -> std::string { throw std::bad_alloc(); }), "");
    EXPECT_STREQ(GuardedResult(fail, [](const std::string& m) { return "error: " + m; }),
                 "error: inside");
    EXPECT_STREQ(
        GuardedResult([]() -> std::string { throw 42; }, [](const std::string& m) { return m; }),
        "unknown error");
    EXPECT_STREQ(GuardedResult([] { return std::string("fine"); },
                               [](const std::string&) { return std::string(); }),
                 "fine");
}

// The service seals page lists straight into its answer and opens requests
// into a buffer it keeps: both stage the bytes a block at a time.
TEST(Cipher, AppendingFormsMatchTheWholeTextFormsAcrossTheirBlocks) {
    std::mt19937 rng(9);
    // The sealed length n + 28 reaches 12288 bytes, 4096 groups of three, at n = 12260; 12258,
    // 12259 and 12260 all encode to 16384 characters, with two, one and no padding characters.
    for (std::size_t n : {0u, 1u, 2u, 12258u, 12259u, 12260u, 12288u, 40000u}) {
        std::string plain(n, '\0');
        for (char& b : plain) b = static_cast<char>(rng());
        std::string answer = "<PAGE>";
        ASSERT_TRUE(cipher::SealBase64Append(answer, plain, kPageKey)) << n;
        ASSERT_EQ(answer.compare(0, 6, "<PAGE>"), 0);
        const std::string text = answer.substr(6);
        // For example n = 0 seals to 28 bytes, rounded up to ten groups of three, so 40
        // characters.
        EXPECT_EQ(text.size(), (n + 28 + 2) / 3 * 4) << n;
        EXPECT_EQ(cipher::OpenBase64(text, kPageKey), plain) << n;
        // The scratch buffer starts with text in it, so leftovers there must not reach the output.
        std::string opened = "<?xml?>", scratch = "old";
        ASSERT_TRUE(cipher::OpenBase64Append(text, kPageKey, opened, scratch)) << n;
        EXPECT_EQ(opened, "<?xml?>" + plain) << n;
    }
    const std::string sealed = cipher::SealBase64("request", kRequestKey);
    struct Case {
        std::string text;
        cipher::Failure why;
    };
    // A text sealed under the request key fails authentication when opened with the page key.
    for (const Case& c : std::vector<Case>{{sealed, cipher::Failure::Authentication},  // page key
                                           {"", cipher::Failure::TooShort},
                                           {Base64Encode("short"), cipher::Failure::TooShort},
                                           {sealed + "\n", cipher::Failure::NotBase64},
                                           {"%%%%", cipher::Failure::NotBase64}}) {
        std::string opened = "<?xml?>", scratch;
        cipher::Failure why = cipher::Failure::None;
        EXPECT_FALSE(cipher::OpenBase64Append(c.text, kPageKey, opened, scratch, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_EQ(opened, "<?xml?>") << c.text;  // nothing of a failed text is left behind
    }
}
