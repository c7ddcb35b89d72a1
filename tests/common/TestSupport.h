// Shared by the tests of the core: a private temporary folder that also receives the
// log, and reading the log back.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace coretest {

namespace fs = std::filesystem;

inline const std::string kProgramDir = LQ_PROGRAM_DIR;

// A fresh folder per test, removed afterwards. TMPDIR and XDG_STATE_HOME point
// into it, so temporary files and the log of the code under test land there
// too; set them before starting threads.
class TempFolder {
  public:
    TempFolder() {
        static std::atomic<int> counter{0};
        static const fs::path base = fs::temp_directory_path();  // before TMPDIR is changed
        m_oldTmp = Env("TMPDIR");
        m_oldState = Env("XDG_STATE_HOME");
        m_path = base / ("lq_core_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(m_path);
        fs::create_directories(m_path / "tmp");
        setenv("TMPDIR", (m_path / "tmp").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_path / "state").c_str(), 1);
    }
    ~TempFolder() {
        Restore("TMPDIR", m_oldTmp);
        Restore("XDG_STATE_HOME", m_oldState);
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing "/", as a program folder is given.
    std::string Folder() const { return m_path.string() + "/"; }
    const fs::path& Path() const { return m_path; }
    // Where the code under test writes its log.
    fs::path LogFolder() const { return m_path / "state" / "lqreader" / "lqreaderlog"; }

    // The log entries' messages in order, the time stamps cut off.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const fs::path folder = LogFolder();
        if (!fs::exists(folder)) return lines;
        for (const auto& f : fs::directory_iterator(folder)) {
            std::ifstream in(f.path(), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // "yyyy-mm-dd hh:nn:ss:zzz " is 24 characters.
                lines.push_back(line.size() >= 24 ? line.substr(24) : line);
            }
        }
        return lines;
    }

  private:
    static std::optional<std::string> Env(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    fs::path m_path;
    std::optional<std::string> m_oldTmp;
    std::optional<std::string> m_oldState;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace coretest
