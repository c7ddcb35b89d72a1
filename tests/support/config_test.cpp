#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/Config.h"
#include "support/Ini.h"

namespace fs = std::filesystem;

TEST(Version, LastDotDroppedAndShortTailPadded) {
    struct Case { const char* file; const char* version; };
    for (const Case& c : std::vector<Case>{{"1.0.1.720", "1.0.10720"},
                                           {"1.0.1.5", "1.0.105"},
                                           {"2.3.4.1234", "2.3.41234"},
                                           {"2.3.4.123456", "2.3.412345"},
                                           {"1.0", "100"},
                                           {"nodot", ""}}) {
        EXPECT_EQ(MakeVersion(c.file), c.version) << c.file;
    }
    EXPECT_EQ(MakeVersion(config::kFileVersion), "1.0.10720");
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_config_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_app.m_AppPath = m_dir.string() + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void Write(const char* name, const std::string& text) { std::ofstream(m_dir / name) << text; }
    fs::path m_dir;
    AppState m_app;
};

TEST_F(ConfigTest, NoFilesGiveDefaults) {
    EXPECT_EQ(ReadZoomIndex(m_app), 0);
    LoadConfig(m_app);
    EXPECT_EQ(m_app.m_HttpLib, 2);
    EXPECT_EQ(m_app.m_Version, "1.0.10720");
    EXPECT_EQ(m_app.m_UpgradeURL, config::kDefaultUpgradeURL);
    ReadServiceURL(m_app);
    EXPECT_EQ(m_app.m_FPURL, "");
    EXPECT_TRUE(fs::is_empty(m_dir));  // reading never creates a file
}

TEST_F(ConfigTest, ValuesAndTheirRules) {
    Write("lqread.ini", "[SETTING]\nzoomindex=6\n");
    Write("lqreader.INI", "[SETTING]\nhttplib=abc\n");
    Write("update.ini", "[INFO]\nurl=http://x/LQREADER/\n");
    Write("SERVER.INI", "[CONNECT]\nREQURL=http://h:1/qp-order/order/x\n");
    EXPECT_EQ(ReadZoomIndex(m_app), 6);
    LoadConfig(m_app);
    EXPECT_EQ(m_app.m_HttpLib, 2);                                 // not a number
    EXPECT_EQ(m_app.m_UpgradeURL, config::kDefaultUpgradeURL);     // case-sensitive name
    ReadServiceURL(m_app);
    EXPECT_EQ(m_app.m_FPURL, config::kOrderServiceURL);

    Write("lqreader.INI", "[SETTING]\nhttplib= 0 \n");
    Write("update.ini", "[INFO]\nurl=http://up/fp_upgrade/lqreader/\n");
    Write("SERVER.INI", "[CONNECT]\nREQURL=http://127.0.0.1:18750/\n");
    LoadConfig(m_app);
    ReadServiceURL(m_app);
    EXPECT_EQ(m_app.m_HttpLib, 0);
    EXPECT_EQ(m_app.m_UpgradeURL, "http://up/fp_upgrade/lqreader/");
    EXPECT_EQ(m_app.m_FPURL, "http://127.0.0.1:18750/");
}

TEST_F(ConfigTest, ASettingsNameTakenByAFolderReadsDefaultsAndRefusesWrites) {
    fs::create_directories(m_app.m_AppPath + config::kProgramIni);
    EXPECT_EQ(ReadIniInt(m_app.m_AppPath + config::kProgramIni, "SETTING", "httplib", 2), 2);
    EXPECT_FALSE(WriteIniString(m_app.m_AppPath + config::kProgramIni, "INFO", "VER", "1"));
    EXPECT_TRUE(fs::is_directory(m_app.m_AppPath + config::kProgramIni));
}

TEST_F(ConfigTest, WritesKeepOtherLinesAndConcurrentWritersLoseNothing) {
    Write("lqreader.INI", "; kept comment\n[SETTING]\nhttplib=1\n\n[INFO]\nVER=1.0.10720\n");
    const std::string file = m_app.m_AppPath + config::kProgramIni;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) WriteIniInt(file, "SETTING", "k" + std::to_string(t), i);
        });
    for (auto& w : writers) w.join();
    EXPECT_TRUE(WriteIniInt(file, "SETTING", "httplib", 2));

    EXPECT_EQ(ReadIniInt(file, "SETTING", "httplib", -1), 2);
    EXPECT_EQ(ReadIniString(file, "INFO", "VER"), "1.0.10720");
    for (int t = 0; t < 8; ++t) EXPECT_EQ(ReadIniInt(file, "SETTING", "k" + std::to_string(t), -1), 19);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_NE(text.str().find("; kept comment"), std::string::npos);
    // The layout stays "key=value", as the file had it.
    EXPECT_NE(text.str().find("\nhttplib=2\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nVER=1.0.10720\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find(" = "), std::string::npos) << text.str();
}
