// A private program folder (links to the chosen real modules), a private log
// folder, and the ServiceEnv a request borrows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>

#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Ini.h"

namespace fs = std::filesystem;

inline const std::string kBuiltModules = LQ_PROGRAM_DIR;

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static int serial = 0;
        m_tmp = fs::temp_directory_path() /
                ("lq_service_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::remove_all(m_tmp);
        fs::create_directories(m_tmp / "prog");
        fs::create_directories(m_tmp / "tmp");
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", (m_tmp / "tmp").c_str(), 1);
        const char* oldState = std::getenv("XDG_STATE_HOME");
        m_oldState = oldState ? std::optional<std::string>(oldState) : std::nullopt;
        setenv("XDG_STATE_HOME", (m_tmp / "tmp").c_str(), 1);
        m_app.m_AppPath = (m_tmp / "prog").string() + "/";
        m_app.m_Version = "1.0.10720";
    }
    void TearDown() override {
        m_env.reset();
        m_transports.reset();
        if (m_oldTmp)
            setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (m_oldState)
            setenv("XDG_STATE_HOME", m_oldState->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_tmp);
    }

    // Links the named modules of the build into the program folder.
    void Install(std::initializer_list<const char*> modules) {
        for (const char* m : modules) fs::create_symlink(kBuiltModules + m, m_app.m_AppPath + m);
    }

    // The environment for `mode`, with short relay time-outs. Module modes load
    // their module as start-up would.
    ServiceEnv& Env(int mode, const std::string& serviceUrl,
                    std::chrono::milliseconds read = std::chrono::milliseconds(1000)) {
        m_app.m_HttpLib = mode;
        m_app.m_FPURL = serviceUrl;
        m_app.m_RelayURL = serviceUrl + "transfer/";
        m_transports = std::make_unique<Transports>(
            m_app, HttpTimeouts{std::chrono::milliseconds(2000), read});
        if (mode >= 1) m_transports->SelectTransport();
        m_env = std::make_unique<ServiceEnv>(ServiceEnv{m_app, m_aes, *m_transports});
        return *m_env;
    }

    static std::string Slurp(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string LogText() const {
        std::string all;
        const fs::path folder = m_tmp / "tmp" / "lqreader" / "lqreaderlog";
        if (!fs::exists(folder)) return all;
        for (auto& f : fs::directory_iterator(folder)) all += Slurp(f.path());
        return all;
    }
    // httplib of [SETTING] in the program INI, -1 when absent.
    int IniHttplib() const {
        return ReadIniInt(m_app.m_AppPath + "lqreader.INI", "SETTING", "httplib", -1);
    }

    fs::path m_tmp;
    std::optional<std::string> m_oldTmp;
    std::optional<std::string> m_oldState;
    AppState m_app;
    CAESLib m_aes{kBuiltModules};
    std::unique_ptr<Transports> m_transports;
    std::unique_ptr<ServiceEnv> m_env;
};
