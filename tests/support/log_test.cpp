#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/Log.h"

namespace fs = std::filesystem;

namespace {

// "yyyy-mm-dd hh:nn:ss:zzz": every '9' of the pattern stands for a digit.
bool IsStamp(std::string_view s) {
    constexpr std::string_view pattern = "9999-99-99 99:99:99:999";
    if (s.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != pattern[i])
            return false;
    return true;
}

}  // namespace

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tmp = fs::temp_directory_path() / ("lq_log_test_" + std::to_string(::getpid()));
        fs::remove_all(m_tmp);
        fs::create_directories(m_tmp);
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        setenv("TMPDIR", m_tmp.c_str(), 1);
    }
    void TearDown() override {
        if (m_oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", m_oldTmp.c_str(), 1);
        fs::remove_all(m_tmp);
    }
    std::string ReadAll() {
        std::string all;
        for (auto& f : fs::directory_iterator(m_tmp / "lqreaderlog")) {
            std::ifstream in(f.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }
    fs::path m_tmp;
    std::string m_oldTmp;
};

TEST_F(LogTest, WritesBothEntryFormsWithCrLfIntoDailyFile) {
    WriteLog("httplib=2");
    WriteLog("http://127.0.0.1/", "请求URL:");
    WriteLog("");
    WriteLog("two\r\nlines");

    auto files = std::vector<fs::path>();
    for (auto& f : fs::directory_iterator(m_tmp / "lqreaderlog")) files.push_back(f.path());
    ASSERT_EQ(files.size(), 1u);

    std::string name = files[0].filename().string();
    EXPECT_EQ(name.size(), std::string("log_20240131.txt").size());
    EXPECT_EQ(name.substr(0, 4), "log_");
    EXPECT_EQ(name.substr(12), ".txt");

    // Stamps vary; everything else is fixed byte for byte.
    const std::string all = ReadAll();
    const std::size_t n = std::string_view("2024-01-31 10:05:07:123").size();
    struct Piece { std::size_t stampAt; std::string rest; };
    std::size_t at = 0;
    for (const Piece& p : std::vector<Piece>{{0, " httplib=2\r\n"},
                                             {1, "请求URL: \r\nhttp://127.0.0.1/\r\n"},
                                             {0, " \r\n"},
                                             {0, " two\r\nlines\r\n"}}) {
        if (p.stampAt == 1) {
            ASSERT_EQ(all.substr(at, 1), "[");
            ++at;
        }
        ASSERT_TRUE(IsStamp(all.substr(at, n))) << all.substr(at);
        at += n;
        ASSERT_EQ(all.substr(at, p.rest.size()), p.rest);
        at += p.rest.size();
    }
    EXPECT_EQ(at, all.size());
}

TEST_F(LogTest, ThreadsNeverInterleaveInsideAnEntry) {
    constexpr int kThreads = 8, kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::string body(300, static_cast<char>('a' + t));
            for (int i = 0; i < kEntries; ++i) WriteLog(body, i % 2 ? "T:" : "");
        });
    for (auto& th : threads) th.join();

    std::istringstream lines(ReadAll());
    std::string line;
    int bodies = 0;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        if (line[0] == '[') continue;  // the stamp line of a titled entry
        std::string body = line.substr(line.find_last_of(' ') + 1);
        body.pop_back();
        ASSERT_EQ(body.size(), 300u) << line;
        ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos) << line;
        ++bodies;
    }
    EXPECT_EQ(bodies, kThreads * kEntries);
}

TEST_F(LogTest, UnwritableFolderLosesEntrySilently) {
    fs::remove_all(m_tmp / "lqreaderlog");
    std::ofstream(m_tmp / "lqreaderlog") << "a file where the folder should be";
    EXPECT_NO_THROW(WriteLog("lost"));
}
