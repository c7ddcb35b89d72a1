#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "support/Aeslib.h"
#include "tabs/History.h"

using namespace coretest;

namespace {

using Paths = std::vector<std::string>;

std::string Joined(const Paths& paths) {
    std::string text;
    for (const auto& p : paths) text += "*" + p;
    return text;
}

Paths Numbered(int from, int to) {
    Paths p;
    for (int i = from; i <= to; ++i) p.push_back("/docs/" + std::to_string(i) + ".ofd");
    return p;
}

class HistoryTest : public ::testing::Test {
  protected:
    fs::path File() const { return m_tmp.Path() / "history.txt"; }
    void Store(const std::string& history) {
        WriteFile(File(), m_aes.aes_encode(history, kHistoryKey));
    }
    std::string Stored() const { return m_aes.aes_decode(ReadFile(File()), kHistoryKey); }

    TempFolder m_tmp;
    CAESLib m_aes{kProgramDir};
    RecentFiles m_history{m_tmp.Folder(), m_aes};
};

TEST_F(HistoryTest, AddingFollowsTheSeventeenPathRule) {
    ASSERT_TRUE(m_aes.Loaded());
    struct Case {
        const char* name;
        std::optional<std::string> before;  // decrypted history text; nullopt: no file
        Paths added;
        std::string after;
    };
    Paths seventeen = Numbered(1, 17);
    Paths newestSixteen(seventeen.begin() + 1, seventeen.end());
    const Case cases[] = {
        {"first entry", std::nullopt, {"/home/a.ofd"}, "*/home/a.ofd"},
        {"appended in order", "*P", {"Q", "R"}, "*P*Q*R"},
        {"a listed path does not move", "*P*Q*R", {"P"}, "*P*Q*R"},
        {"case matters", "*/D/A.ofd", {"/d/a.ofd"}, "*/D/A.ofd*/d/a.ofd"},
        {"an 18th drops the oldest",
         Joined(seventeen),
         {"/new.ofd"},
         Joined(newestSixteen) + "*/new.ofd"},
        {"the oldest of 17 is beyond the duplicate check",
         Joined(seventeen),
         {seventeen[0]},
         Joined(newestSixteen) + "*" + seventeen[0]},
        {"pieces are trimmed, empty ones skipped",
         "**  /a.ofd \r\n*\t*/b.ofd",
         {"/c.ofd"},
         "*/a.ofd*/b.ofd*/c.ofd"},
        {"Chinese paths",
         "*/home/用户/发票.ofd",
         {"/home/用户/发票2.ofd"},
         "*/home/用户/发票.ofd*/home/用户/发票2.ofd"},
    };
    for (const Case& c : cases) {
        fs::remove(File());
        if (c.before) Store(*c.before);
        for (const auto& p : c.added) m_history.AddRecentFile(p);
        EXPECT_EQ(Stored(), c.after) << c.name;
    }
}

TEST_F(HistoryTest, AListedPathLeavesTheFileUntouched) {
    m_history.AddRecentFile("/a.ofd");
    m_history.AddRecentFile("/b.ofd");
    std::string bytes =
        ReadFile(File());  // a rewrite would differ: every encryption has a fresh nonce
    m_history.AddRecentFile("/a.ofd");
    EXPECT_EQ(ReadFile(File()), bytes);
}

TEST_F(HistoryTest, APathHoldingTheSeparatorIsNotRecorded) {
    m_history.AddRecentFile("/a.ofd");
    const std::string bytes = ReadFile(File());
    // Recorded, it would come back as "/x" and "y.ofd" and be added again at every open.
    for (int i = 0; i < 3; ++i) m_history.AddRecentFile("/x*y.ofd");
    EXPECT_EQ(ReadFile(File()), bytes);
    EXPECT_EQ(m_history.RecentFileList(), Paths{"/a.ofd"});
    EXPECT_EQ(m_tmp.LogLines().back(), "最近打开不记录含*的路径：/x*y.ofd");
}

TEST_F(HistoryTest, StoredFormReadsBackWithSurroundingWhitespace) {
    WriteFile(File(), " \r\n" + m_aes.aes_encode("*/a.ofd*/b.ofd", kHistoryKey) + "\r\n\t");
    EXPECT_EQ(m_history.RecentFileList(), (Paths{"/a.ofd", "/b.ofd"}));
    m_history.AddRecentFile("/c.ofd");
    std::string stored = ReadFile(File());
    EXPECT_EQ(stored.find_first_of(" \r\n\t"), std::string::npos);  // no line end written
    EXPECT_EQ(m_aes.aes_decode(stored, kHistoryKey), "*/a.ofd*/b.ofd*/c.ofd");
}

TEST_F(HistoryTest, TheMenuListStaysUnchangedWithoutAReadableHistory) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<Paths> list;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"empty file", "", std::nullopt},
        {"white space only", " \r\n", std::nullopt},
        {"not decryptable", "0123ABCD", std::nullopt},
        {"entries", m_aes.aes_encode("*/a.ofd*/b.ofd", kHistoryKey), Paths{"/a.ofd", "/b.ofd"}},
        {"no entries", m_aes.aes_encode("*", kHistoryKey), Paths{}},
    };
    for (const Case& c : cases) {
        fs::remove(File());
        if (c.file) WriteFile(File(), *c.file);
        EXPECT_EQ(m_history.RecentFileList(), c.list) << c.name;
        EXPECT_EQ(m_history.RecentFileList(), c.list) << c.name << " (asked twice)";
    }
}

