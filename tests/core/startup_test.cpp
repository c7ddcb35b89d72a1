// The splash's update check against a loopback upgrade server, and the start
// of the updater.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "FakeService.h"
#include "TestData.h"
#include "TestSupport.h"
#include "app/AppState.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "startup/LocalService.h"
#include "startup/UpdateCheck.h"
#include "support/Aeslib.h"
#include "support/Ini.h"
#include "tabs/Retrieval.h"

using namespace coretest;

TEST(UpdateCheck, VersionTextAndComparison) {
    struct Found {
        const char* answer;
        std::optional<std::string> version;
    };
    for (const Found& f : std::vector<Found>{
             {"<xml><version>1.0.10721</version></xml>", "1.0.10721"},
             {"<version>a</version><version>b</version>", "a"},
             {"</version><version>1.0.2</version>", std::nullopt},  // the first close comes first
             {"<version></version>", ""},
             {"<Version>1</Version>", std::nullopt},
             {"", std::nullopt}}) {
        EXPECT_EQ(startup::RemoteVersion(f.answer), f.version) << f.answer;
    }
    struct Compared {
        const char* remote;
        const char* local;
        bool newer;
    };
    for (const Compared& c :
         std::vector<Compared>{{"1.0.10721", "1.0.10720", true},
                               {"1.0.10720", "1.0.10720", false},
                               {"1.0.10719", "1.0.10720", false},
                               {"1.0.9", "1.0.10720", true},  // bytes, not numbers
                               {"1.0.107201", "1.0.10720", true},
                               {"1.0.1072", "1.0.10720", false},
                               {"1.0.\xb0", "1.0.1", true}}) {  // unsigned bytes
        EXPECT_EQ(startup::IsNewerVersion(c.remote, c.local), c.newer)
            << c.remote << " vs " << c.local;
    }
    EXPECT_EQ(startup::UpdatePrompt("1.0.10721"), "检测到新版本1.0.10721，是否立即更新?");
}

class UpdateServerTest : public ::testing::Test {
  protected:
    UpdateServerTest() {
        m_app.m_AppPath = m_tmp.Folder();
        m_app.m_Version = "1.0.10720";
        m_app.m_UpgradeURL = m_server.Base() + "fp_upgrade/lqreader/";
    }
    void InstallUpdater(const std::string& script) {
        const std::string path = m_app.m_AppPath + startup::kUpdaterName;
        WriteFile(path, "#!/bin/sh\n" + script);
        chmod(path.c_str(), 0755);
    }

    TempFolder m_tmp;
    AppState m_app;
    std::string m_version = "1.0.10721";
    int m_status = 200;
    FakeService m_server{[this](const Recorded&) {
        return Reply{m_status, "<root><version>" + m_version + "</version></root>"};
    }};
};

TEST_F(UpdateServerTest, OnlyAnInstalledUpdaterAndANewerVersionOfferAnUpdate) {
    EXPECT_EQ(startup::CheckForUpdate(m_app), std::nullopt);  // no updater: no request
    EXPECT_TRUE(m_server.Requests().empty());

    InstallUpdater("exit 0\n");
    EXPECT_EQ(startup::CheckForUpdate(m_app), "1.0.10721");
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(m_server.Requests()[0].path, "/fp_upgrade/lqreader//Version.xml");
    EXPECT_EQ(m_server.Requests()[0].Header("expires").size(),
              29u);  // "Sat, 12 Dec 2026 17:46:14 GMT"

    m_version = "1.0.10720";
    EXPECT_EQ(startup::CheckForUpdate(m_app), std::nullopt);
    m_version = "1.0.10721";
    m_status = 404;
    EXPECT_EQ(startup::CheckForUpdate(m_app), std::nullopt);
    m_app.m_UpgradeURL = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/lqreader/";
    EXPECT_EQ(startup::CheckForUpdate(m_app), std::nullopt);
}

