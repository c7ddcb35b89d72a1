// The splash's update check against a loopback upgrade server, and the start
// of the updater.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <thread>

#include "FakeService.h"
#include "TestData.h"
#include "TestSupport.h"
#include "app/AppState.h"
#include "app/Config.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "startup/LocalService.h"
#include "startup/UpdateCheck.h"
#include "support/Aeslib.h"
#include "support/Ini.h"
#include "support/RuntimeFolder.h"
#include "support/UnixUrl.h"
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

TEST(LocalService, AddressesOfServices) {
    struct Case {
        const char* url;
        std::optional<std::pair<std::string, int>> address;
    };
    for (const Case& c : std::vector<Case>{
             {"http://127.0.0.1:18750/", std::pair<std::string, int>{"127.0.0.1", 18750}},
             {"http://ofd.example.cn:18750/x/",
              std::pair<std::string, int>{"ofd.example.cn", 18750}},
             {"https://ofd.example.cn/", std::pair<std::string, int>{"ofd.example.cn", 443}},
             {"http://127.1.2.3/", std::pair<std::string, int>{"127.1.2.3", 80}},
             {"http://[2001:db8::1]/", std::pair<std::string, int>{"2001:db8::1", 80}},
             {"http://127.0.0.1:99999/", std::nullopt},
             {"http://127.0.0.1:x/", std::nullopt},
             {"ftp://ofd.example.cn/", std::nullopt},
             {"http://:80/", std::nullopt},
             {"", std::nullopt}}) {
        auto a = startup::UrlAddress(c.url);
        EXPECT_EQ(a ? std::optional(std::pair(a->host, a->port)) : std::nullopt, c.address)
            << c.url;
    }
    // A service on a socket: the socket's path, however its bytes are written.
    for (const char* socket :
         {"/run/user/1000/lqreader/ofdservice.sock", "/tmp/有 空格/%2F+x.sock"}) {
        auto a = startup::UrlAddress(unixurl::ForSocket(socket) + "transfer/");
        ASSERT_TRUE(a) << socket;
        EXPECT_EQ(a->socket, socket);
    }
    for (const char* url :
         {"http+unix://run%2Fx/", "http+unix:///", "http+unix://%2Fa%00b/", "http+unix://%2Fa%2/"})
        EXPECT_FALSE(startup::UrlAddress(url)) << url;
}

