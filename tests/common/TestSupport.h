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

// A fresh folder per test, removed afterwards. TMPDIR points into it, so the log
// of the code under test lands there too; set it before starting threads.
class TempFolder {
  public:
    TempFolder() {
        static std::atomic<int> counter{0};
        static const fs::path base = fs::temp_directory_path();  // before TMPDIR is changed
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? std::optional<std::string>(old) : std::nullopt;
        m_path = base / ("lq_core_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(m_path);
        fs::create_directories(m_path / "tmp");
        setenv("TMPDIR", (m_path / "tmp").c_str(), 1);
    }
    ~TempFolder() {
        if (m_oldTmp)
            setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing "/", as a program folder is given.
    std::string Folder() const { return m_path.string() + "/"; }
    const fs::path& Path() const { return m_path; }

    // The log entries' messages in order, the time stamps cut off.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        fs::path folder = m_path / "tmp" / "lqreaderlog";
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
    fs::path m_path;
    std::optional<std::string> m_oldTmp;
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
