#include <dlfcn.h>

#include <optional>
#include <thread>

#include "FakeService.h"
#include "ServiceFixture.h"
#include "service/HttpModule.h"
#include "service/Xmlprotocol.h"
#include "support/Codepage.h"
#include "support/Envelope.h"

TEST(Modules, TransportModulesLoadWithTheirExport) {
    for (const char* file : {"httplib.so", "httpcurl.so"}) {
        void* h = dlopen((kBuiltModules + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << file << ": " << dlerror();
        EXPECT_NE(dlsym(h, "HttpSend"), nullptr) << file;
        dlclose(h);
    }
}

// The modules themselves: raw body, answer unchanged, failures as business answers.
class ModuleTest : public ::testing::TestWithParam<const char*> {
  protected:
    std::unique_ptr<HttpModule> Load() {
        if (std::string(GetParam()) == "httplib.so")
            return std::make_unique<THttpLib>(kBuiltModules);
        return std::make_unique<THttpCurl>(kBuiltModules);
    }
};

TEST_P(ModuleTest, PostsTheRawBodyAndReturnsTheAnswerUnchanged) {
    const std::string gbkAnswer = ModuleReply("0", "", Item("0", "成功", "x"));
    FakeService service([&](const Recorded&) { return Reply{200, gbkAnswer}; });
    auto module = Load();
    ASSERT_TRUE(module->Loaded());
    const std::string body = "QUJD+/+/ab==";
    EXPECT_EQ(module->HttpSend(service.Base() + "rlx-ofdservice/OFDService", body), gbkAnswer);
    auto seen = service.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/rlx-ofdservice/OFDService");
    EXPECT_EQ(seen[0].body, body);  // "+" arrives as "+"
    EXPECT_EQ(seen[0].Header("content-type"), "text/plain; charset=UTF-8");
}

TEST_P(ModuleTest, OwnFailuresBecomeBusinessAnswersWithAReason) {
    FakeService failing([](const Recorded&) { return Reply{500, "boom"}; });
    struct Case {
        const char* name;
        std::string url;
        // The returncode and the start of the reason, for httplib.so and httpcurl.so.
        std::string code[2];
        std::string reason[2];
    };
    const bool curl = std::string(GetParam()) == "httpcurl.so";
    const std::string dead = "127.0.0.1:" + std::to_string(DeadPort());
    for (const Case& c : std::vector<Case>{
             {"http error", failing.Base() + "x", {"500", "500"}, {"http 500", "http 500"}},
             {"nothing listens",
              "http://" + dead + "/x",
              {"2", "7"},
              {"Connection", "Failed to connect to 127.0.0.1 port"}},
             {"not http",
              "ftp://" + dead + "/x",
              {"-1", "1"},
              {"unsupported address: ftp://", "Protocol \"ftp\" not supported"}},
             {"a local file",
              "file:///etc/passwd",
              {"-1", "1"},
              {"unsupported address: file://", "Protocol \"file\" not supported"}}}) {
        std::string answer = Load()->HttpSend(c.url, "body");
        EXPECT_EQ(envelope::TagValue(answer, "returncode"), c.code[curl]) << c.name;
        std::string msg = GbkToUtf8(envelope::TagValue(answer, "returnmsg"));
        EXPECT_EQ(msg.rfind(std::string(GetParam()) + ": " + c.reason[curl], 0), 0u)
            << c.name << ": " << msg;
    }
}

TEST_P(ModuleTest, ConcurrentCallersKeepTheirOwnAnswers) {
    FakeService service([](const Recorded& r) { return Reply{200, "echo:" + r.body}; });
    auto module = Load();
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                std::string body = std::string(100 + t * 10 + i, static_cast<char>('a' + t));
                if (module->HttpSend(service.Base() + "s", body) != "echo:" + body) ++wrong[t];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Both, ModuleTest, ::testing::Values("httplib.so", "httpcurl.so"), [](const auto& info) {
        return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

using TransportsTest = ServiceTest;

TEST_F(TransportsTest, SelectTransportLoadsWhatTheModeNeedsAndFallsBackToCurl) {
    struct Case {
        const char* name;
        int mode;
        std::vector<const char*> installed;
        int result, modeAfter;
        bool writesSetting;
    };
    for (const Case& c :
         std::vector<Case>{{"httplib present", 1, {"httplib.so", "httpcurl.so"}, 0, 1, false},
                           {"above 2 counts as 1", 3, {"httplib.so"}, 0, 3, false},
                           {"httplib missing", 1, {"httpcurl.so"}, 0, 2, true},
                           {"both missing", 1, {}, -1, 2, false},
                           {"curl present", 2, {"httpcurl.so"}, 0, 2, false},
                           {"curl missing", 2, {"httplib.so"}, -1, 2, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (const char* m : c.installed) Install({m});
        m_app.m_HttpLib = c.mode;
        Transports transports(m_app);
        EXPECT_EQ(transports.SelectTransport(), c.result);
        EXPECT_EQ(m_app.m_HttpLib.load(), c.modeAfter);
        EXPECT_EQ(transports.Module(c.modeAfter) != nullptr, c.result == 0);
        std::string log = LogText();
        if (c.writesSetting) {
            EXPECT_EQ(IniHttplib(), 2);
            EXPECT_NE(log.find("httplib模块不存在，重新开始httpcurl模块"), std::string::npos)
                << log;
            EXPECT_NE(log.find("httpcurl模块设置成功，写本地httplib=2"), std::string::npos) << log;
        } else {
            EXPECT_FALSE(fs::exists(m_app.m_AppPath + "lqreader.INI"));
        }
    }
}

TEST_F(TransportsTest, SwitchToCurlStoresTheChoiceOnce) {
    Install({"httplib.so", "httpcurl.so"});
    m_app.m_HttpLib = 1;
    Transports transports(m_app);
    ASSERT_EQ(transports.SelectTransport(), 0);

    std::vector<std::thread> workers;  // two workers falling back at once
    std::vector<int> results(4, 1);
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] { results[i] = transports.SwitchToCurl(); });
    for (auto& w : workers) w.join();
    EXPECT_EQ(results, std::vector<int>(4, 0));
    EXPECT_EQ(m_app.m_HttpLib.load(), 2);
    EXPECT_NE(transports.Module(2), nullptr);
    EXPECT_EQ(IniHttplib(), 2);
    std::string log = LogText();
    const std::string line = "httpcurl模块切换成功，写本地httplib=2";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged more than once";

    fs::remove(m_app.m_AppPath + "lqreader.INI");
    EXPECT_EQ(transports.SwitchToCurl(), 0);  // already 2: nothing written
    EXPECT_FALSE(fs::exists(m_app.m_AppPath + "lqreader.INI"));
}

TEST_F(TransportsTest, SwitchToCurlWithoutTheModuleLeavesModeTwoAndRequestsSayWhy) {
    Install({"httplib.so"});
    FakeService service([](const Recorded&) { return Reply{200, ""}; });
    ServiceEnv& env = Env(1, service.Base());
    EXPECT_EQ(m_transports->SwitchToCurl(), -1);
    EXPECT_EQ(m_app.m_HttpLib.load(), 2);
    XmlProtocol request(env);
    request.RequestEx("OFDImgSvg");
    EXPECT_EQ(request.Request(), -1);
    EXPECT_EQ(request.LastError(), "网络模块httpcurl.so不存在!");
}
