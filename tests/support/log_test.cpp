/*
 * Checks WriteLog, which appends entries to a daily file under
 * XDG_STATE_HOME/lqreader/lqreaderlog. Each LogTest points XDG_STATE_HOME at a fresh per-process
 * folder, so every test starts with no log folder and ReadAll sees only its own entries. The tests
 * pin down the byte layout of plain and titled entries, check that concurrent writers never split
 * an entry, and check that a deleted file or folder is made again. They also require the folders
 * to be owner-only and refused when they are links or belong to another owner.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/Log.h"

namespace fs = std::filesystem;

namespace {

// "yyyy-mm-dd hh:nn:ss:zzz": every '9' of the pattern stands for a digit.
bool IsStamp(std::string_view s) {
    // Example: "2024-01-31 10:05:07:123" matches, since every '9' position holds a digit and every
    // other position holds the pattern's own character.
    constexpr std::string_view pattern = "9999-99-99 99:99:99:999";
    if (s.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(s[i]))
                              : s[i] != pattern[i])
            return false;
    return true;
}

std::string ReadFile(const fs::path& path) {
    // Binary mode, so CRLF pairs reach the caller unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tmp = fs::temp_directory_path() / ("lq_log_test_" + std::to_string(::getpid()));
        fs::remove_all(m_tmp);
        fs::create_directories(m_tmp);
        const char* old = std::getenv("XDG_STATE_HOME");
        // An unset variable is stored as an empty string, and TearDown unsets it in that case.
        m_oldState = old ? old : "";
        setenv("XDG_STATE_HOME", m_tmp.c_str(), 1);
    }
    void TearDown() override {
        if (m_oldState.empty())
            unsetenv("XDG_STATE_HOME");
        else
            setenv("XDG_STATE_HOME", m_oldState.c_str(), 1);
        fs::remove_all(m_tmp);
    }
    fs::path Logs() const { return m_tmp / "lqreader" / "lqreaderlog"; }
    std::string ReadAll() {
        std::string all;
        // All files are concatenated in directory order; tests that expect one file check that
        // first.
        for (auto& f : fs::directory_iterator(Logs())) {
            std::ifstream in(f.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }
    fs::path m_tmp;
    std::string m_oldState;
};

TEST_F(LogTest, WritesBothEntryFormsWithCrLfIntoDailyFile) {
    WriteLog("httplib=2");
    WriteLog("http://127.0.0.1/", "请求URL:");
    WriteLog("");
    WriteLog("two\r\nlines");

    auto files = std::vector<fs::path>();
    for (auto& f : fs::directory_iterator(Logs())) files.push_back(f.path());
    // All four entries land in the one file for today.
    ASSERT_EQ(files.size(), 1u);

    std::string name = files[0].filename().string();
    // "log_" plus an eight-digit date plus ".txt" is 16 characters; only the length and the fixed
    // parts are checked, since the date varies.
    EXPECT_EQ(name.size(), std::string("log_20240131.txt").size());
    EXPECT_EQ(name.substr(0, 4), "log_");
    EXPECT_EQ(name.substr(12), ".txt");

    // Stamps vary; everything else is fixed byte for byte.
    const std::string all = ReadAll();
    const std::size_t n = std::string_view("2024-01-31 10:05:07:123").size();
    // stampAt is 1 for the titled form, which opens with '[' before its stamp; rest is everything
    // after the stamp.
    struct Piece {
        std::size_t stampAt;
        std::string rest;
    };
    std::size_t at = 0;
    // A plain entry is stamp, space, message and CRLF, even for an empty message, and a CRLF
    // inside the message is kept. The titled entry puts its title and a space after the stamp,
    // ends that line, then writes the message on its own line.
    for (const Piece& p : std::vector<Piece>{{0, " httplib=2\r\n"},
                                             {1, "请求URL: \r\nhttp://127.0.0.1/\r\n"},
                                             {0, " \r\n"},
                                             {0, " two\r\nlines\r\n"}}) {
        if (p.stampAt == 1) {
            ASSERT_EQ(all.substr(at, 1), "[");
            ++at;
        }
        // Printing the rest of the file shows where the layout went wrong.
        ASSERT_TRUE(IsStamp(all.substr(at, n))) << all.substr(at);
        at += n;
        ASSERT_EQ(all.substr(at, p.rest.size()), p.rest);
        at += p.rest.size();
    }
    // Nothing may follow the fourth entry.
    EXPECT_EQ(at, all.size());
}

TEST_F(LogTest, ThreadsNeverInterleaveInsideAnEntry) {
    constexpr int kThreads = 8, kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread's body is 300 copies of its own letter, so a body mixing letters or of
            // another length reveals interleaving.
            std::string body(300, static_cast<char>('a' + t));
            // Odd entries use the titled form, even ones the plain form.
            for (int i = 0; i < kEntries; ++i) WriteLog(body, i % 2 ? "T:" : "");
        });
    for (auto& th : threads) th.join();

    std::istringstream lines(ReadAll());
    std::string line;
    int bodies = 0;
    // getline splits at '\n', so every line keeps the '\r' of its CRLF.
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        if (line[0] == '[') continue;  // the stamp line of a titled entry
        // A titled entry's body line has no space: find_last_of gives npos, and npos + 1 wraps to
        // 0, taking the whole line. A plain entry's body follows the space after its stamp.
        std::string body = line.substr(line.find_last_of(' ') + 1);
        body.pop_back();
        ASSERT_EQ(body.size(), 300u) << line;
        ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos) << line;
        ++bodies;
    }
    // 8 threads times 200 entries gives 1600 bodies.
    EXPECT_EQ(bodies, kThreads * kEntries);
}

// The day's file is kept open between entries; one deleted meanwhile, alone
// or with its folders, is made again rather than written to unseen.
TEST_F(LogTest, ADeletedLogIsMadeAgainByTheNextEntry) {
    // First only the files are removed, then the whole program folder with its subfolders.
    for (const bool wholeFolder : {false, true}) {
        WriteLog("before");
        if (wholeFolder)
            fs::remove_all(m_tmp / "lqreader");
        else
            for (auto& f : fs::directory_iterator(Logs())) fs::remove(f.path());
        WriteLog("after");
        const std::string all = ReadAll();
        // The entry written before deletion must not reappear, so the new file starts empty.
        EXPECT_EQ(all.find("before"), std::string::npos) << wholeFolder;
        EXPECT_NE(all.find(" after\r\n"), std::string::npos) << wholeFolder;
    }
}

TEST_F(LogTest, UnwritableFolderLosesEntrySilently) {
    fs::create_directories(m_tmp / "lqreader");
    // A regular file takes the log folder's name, so the folder cannot be made.
    std::ofstream(Logs()) << "a file where the folder should be";
    EXPECT_NO_THROW(WriteLog("lost"));
}

// The folders and files are this user's alone, whatever the umask or what
// was there before.
TEST_F(LogTest, FoldersAreTheUsersOnlyAndFilesPrivate) {
    fs::create_directories(m_tmp / "lqreader");
    // The folder already exists and is open to all, so WriteLog must tighten an existing folder,
    // not only create new ones.
    fs::permissions(m_tmp / "lqreader", fs::perms::all);  // made by hand, open to all
    // With a umask of 0, newly made folders and files would be wide open unless WriteLog sets
    // their modes itself.
    const mode_t old = ::umask(0);
    WriteLog("entry");
    ::umask(old);
    auto mode = [](const fs::path& p) {
        // lstat reports a link's own mode instead of its target's.
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(m_tmp / "lqreader"), 0700u);
    EXPECT_EQ(mode(Logs()), 0700u);
    ASSERT_FALSE(fs::is_empty(Logs()));
    for (auto& f : fs::directory_iterator(Logs())) EXPECT_EQ(mode(f.path()), 0600u) << f.path();
    EXPECT_EQ(LogFolder(), Logs().string() + "/");
}

// Whoever could place something where the log goes must not be able to make
// the reader write into another file, or into a folder that is not its user's.
TEST_F(LogTest, PlantedLinksAndForeignFoldersAreRefused) {
    const fs::path victim = m_tmp / "victim.txt";
    const fs::path elsewhere = m_tmp / "elsewhere";
    // Opens the folder to all and hands it to uid 65534, which only root can do; chown's result
    // tells whether the case can be set up.
    auto giveAway = [](const fs::path& folder) {
        fs::permissions(folder, fs::perms::all);
        return ::chown(folder.c_str(), 65534, 65534) == 0;
    };
    struct Case {
        const char* name;
        std::function<bool()> plant;  // false: cannot be set up here
        bool folderRefused;           // every file of the folder is refused
    };
    const std::vector<Case> cases = {
        {"the day's file is a link to another file",
         [&] {
             fs::create_directories(Logs());
             // Links are planted for yesterday, today and tomorrow, so a date change between
             // planting and writing still hits a link.
             for (int days = -1; days <= 1; ++days) {  // whatever the date at the write
                 const std::time_t t = std::time(nullptr) + days * 86400;
                 std::tm local{};
                 localtime_r(&t, &local);
                 char name[32];
                 std::strftime(name, sizeof name, "log_%Y%m%d.txt", &local);
                 fs::create_symlink(victim, Logs() / name);
             }
             return true;
         },
         false},
        {"the log folder is a link",
         [&] {
             fs::create_directories(m_tmp / "lqreader");
             fs::create_symlink(elsewhere, Logs());
             return true;
         },
         true},
        {"the program's folder is a link",
         [&] {
             fs::create_directories(elsewhere / "lqreaderlog");
             fs::create_symlink(elsewhere, m_tmp / "lqreader");
             return true;
         },
         true},
        {"the program's folder belongs to another user",
         [&] {
             fs::create_directories(Logs());
             return giveAway(m_tmp / "lqreader");
         },
         true},
        {"the log folder belongs to another user",
         [&] {
             fs::create_directories(Logs());
             return giveAway(Logs());
         },
         true},
    };
    for (const Case& c : cases) {
        // Every case starts from no program folder, an empty elsewhere and a victim file holding
        // "victim".
        fs::remove_all(m_tmp / "lqreader");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        std::ofstream(victim) << "victim";
        if (!c.plant()) {
            std::cout << "[  SKIPPED ] " << c.name << ": only root can give a folder away\n";
            continue;
        }
        WriteLog("secret invoice path");
        // The victim must keep its content, so no link was followed.
        EXPECT_EQ(ReadFile(victim), "victim") << c.name;
        // symlink_status judges each entry itself, so the planted links do not count as files; any
        // regular file here is one the reader made.
        for (auto& f : fs::recursive_directory_iterator(m_tmp / "lqreader"))
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(f.path())))
                << c.name << ": wrote " << f.path();
        for (auto& f : fs::recursive_directory_iterator(elsewhere))
            EXPECT_FALSE(fs::is_regular_file(f.path())) << c.name << ": wrote " << f.path();
        if (c.folderRefused) {
            // For these cases the folder as a whole is refused, so opening any other log file
            // there fails too.
            EXPECT_EQ(OpenLogFile("ofdservice.out"), -1) << c.name;
        }
    }
}
