/*
 * Exercises the reader's settings layer: version formatting, INI reading and writing, the service
 * address, and the choice between the program folder and the user's own folders. Each ConfigTest
 * gets a fresh program folder named after the process id, and a private runtime folder exported as
 * XDG_RUNTIME_DIR; both are removed afterwards. Settings are written as INI text into the program
 * folder, then read back through ReadZoomIndex, LoadConfig and ReadServiceURL into the AppState.
 * Tests that need a user who cannot write a folder fork a child, so permission changes, resource
 * limits and identity drops never reach the test process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/Config.h"
#include "support/Ini.h"
#include "support/UnixUrl.h"

namespace fs = std::filesystem;

TEST(Version, LastDotDroppedAndShortTailPadded) {
    // One row per input: the file version string and the version MakeVersion is expected to give.
    struct Case {
        const char* file;
        const char* version;
    };
    for (const Case& c : std::vector<Case>{{"1.0.1.720", "1.0.10720"},
                                           {"1.0.1.5", "1.0.105"},
                                           {"2.3.4.1234", "2.3.41234"},
                                           {"2.3.4.123456", "2.3.412345"},
                                           {"1.0", "100"},
                                           {"nodot", ""}}) {
        // Streaming the input into the failure message names the row that failed.
        EXPECT_EQ(MakeVersion(c.file), c.version) << c.file;
    }
    // The shipped file version must give the same string that LoadConfig is expected to set as
    // m_Version when no files are present.
    EXPECT_EQ(MakeVersion(config::kFileVersion), "1.0.10720");
}

class ConfigTest : public ::testing::Test {
  protected:
    // The pid in the folder name keeps parallel test processes apart, and remove_all first clears
    // a folder left by an earlier crashed run with the same pid.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_config_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The trailing slash matters: the tests build file paths by appending names straight to
        // m_AppPath.
        m_app.m_AppPath = m_dir.string() + "/";
        // The user's runtime folder, where the local service's socket is.
        m_runtime = m_dir.string() + "_run";
        fs::create_directories(m_runtime);
        // Owner-only access (0700) is what lets the runtime folder count as the user's own; the
        // bundled-service test widens it to make it stop counting.
        fs::permissions(m_runtime, fs::perms::owner_all);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // The previous value, or its absence, is kept so TearDown can put the environment back
        // exactly.
        m_oldRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    }
    void TearDown() override {
        if (m_oldRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(m_dir);
        fs::remove_all(m_runtime);
    }
    void Write(const char* name, const std::string& text) { std::ofstream(m_dir / name) << text; }
    // The address expected for the user's local service: the socket path under the runtime folder,
    // turned into a URL by unixurl::ForSocket.
    std::string LocalService() const {
        return unixurl::ForSocket(m_runtime + "/lqreader/ofdservice.sock");
    }
    fs::path m_dir;
    std::string m_runtime;
    std::optional<std::string> m_oldRuntime;
    AppState m_app;
};

TEST_F(ConfigTest, NoFilesGiveDefaults) {
    EXPECT_EQ(ReadZoomIndex(m_app), 0);
    LoadConfig(m_app);
    EXPECT_EQ(m_app.m_HttpLib, 2);
    EXPECT_EQ(m_app.m_Version, "1.0.10720");
    EXPECT_EQ(m_app.m_UpgradeURL, config::kDefaultUpgradeURL);
    ReadServiceURL(m_app);
    EXPECT_EQ(m_app.m_FPURL, LocalService());  // the user's own service
    EXPECT_EQ(m_app.m_RelayURL, LocalService() + "transfer/");
    // Every call above only read, so the program folder must still hold no entries.
    EXPECT_TRUE(fs::is_empty(m_dir));  // reading never creates a file

    // A SERVER.INI without the key is the installation's word: no address.
    Write("SERVER.INI", "[CONNECT]\n");
    ReadServiceURL(m_app);
    // Contrast with the first call: no SERVER.INI falls back to the local service, while an
    // existing SERVER.INI lacking REQURL gives an empty address.
    EXPECT_EQ(m_app.m_FPURL, "");
}

TEST_F(ConfigTest, ValuesAndTheirRules) {
    Write("lqread.ini", "[SETTING]\nzoomindex=6\n");
    Write("lqreader.INI", "[SETTING]\nhttplib=abc\n");
    Write("update.ini", "[INFO]\nurl=http://x/LQREADER/\n");
    Write("SERVER.INI", "[CONNECT]\nREQURL=http://h:1/qp-order/order/x\n");
    EXPECT_EQ(ReadZoomIndex(m_app), 6);
    LoadConfig(m_app);
    // "abc" does not parse as a number, so the default of 2 stays.
    EXPECT_EQ(m_app.m_HttpLib, 2);                              // not a number
    EXPECT_EQ(m_app.m_UpgradeURL, config::kDefaultUpgradeURL);  // case-sensitive name
    ReadServiceURL(m_app);
    // A REQURL pointing at the order path is replaced by the fixed kOrderServiceURL rather than
    // taken as written.
    EXPECT_EQ(m_app.m_FPURL, config::kOrderServiceURL);

    // Second round on the same AppState: each value must be overwritten, not merely left over from
    // the first round.
    Write("lqreader.INI", "[SETTING]\nhttplib= 0 \n");
    Write("update.ini", "[INFO]\nurl=http://up/fp_upgrade/lqreader/\n");
    Write("SERVER.INI", "[CONNECT]\nREQURL=http://ofd.example.cn:18750/\n");
    LoadConfig(m_app);
    ReadServiceURL(m_app);
    // The spaces around "0" are trimmed before parsing.
    EXPECT_EQ(m_app.m_HttpLib, 0);
    EXPECT_EQ(m_app.m_UpgradeURL, "http://up/fp_upgrade/lqreader/");
    EXPECT_EQ(m_app.m_FPURL, "http://ofd.example.cn:18750/");
    // Pointing the service at a remote host leaves the relay on the local socket.
    EXPECT_EQ(m_app.m_RelayURL, LocalService() + "transfer/");  // the relay stays local
}

// The address the installation names for the bundled service means this
// user's own service on its socket; any other address is taken as written.
TEST_F(ConfigTest, TheBundledServicesAddressIsTheUsersOwnService) {
    // requrl is the SERVER.INI value; local says whether it should map to the user's socket
    // instead of being used verbatim.
    struct Case {
        const char* requrl;
        bool local;
    };
    for (const Case& c : std::vector<Case>{{"http://127.0.0.1:18750/", true},
                                           {"http://127.0.0.1:18750", true},
                                           {"http://127.0.0.1:18751/", false},
                                           {"http://localhost:18750/", false},
                                           {"http://192.168.1.5:18750/", false},
                                           {"https://127.0.0.1:18750/", false}}) {
        // CRLF line endings, so the reader must accept files written that way.
        Write("SERVER.INI", std::string("[CONNECT]\r\nREQURL=") + c.requrl + "\r\n");
        ReadServiceURL(m_app);
        EXPECT_EQ(m_app.m_FPURL, c.local ? LocalService() : c.requrl) << c.requrl;
    }
    // Without a runtime folder of its own the user has no local service.
    fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::others_exec);
    fs::remove_all(m_runtime + "/lqreader");
    const char* tmp = std::getenv("TMPDIR");
    const std::string savedTmp = tmp ? tmp : "";
    // With the runtime folder refused and TMPDIR naming a folder that does not exist, no other
    // place for the socket remains.
    setenv("TMPDIR", (m_dir / "none").c_str(), 1);  // no such folder: no fallback either
    Write("SERVER.INI", "[CONNECT]\r\nREQURL=http://127.0.0.1:18750/\r\n");
    ReadServiceURL(m_app);
    // TMPDIR is restored before the assertions, so a failing expectation cannot leave it changed
    // for later tests.
    if (tmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(m_app.m_FPURL, "");
    // Without a local service, both the service address and the relay address end up empty.
    EXPECT_EQ(m_app.m_RelayURL, "");
}

TEST_F(ConfigTest, ASettingsNameTakenByAFolderReadsDefaultsAndRefusesWrites) {
    fs::create_directories(m_app.m_AppPath + config::kProgramIni);
    // The read cannot open a directory as a file and returns the given default, 2.
    EXPECT_EQ(ReadIniInt(m_app.m_AppPath + config::kProgramIni, "SETTING", "httplib", 2), 2);
    EXPECT_FALSE(WriteIniString(m_app.m_AppPath + config::kProgramIni, "INFO", "VER", "1"));
    // The failed write must not have replaced or removed the directory.
    EXPECT_TRUE(fs::is_directory(m_app.m_AppPath + config::kProgramIni));
}

// The file-size limit stands in for a full disk: the write must say it failed
// and the settings already there must survive it.
TEST_F(ConfigTest, AWriteThatDoesNotFitFailsAndKeepsTheOldFile) {
    // Two keys are present, so a partial rewrite would show as a changed file.
    const std::string before = "[SETTING]\nzoomindex=2\ninvoicepanel=1\n";
    Write("lqread.ini", before);
    const std::string file = m_app.m_AppPath + config::kSettingsFile;
    // The child applies the file-size limit to itself only; the parent keeps no limit and checks
    // the result.
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        // 1024 bytes soft and hard: smaller than the 4096-byte value, so the rewritten file cannot
        // fit.
        const rlimit limit{1024, 1024};
        // Exit code 3 marks a limit that could not be set; 0 means WriteIniString returned false
        // with errno EFBIG.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        const bool written = WriteIniString(file, "SETTING", "note", std::string(4096, 'x'));
        // _exit skips the atexit handlers and gtest teardown that the forked copy of the test
        // process would otherwise run.
        _exit(written ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: another reason";
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    // The original content must survive byte for byte.
    EXPECT_EQ(text.str(), before);
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(m_dir)) names.push_back(f.path().filename());
    // Only the settings file remains, so any temporary file made for the write was removed on
    // failure.
    EXPECT_EQ(names, std::vector<std::string>{"lqread.ini"}) << "no temporary file left";
}

TEST_F(ConfigTest, AWriteThroughALinkKeepsTheLink) {
    fs::create_directories(m_dir / "dotfiles");
    Write("dotfiles/lqread.ini", "[SETTING]\nzoomindex=1\n");
    fs::create_symlink(m_dir / "dotfiles" / "lqread.ini", m_dir / "lqread.ini");
    ASSERT_TRUE(WriteIniInt(m_app.m_AppPath + "lqread.ini", "SETTING", "zoomindex", 2));
    // The write must update the target through the link, not replace the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(m_dir / "lqread.ini"));
    EXPECT_EQ(ReadIniInt((m_dir / "dotfiles" / "lqread.ini").string(), "SETTING", "zoomindex", 0),
              2);
}

TEST_F(ConfigTest, WritesKeepOtherLinesAndConcurrentWritersLoseNothing) {
    // The file holds a comment, a blank line and a second section, all of which a rewrite must
    // keep.
    Write("lqreader.INI", "; kept comment\n[SETTING]\nhttplib=1\n\n[INFO]\nVER=1.0.10720\n");
    const std::string file = m_app.m_AppPath + config::kProgramIni;
    std::vector<std::thread> writers;
    // Each of the 8 threads owns one key and writes it 20 times, 0 through 19; a final value of 19
    // for every key shows no concurrent rewrite dropped another thread's line.
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) WriteIniInt(file, "SETTING", "k" + std::to_string(t), i);
        });
    for (auto& w : writers) w.join();
    EXPECT_TRUE(WriteIniInt(file, "SETTING", "httplib", 2));

    EXPECT_EQ(ReadIniInt(file, "SETTING", "httplib", -1), 2);
    EXPECT_EQ(ReadIniString(file, "INFO", "VER"), "1.0.10720");
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(ReadIniInt(file, "SETTING", "k" + std::to_string(t), -1), 19);
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_NE(text.str().find("; kept comment"), std::string::npos);
    // The layout stays "key=value", as the file had it.
    EXPECT_NE(text.str().find("\nhttplib=2\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nVER=1.0.10720\n"), std::string::npos) << text.str();
    // No written line may put spaces around the equals sign.
    EXPECT_EQ(text.str().find(" = "), std::string::npos) << text.str();
}

// What ChooseUserFolders decides, run as a user who may not write the program
// folder: a child process that drops to "nobody" when the test runs as root
// (root may write anywhere), or the test's own user with the folder made read-only.
struct Chosen {
    // data receives the chosen m_DataPath, settings the chosen m_ConfigPath.
    std::string data, settings;
};

// What `body` gives, run in a child process that drops to "nobody" when the
// test runs as root (root may write anywhere), else as the test's own user.
std::string AsUnprivileged(const std::function<std::string()>& body) {
    // The child reports its result through this pipe, since its memory is separate from the
    // test's.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The group is dropped first because after setuid the process could no longer change it;
        // failing either step exits with code 1 and no output.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        const std::string out = body();
        if (write(pipeFds[1], out.data(), out.size()) < 0) _exit(1);
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file once
    // the child exits.
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    // Appends each chunk until end of file, which comes when the child has written and exited.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(pipeFds[0]);
    // Reaps the child; its exit status is not checked, so a failed child shows only as missing or
    // short text.
    waitpid(child, nullptr, 0);
    return text;
}

Chosen ChooseAsUnprivileged(const std::string& programFolder) {
    // The body runs in the child with a fresh AppState, so ChooseUserFolders sees only the program
    // folder and the environment.
    const std::string text = AsUnprivileged([&] {
        AppState app;
        app.m_AppPath = programFolder;
        ChooseUserFolders(app);
        return app.m_DataPath + "\n" + app.m_ConfigPath + "\n";
    });
    const auto cut = text.find('\n');
    // No newline means the child produced nothing, and both paths come back empty.
    if (cut == std::string::npos) return {};
    // Example: for "d/\ns/\n", cut is 2 and data is "d/"; settings takes 6 - 2 - 2 = 2 characters
    // from index 3, "s/", leaving out the final newline.
    return {text.substr(0, cut), text.substr(cut + 1, text.size() - cut - 2)};
}

TEST_F(ConfigTest, AWritableProgramFolderKeepsEverything) {
    ChooseUserFolders(m_app);
    // A folder the test's own user can write keeps data and settings beside the program.
    EXPECT_EQ(m_app.m_DataPath, m_app.m_AppPath);
    EXPECT_EQ(m_app.m_ConfigPath, m_app.m_AppPath);
    EXPECT_EQ(DataFile(m_app, "data3.dat"), m_app.m_AppPath + "data3.dat");
    EXPECT_EQ(SettingsFileToWrite(m_app, config::kSettingsFile), m_app.m_AppPath + "lqread.ini");
}

TEST_F(ConfigTest, AReadOnlyProgramFolderSendsDataAndSettingsToTheUsersFolders) {
    const fs::path home = m_dir / "home";
    fs::create_directories(home);
    // World-writable, so the child, even as nobody, can create its data and config folders under
    // it.
    fs::permissions(home, fs::perms::all);  // "nobody" creates its folders here
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // The program folder is set to 0555: readable and searchable by all, writable by no one but
    // root.
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    const Chosen chosen = ChooseAsUnprivileged(m_app.m_AppPath);
    // Permissions and environment are restored before any assertion, so a failed check cannot
    // leave TearDown unable to delete the folder.
    fs::permissions(m_dir, fs::perms::owner_all);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(chosen.data, (home / "data" / "lqreader").string() + "/");
    EXPECT_EQ(chosen.settings, (home / "config" / "lqreader").string() + "/");

    // Settings: the shipped file until the user has one; a write starts from
    // the shipped file, so its other keys stay.
    Write("lqreader.INI", "[SETTING]\nhttplib=1\n");
    // The chosen folders are copied into the test's AppState; the program folder is writable again
    // here, so only these paths decide where files go.
    m_app.m_ConfigPath = chosen.settings;
    m_app.m_DataPath = chosen.data;
    // The user has no copy yet, so reading falls back to the program folder's file.
    EXPECT_EQ(SettingsFileToRead(m_app, config::kProgramIni), m_app.m_AppPath + "lqreader.INI");
    ASSERT_TRUE(
        WriteIniString(SettingsFileToWrite(m_app, config::kProgramIni), "INFO", "VER", "x"));
    // Once written, the user's copy is read instead.
    EXPECT_EQ(SettingsFileToRead(m_app, config::kProgramIni), chosen.settings + "lqreader.INI");
    LoadConfig(m_app);
    // httplib=1 came from the shipped file and survives in the user's copy.
    EXPECT_EQ(m_app.m_HttpLib, 1);
    EXPECT_EQ(DataFile(m_app, "data3.dat"), chosen.data + "data3.dat");
}

// An installed program folder is nobody's own, root's neither: what the
// reader writes goes to the user's folders, and settings another user (root)
// left in it are not read.
TEST_F(ConfigTest, AnInstalledProgramFolderKeepsNothingOfAnyUser) {
    // Kept outside m_dir, so creating the user folders does not touch the program folder's
    // modification time.
    const fs::path home = m_dir.string() + "_home";
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    struct Case {
        const char* name;
        // own is the expected result of OwnProgramFolder for this case.
        std::function<bool()> install;  // false: the case cannot be made by this user
        bool own;
    };
    const std::string marker = m_app.m_AppPath + config::kInstalledMarker;
    const std::vector<Case> cases{
        {"the user's own folder", [] { return true; }, true},
        {"marked as an installation",
         [&] { return static_cast<bool>(std::ofstream(marker) << "installed\n"); }, false},
        {"another user's folder",
         [&] { return geteuid() == 0 && chown(m_app.m_AppPath.c_str(), 65534, 65534) == 0; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a folder with no marker that belongs to the test's user.
        fs::remove(marker);
        ASSERT_EQ(chown(m_app.m_AppPath.c_str(), geteuid(), getegid()), 0);
        if (!c.install()) {
            std::cout << "skipped: " << c.name << " needs root\n";
            continue;
        }
        // Only the plain folder, unmarked and owned by this user, counts as the user's own.
        EXPECT_EQ(OwnProgramFolder(m_app.m_AppPath), c.own);
        if (c.own) continue;
        // Another user's settings with a folder this user cannot use, and
        // the installation's own transport setting.
        Write("lqread.ini", "[SETTING]\nsavefolder=/root/x\nzoomindex=3\n");
        Write("lqreader.INI", "[SETTING]\nhttplib=1\n");
        // A directory's modification time changes when an entry is created, removed or renamed in
        // it, so an unchanged time shows no file was made there.
        const auto before = fs::last_write_time(m_dir);
        AppState app;
        app.m_AppPath = m_app.m_AppPath;
        ChooseUserFolders(app);
        EXPECT_EQ(app.m_DataPath, (home / "data" / "lqreader").string() + "/");
        EXPECT_EQ(app.m_ConfigPath, (home / "config" / "lqreader").string() + "/");
        // The program folder's lqread.ini sets zoomindex=3, yet 0 comes back: that file is not
        // read.
        EXPECT_EQ(ReadZoomIndex(app), 0);
        EXPECT_TRUE(WriteIniInt(SettingsFileToWrite(app, config::kSettingsFile), "SETTING",
                                "zoomindex", 2));
        // The user's new settings file holds only zoomindex, so the foreign savefolder was not
        // carried over.
        EXPECT_EQ(
            ReadIniString(SettingsFileToRead(app, config::kSettingsFile), "SETTING", "savefolder"),
            "");
        LoadConfig(app);
        // The installation's lqreader.INI is still read, giving httplib 1.
        EXPECT_EQ(app.m_HttpLib, 1);
        EXPECT_EQ(DataFile(app, "data3.dat"), app.m_DataPath + "data3.dat");
        EXPECT_EQ(fs::last_write_time(m_dir), before) << "the program folder was written";
        // Removing the user folders makes the next case start without settings.
        fs::remove_all(home);
    }
    // Gives the folder back to the test's user so TearDown can remove it.
    EXPECT_EQ(chown(m_app.m_AppPath.c_str(), geteuid(), getegid()), 0);
    fs::remove_all(home);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ConfigTest, AFileDialogStartsInAFolderTheUserMayUse) {
    const std::string folder = m_dir / "saved", document = m_dir / "docs", home = m_dir / "home";
    const std::string locked = m_dir / "locked";  // nobody but root may write it
    for (const std::string& f : {folder, document, locked}) fs::create_directories(f);
    fs::permissions(folder, fs::perms::all);  // "nobody" too may write it
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // A regular file, to stand where a folder is stored.
    Write("lqread.ini", "x");
    struct Case {
        const char* name;
        std::string stored;
        bool toSave;
        std::string expected;
    };
    // Read from the table: a stored folder is kept only if it exists, is a folder and, when
    // saving, can be written; otherwise the document folder is used. Opening accepts the read-only
    // folder.
    for (const Case& c : std::vector<Case>{
             {"the folder remembered", folder, true, folder},
             {"a folder that is gone", folder + "/gone", true, document},
             {"nothing remembered", "", true, document},
             {"a file, not a folder", (m_dir / "lqread.ini").string(), false, document},
             {"one the user cannot write, to save", locked, true, document},
             {"the same, to open from", locked, false, locked}}) {
        EXPECT_EQ(
            AsUnprivileged([&] { return DialogStartFolder(c.stored, document, home, c.toSave); }),
            c.expected)
            << c.name;
    }
    // Run in the test process: when the document folder is gone too, home is returned, although
    // this test never creates it.
    EXPECT_EQ(DialogStartFolder("", document + "/gone", home, true), home);
}