TEST_F(HistoryTest, AnUndecryptableHistoryIsReplacedByTheNewPath) {
    WriteFile(File(), "garbage");
    m_history.AddRecentFile("/a.ofd");
    EXPECT_EQ(Stored(), "*/a.ofd");
}

TEST_F(HistoryTest, AMissingProgramFolderIsCreatedAndNoTemporaryFileStays) {
    RecentFiles history(m_tmp.Folder() + "new/folder/", m_aes);
    history.AddRecentFile("/a.ofd");
    EXPECT_EQ(history.RecentFileList(), Paths{"/a.ofd"});
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(m_tmp.Path() / "new" / "folder"))
        names.push_back(f.path().filename().string());
    EXPECT_EQ(names, Paths{"history.txt"});
}

TEST_F(HistoryTest, ConcurrentAdditionsLoseNothing) {
    constexpr int kThreads = 4, kEach = 4;  // 16 paths: all fit
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            RecentFiles history(m_tmp.Folder(), m_aes);
            for (int i = 0; i < kEach; ++i) {
                history.AddRecentFile("/t" + std::to_string(t) + "/" + std::to_string(i) + ".ofd");
                history.RecentFileList();
            }
        });
    for (auto& th : threads) th.join();
    auto list = m_history.RecentFileList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), std::size_t{kThreads * kEach});
    std::sort(list->begin(), list->end());
    EXPECT_EQ(std::unique(list->begin(), list->end()), list->end());
}

TEST_F(HistoryTest, RemovingAPathKeepsTheOthersInOrder) {
    Store("*/a.ofd*/b.ofd*/a.ofd*/c.ofd");
    EXPECT_TRUE(m_history.RemoveRecentFile("/a.ofd"));
    EXPECT_EQ(Stored(), "*/b.ofd*/c.ofd");
    EXPECT_TRUE(m_history.RemoveRecentFile("/not/listed.ofd"));
    EXPECT_EQ(Stored(), "*/b.ofd*/c.ofd");
    EXPECT_TRUE(m_history.RemoveRecentFile("/b.ofd"));
    EXPECT_TRUE(m_history.RemoveRecentFile("/c.ofd"));
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(m_history.RecentFileList(), std::nullopt);
}

}  // namespace