TEST_F(UpdateServerTest, StartingTheUpdaterRecordsTheVersionFirst) {
    const std::string marker = m_tmp.Folder() + "started";
    InstallUpdater("echo \"$* in $(pwd)\" > '" + marker + "'\n");
    ASSERT_TRUE(startup::StartUpdater(m_app));
    EXPECT_EQ(ReadIniString(m_app.m_AppPath + "lqreader.INI", "INFO", "VER"), "1.0.10720");
    std::string folder = m_app.m_AppPath;
    folder.pop_back();
    // The updater runs on its own; its line may take a moment to be written.
    const std::string expected = "auto=1 in " + folder + "\n";
    for (int i = 0; i < 500 && ReadFile(marker) != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(marker), expected);

    // VER cannot be written (the INI's name is taken by a folder): nothing starts.
    fs::remove(marker);
    fs::remove(m_app.m_AppPath + "lqreader.INI");
    fs::create_directories(m_app.m_AppPath + "lqreader.INI");
    EXPECT_FALSE(startup::StartUpdater(m_app));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(LocalService, OnlyLoopbackAddressesAreLocal) {
    struct Case {
        const char* url;
        std::optional<std::pair<std::string, int>> address;
    };
    for (const Case& c : std::vector<Case>{
             {"http://127.0.0.1:18750/", std::pair<std::string, int>{"127.0.0.1", 18750}},
             {"http://localhost:8080/x/", std::pair<std::string, int>{"localhost", 8080}},
             {"http://127.1.2.3/", std::pair<std::string, int>{"127.1.2.3", 80}},
             {"http://[::1]:9000/", std::pair<std::string, int>{"::1", 9000}},
             {"http://192.168.1.5:18750/", std::nullopt},
             {"http://ofd.example.cn:18750/", std::nullopt},
             {"https://127.0.0.1:18750/", std::nullopt},
             {"http://127.0.0.1:99999/", std::nullopt},
             {"http://127.0.0.1:x/", std::nullopt},
             {"", std::nullopt}}) {
        auto a = startup::LocalAddress(c.url);
        EXPECT_EQ(a ? std::optional(std::pair(a->host, a->port)) : std::nullopt, c.address)
            << c.url;
    }
    // Any service address can be probed, local or not.
    for (const Case& c : std::vector<Case>{
             {"http://ofd.example.cn:18750/x/", std::pair<std::string, int>{"ofd.example.cn", 18750}},
             {"https://ofd.example.cn/", std::pair<std::string, int>{"ofd.example.cn", 443}},
             {"http://[2001:db8::1]/", std::pair<std::string, int>{"2001:db8::1", 80}},
             {"ftp://ofd.example.cn/", std::nullopt},
             {"http://:80/", std::nullopt}}) {
        auto a = startup::UrlAddress(c.url);
        EXPECT_EQ(a ? std::optional(std::pair(a->host, a->port)) : std::nullopt, c.address)
            << c.url;
    }
}

class LocalServiceTest : public ::testing::Test {
  protected:
    LocalServiceTest() {
        m_app.m_AppPath = m_tmp.Folder();
        m_app.m_HttpLib = 2;
        m_app.m_FPURL = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/";
    }
    ~LocalServiceTest() override {
        if (m_started.pid > 0) kill(m_started.pid, SIGTERM);
    }
    TempFolder m_tmp;
    AppState m_app;
    startup::ServiceStart m_started{startup::ServiceStart::NotLocal};
};

TEST_F(LocalServiceTest, ASilentLocalAddressGetsTheBundledServiceStarted) {
    fs::create_symlink(kProgramDir + "ofdservice", m_app.m_AppPath + "ofdservice");
    m_started = startup::EnsureLocalService(m_app, std::chrono::seconds(20));
    ASSERT_EQ(m_started.outcome, startup::ServiceStart::Started);
    EXPECT_GT(m_started.pid, 0);
    EXPECT_TRUE(startup::Answers(*startup::LocalAddress(m_app.m_FPURL), std::chrono::seconds(1)));
    // Running now: a second start leaves it alone.
    EXPECT_EQ(startup::EnsureLocalService(m_app).outcome, startup::ServiceStart::AlreadyAnswering);
}

TEST_F(LocalServiceTest, NothingIsStartedForARemoteAddressOrWithoutTheProgram) {
    EXPECT_EQ(startup::EnsureLocalService(m_app, std::chrono::milliseconds(500)).outcome,
              startup::ServiceStart::NotStarted);  // no ofdservice in the program folder
    m_app.m_FPURL = "http://192.0.2.1:18750/";
    EXPECT_EQ(startup::EnsureLocalService(m_app).outcome, startup::ServiceStart::NotLocal);
    // Mode 0 posts to the relay, whatever REQURL says.
    m_app.m_HttpLib = 0;
    m_app.m_RelayURL = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/transfer/";
    EXPECT_EQ(startup::EnsureLocalService(m_app, std::chrono::milliseconds(500)).outcome,
              startup::ServiceStart::NotStarted);
}

// The pid of the service the reader started last, from its log line, among
// the lines from `from` on; 0 when none started there.
pid_t LastStartedPid(const TempFolder& tmp, std::size_t from) {
    pid_t pid = 0;
    const std::string mark = "（进程";
    const auto lines = tmp.LogLines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (auto at = lines[i].find(mark); at != std::string::npos)
            pid = std::atoi(lines[i].c_str() + at + mark.size());
    return pid;
}

TEST_F(LocalServiceTest, TheServiceKilledWhileTheReaderRunsIsStartedAgainAndTheNextFileOpens) {
    for (const char* name : {"ofdservice", "aeslib.so", "httpcurl.so"})
        fs::create_symlink(kProgramDir + name, m_app.m_AppPath + name);
    const startup::ServiceAddress address = *startup::LocalAddress(m_app.m_FPURL);
    for (const int mode : {0, 2}) {
        SCOPED_TRACE("transport mode " + std::to_string(mode));
        m_app.m_HttpLib = mode;
        m_app.m_RelayURL = m_app.m_FPURL + "transfer/";
        fs::remove(m_app.m_AppPath + "data3.dat");  // both documents come from the service
        CAESLib aes(m_app.m_AppPath);
        Transports transports(m_app);
        if (mode >= 1) {
            ASSERT_EQ(transports.SelectTransport(), 0);
        }
        ServiceEnv env{m_app, aes, transports};
        PageRetrieval retrieval(env);

        m_started = startup::EnsureLocalService(m_app, std::chrono::seconds(20));
        ASSERT_EQ(m_started.outcome, startup::ServiceStart::Started);
        __TabData first, next;
        std::string error;
        ASSERT_EQ(retrieval.FillTabDataEx(first, testdata::Path("invoice.ofd").string(), error), 0)
            << error;

        kill(m_started.pid, SIGKILL);
        m_started.pid = 0;
        for (int i = 0; i < 500 && startup::Answers(address, std::chrono::milliseconds(100)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(startup::Answers(address, std::chrono::milliseconds(100)));
        const std::size_t logged = m_tmp.LogLines().size();

        const int opened =
            retrieval.FillTabDataEx(next, testdata::Path("hello.ofd").string(), error);
        m_started.pid = LastStartedPid(m_tmp, logged);  // stopped by the fixture if a check fails
        ASSERT_EQ(opened, 0) << error;
        EXPECT_GT(next.pageCount, 0);
        const auto log = m_tmp.LogLines();
        EXPECT_NE(std::find(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(),
                            "OFD服务无响应，本地服务已重新启动，再试一次"),
                  log.end());
        ASSERT_GT(m_started.pid, 0);
        kill(m_started.pid, SIGTERM);
        for (int i = 0; i < 500 && startup::Answers(address, std::chrono::milliseconds(100)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_started.pid = 0;
    }
}
