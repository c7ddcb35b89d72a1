#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "support/Aeslib.h"
#include "support/Base64.h"

namespace {
const std::string kProgramDir = LQ_PROGRAM_DIR;
}

TEST(Modules, EveryBuiltModuleLoadsWithAllItsExports) {
    struct Module { const char* file; std::vector<const char*> exports; };
    for (const Module& m : std::vector<Module>{
             {"aeslib.so", {"md5_string", "aes_encode", "aes_decode", "aes_encodebase64",
                            "aes_decodebase64", "sha256_hash"}}}) {
        void* h = dlopen((kProgramDir + m.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << m.file << ": " << dlerror();
        for (const char* e : m.exports) EXPECT_NE(dlsym(h, e), nullptr) << m.file << " " << e;
        dlclose(h);
    }
}

TEST(CAESLib, RoundTripsThroughTheRealModule) {
    CAESLib aes(kProgramDir);
    ASSERT_TRUE(aes.Loaded());
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">￥12.00 发票</svg>";

    std::string b64 = aes.aes_encodebase64(svg, kPageKey);
    EXPECT_EQ(Base64Encode(Base64Decode(b64)), b64);  // standard Base64
    EXPECT_EQ(Base64Decode(b64).size(), svg.size() + 28);  // nonce + ciphertext + tag
    EXPECT_EQ(aes.aes_decodebase64(b64, kPageKey), svg);
    EXPECT_NE(aes.aes_encodebase64(svg, kPageKey), b64);  // a fresh nonce each time

    std::string hex = aes.aes_encode("a.ofd\r\nb.ofd", kHistoryKey);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(aes.aes_decode(hex, kHistoryKey), "a.ofd\r\nb.ofd");

    EXPECT_EQ(aes.md5_string("abc", ""), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(aes.sha256_hash("abc", "").substr(0, 8), "BA7816BF");
}

TEST(CAESLib, WrongKeyOrDamagedTextAlwaysGivesEmpty) {
    CAESLib aes(kProgramDir);
    ASSERT_TRUE(aes.Loaded());
    // Every wrong key is detected, not one in 256 let through as garbage.
    std::string b64 = aes.aes_encodebase64("page", kPageKey);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(aes.aes_decodebase64(b64, "key" + std::to_string(i)), "");

    std::string altered = b64;
    altered[20] = altered[20] == 'A' ? 'B' : 'A';
    std::string hex = aes.aes_encode("history", kHistoryKey);
    struct Case { const char* name; std::string text; bool hex; };
    for (const Case& c : std::vector<Case>{{"altered", altered, false},
                                           {"truncated", b64.substr(0, b64.size() - 4), false},
                                           {"not base64", "!!!!" + b64, false},
                                           {"line break", b64.substr(0, 8) + "\n" + b64.substr(8), false},
                                           {"empty", "", false},
                                           {"short", "QUJD", false},
                                           {"hex odd", hex.substr(1), true},
                                           {"hex junk", "ZZ" + hex, true}}) {
        std::string out = c.hex ? aes.aes_decode(c.text, kHistoryKey) : aes.aes_decodebase64(c.text, kPageKey);
        EXPECT_EQ(out, "") << c.name;
    }
}

TEST(CAESLib, ConcurrentCallersKeepTheirOwnResults) {
    CAESLib aes(kProgramDir);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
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
    CAESLib aes("/nonexistent/");
    EXPECT_FALSE(aes.Loaded());
    EXPECT_EQ(aes.aes_encodebase64("x", kPageKey), "");
    EXPECT_EQ(aes.aes_decode("x", kHistoryKey), "");
}