// The user's runtime folder: private, made for the test; the reader's service
// is the socket there.
class RuntimeFolderTest : public ::testing::Test {
  protected:
    RuntimeFolderTest() {
        fs::create_directories(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_oldRuntime = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    }
    ~RuntimeFolderTest() override {
        if (m_oldRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string Socket() const { return m_runtime + "/lqreader/ofdservice.sock"; }

    TempFolder m_tmp;
    std::string m_runtime = m_tmp.Folder() + "run";
    std::optional<std::string> m_oldRuntime;
};

TEST_F(RuntimeFolderTest, OnlyTheUsersOwnFolderHoldsItsService) {
    EXPECT_EQ(runtime::ServiceSocket(), Socket());
    EXPECT_EQ(fs::status(m_runtime + "/lqreader").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(startup::IsOwnLocalService(LocalServiceURL()));
    EXPECT_TRUE(startup::IsOwnLocalService(LocalServiceURL() + "transfer/"));
    EXPECT_FALSE(startup::IsOwnLocalService(unixurl::ForSocket(m_runtime + "/other.sock")));
    EXPECT_FALSE(startup::IsOwnLocalService(config::kBundledServiceURL));

    // A runtime folder others may enter is not the user's: the fallback in the
    // temporary folder is. One there that others may enter, or that is a
    // link, is refused.
    fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::others_exec);
    const std::string fallback = m_tmp.Folder() + "tmp/lqreader-" + std::to_string(geteuid());
    EXPECT_EQ(runtime::ServiceSocket(), fallback + "/ofdservice.sock");
    fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_exec);
    EXPECT_EQ(runtime::ServiceSocket(), "");
    fs::remove_all(fallback);
    fs::create_directory_symlink(m_runtime, fallback);
    EXPECT_EQ(runtime::ServiceSocket(), "");
}

// What another user (nobody) makes of this user's service: it runs as root
// here with XDG_RUNTIME_DIR still naming root's folder, as after `su`.
TEST_F(RuntimeFolderTest, AnotherUsersReaderNeverFindsThisUsersService) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (nobody)";
    const std::string own = LocalServiceURL();
    ASSERT_FALSE(own.empty());
    // A listener stands in for the service: only the path and its folder matter.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    Socket().copy(addr.sun_path, Socket().size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    fs::permissions(m_tmp.Folder() + "tmp", fs::perms::all | fs::perms::sticky_bit);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        const std::string mine = LocalServiceURL();
        const std::string seen =
            mine + "\n" + (startup::IsOwnLocalService(own) ? "own" : "not own") + "\n" +
            (startup::Answers(*startup::UrlAddress(own), std::chrono::seconds(1)) ? "answers"
                                                                                  : "silent");
        if (write(report[1], seen.data(), seen.size()) < 0) _exit(1);
        _exit(0);
    }
    close(report[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
    close(report[0]);
    waitpid(child, nullptr, 0);
    close(listener);
    const std::string nobodys =
        unixurl::ForSocket(m_tmp.Folder() + "tmp/lqreader-65534/ofdservice.sock");
    EXPECT_EQ(seen, nobodys + "\nnot own\nsilent");
}

class LocalServiceTest : public RuntimeFolderTest {
  protected:
    LocalServiceTest() {
        m_app.m_AppPath = m_tmp.Folder();
        m_app.m_HttpLib = 2;
        m_app.m_FPURL = LocalServiceURL();
        m_app.m_RelayURL = m_app.m_FPURL + "transfer/";
    }
    ~LocalServiceTest() override {
        if (m_started.pid > 0) kill(m_started.pid, SIGTERM);
    }
    void InstallProgram() {
        for (const char* name : {"ofdservice", "aeslib.so", "httpcurl.so"})
            fs::create_symlink(kProgramDir + name, m_app.m_AppPath + name);
    }
    // Waits for the service, a child of this process, to end; its exit status,
    // or -1 when it still runs after `limit`.
    static int WaitForExit(pid_t pid, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    AppState m_app;
    startup::ServiceStart m_started{startup::ServiceStart::NotLocal};
};

TEST_F(LocalServiceTest, ASilentLocalServiceIsStartedOnTheUsersSocketOnce) {
    InstallProgram();
    m_started = startup::EnsureLocalService(m_app, std::chrono::seconds(20));
    ASSERT_EQ(m_started.outcome, startup::ServiceStart::Started);
    EXPECT_GT(m_started.pid, 0);
    EXPECT_TRUE(fs::is_socket(Socket()));
    EXPECT_TRUE(startup::Answers(*startup::UrlAddress(m_app.m_FPURL), std::chrono::seconds(1)));
    // Running now: a second start leaves it alone, and a second service on
    // the same socket gives up instead of taking it over.
    EXPECT_EQ(startup::EnsureLocalService(m_app).outcome, startup::ServiceStart::AlreadyAnswering);
    const pid_t second = fork();
    if (second == 0) {
        execl((kProgramDir + "ofdservice").c_str(), "ofdservice", "--socket", Socket().c_str(),
              nullptr);
        _exit(127);
    }
    EXPECT_EQ(WaitForExit(second, std::chrono::seconds(20)), 1);
    EXPECT_TRUE(startup::Answers(*startup::UrlAddress(m_app.m_FPURL), std::chrono::seconds(1)));
}

TEST_F(LocalServiceTest, NothingIsStartedForAnotherAddressOrWithoutTheProgram) {
    EXPECT_EQ(startup::EnsureLocalService(m_app, std::chrono::milliseconds(500)).outcome,
              startup::ServiceStart::NotStarted);  // no ofdservice in the program folder
    InstallProgram();
    m_app.m_FPURL = "http://192.0.2.1:18750/";
    EXPECT_EQ(startup::EnsureLocalService(m_app).outcome, startup::ServiceStart::NotLocal);
    // A silent port on this machine is somebody's: a service there would
    // serve every user, so none is started.
    m_app.m_FPURL = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/";
    EXPECT_EQ(startup::EnsureLocalService(m_app).outcome, startup::ServiceStart::NotLocal);
    // Mode 0 posts to the relay, whatever REQURL says.
    m_app.m_HttpLib = 0;
    m_started = startup::EnsureLocalService(m_app, std::chrono::seconds(20));
    EXPECT_EQ(m_started.outcome, startup::ServiceStart::Started);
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

bool Logged(const TempFolder& tmp, const std::string& text) {
    for (const std::string& line : tmp.LogLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Waits until the log holds `text`; false when it does not within a minute.
bool WaitForLog(const TempFolder& tmp, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Logged(tmp, text)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(LocalServiceTest, TheServiceKilledWhileTheReaderRunsIsStartedAgainAndTheNextFileOpens) {
    InstallProgram();
    const startup::ServiceAddress address = *startup::UrlAddress(m_app.m_FPURL);
    for (const int mode : {0, 2}) {
        SCOPED_TRACE("transport mode " + std::to_string(mode));
        m_app.m_HttpLib = mode;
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

// The service the reader starts stays while a reader of the user runs, and
// ends once none does and it has been idle for its time (1 s here, 2 minutes
// in the reader), taking its socket with it.
TEST_F(LocalServiceTest, TheReadersServiceEndsAfterItsLastReader) {
    // The service is started as a grandchild: it comes back to this process
    // when its parent ends, so that its end can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    InstallProgram();
    auto reader = std::make_unique<startup::ReaderPresence>();
    ASSERT_TRUE(reader->Held());
    m_started =
        startup::EnsureLocalService(m_app, std::chrono::seconds(20), std::chrono::seconds(1));
    ASSERT_EQ(m_started.outcome, startup::ServiceStart::Started);
    CAESLib aes(m_app.m_AppPath);
    Transports transports(m_app);
    ASSERT_EQ(transports.SelectTransport(), 0);
    ServiceEnv env{m_app, aes, transports};
    __TabData tab;
    std::string error;
    ASSERT_EQ(PageRetrieval(env).FillTabDataEx(tab, testdata::Path("invoice.ofd").string(), error),
              0)
        << error;

    // Idle past its time while the reader runs: it stays.
    ASSERT_TRUE(WaitForLog(m_tmp, "ofdservice 已空闲，仍有阅读器在运行"));
    reader.reset();
    EXPECT_EQ(WaitForExit(m_started.pid, std::chrono::seconds(30)), 0);
    m_started.pid = 0;
    EXPECT_FALSE(fs::exists(Socket()));
    EXPECT_TRUE(Logged(m_tmp, "ofdservice 已空闲1秒且没有阅读器在运行，退出"));
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}
