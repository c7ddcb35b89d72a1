#include <gtest/gtest.h>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

#include "TestSupport.h"
#include "app/AppState.h"
#include "cache/Brlocaldata.h"
#include "cache/CipherKey.h"
#include "support/Md5.h"

using namespace coretest;

namespace {

constexpr const char* kKey = "wbnst806";
const std::string kMd5A = "0123456789ABCDEF0123456789ABCDEF";
const std::string kMd5B = "FEDCBA9876543210FEDCBA9876543210";

// A connection keyed with the passphrase itself, as any SQLCipher client keys it.
class PassphraseDb {
  public:
    PassphraseDb(const std::string& path, const std::string& key) {
        sqlite3_open(path.c_str(), &m_db);
        sqlite3_key(m_db, key.data(), static_cast<int>(key.size()));
    }
    ~PassphraseDb() { sqlite3_close(m_db); }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of every row, or nullopt if the statement failed.
    std::optional<std::vector<std::string>> Column(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            return std::nullopt;
        std::vector<std::string> out;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.emplace_back(t ? t : "<NULL>");
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) return std::nullopt;
        return out;
    }

  private:
    sqlite3* m_db = nullptr;
};

__OFDPARSE FullRow(const std::string& md5, const std::string& tag) {
    __OFDPARSE r;
    r.OFDMD5 = md5;
    r.FILEFULLNAME = "/home/u/" + tag + ".ofd";
    r.SVGLIST = "<ofd><svg><svgItem>" + tag + "</svgItem></svg></ofd>";
    r.YZDATA = "yz-" + tag;
    r.YUNOFD = "yun-" + tag;
    r.YZPNG = "yzpng-" + tag;
    r.PNGLIST = "png-" + tag;
    r.JXTYPE = 1;
    r.YZTYPE = 1;
    r.JXRQ = "20261212130000";
    r.CYRQ = "cy-" + tag;
    r.YZRQ = "yzrq-" + tag;
    r.FPDATA = "fp-" + tag;
    r.CYDATA = "cydata-" + tag;
    r.BY1 = "";
    r.BY2 = "by2-" + tag;
    r.BY3 = "by3-" + tag;
    return r;
}

// What a lookup gives back of a stored row: the read-back fields, the rest cleared.
__OFDPARSE ReadBack(const __OFDPARSE& stored) {
    __OFDPARSE r;
    r.OFDMD5 = stored.OFDMD5;
    r.SVGLIST = stored.SVGLIST;
    r.YZDATA = stored.YZDATA;
    r.YUNOFD = stored.YUNOFD;
    r.PNGLIST = stored.PNGLIST;
    r.JXTYPE = stored.JXTYPE;
    r.FPDATA = stored.FPDATA;
    r.CYDATA = stored.CYDATA;
    return r;
}

class CacheTest : public ::testing::Test {
  protected:
    BrLocalData Cache(const std::string& key = kKey) { return BrLocalData(DbPath(), key); }
    std::string DbPath() const { return m_tmp.Folder() + "data3.dat"; }

    TempFolder m_tmp;
};

TEST_F(CacheTest, FirstUseCreatesAnEncryptedFileWithTheTableAndTheIndex) {
    AppState app;
    app.m_AppPath = m_tmp.Folder();
    BrLocalData cache(app);
    ASSERT_EQ(cache.Path(), DbPath());
    ASSERT_TRUE(fs::exists(DbPath()));
    EXPECT_NE(ReadFile(DbPath()).substr(0, 15), "SQLite format 3");  // encrypted from byte 0

    PassphraseDb db(DbPath(), kKey);
    EXPECT_EQ(db.Column("SELECT count(*) FROM t_ofdparse"), std::vector<std::string>{"0"});
    EXPECT_EQ(db.Column("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
              std::vector<std::string>{"ix_t_ofdparse_OFDMD5"});
}

TEST_F(CacheTest, AFileMadeBeforeTheIndexGetsItAndKeepsItsRows) {
    {
        PassphraseDb db(DbPath(), kKey);
        ASSERT_TRUE(
            db.Exec("CREATE TABLE [t_ofdparse]([XH] integer PRIMARY KEY NOT NULL UNIQUE,[OFDMD5] "
                    "varchar,[FILEFULLNAME] varchar, [SVGLIST] varchar, [YZDATA] varchar,[YUNOFD] "
                    "varchar,[YZPNG] varchar,[PNGLIST] varchar,[JXTYPE] int,[YZTYPE] int,[JXRQ] "
                    "varchar,[CYRQ] varchar,[YZRQ] varchar,[FPDATA] varchar,[CYDATA] varchar,[BY1] "
                    "varchar,[BY2] varchar,[BY3] varchar,UNIQUE([XH]));"));
        ASSERT_TRUE(db.Exec("insert into t_ofdparse(OFDMD5,SVGLIST,JXTYPE)values('" + kMd5A +
                            "','<ofd/>','1');"));
    }
    BrLocalData cache = Cache();
    __OFDPARSE row;
    row.OFDMD5 = kMd5A;
    ASSERT_EQ(cache.QueryLocalOFD(row), 0);
    EXPECT_EQ(row.SVGLIST, "<ofd/>");
    EXPECT_EQ(row.JXTYPE, 1);
    PassphraseDb db(DbPath(), kKey);
    EXPECT_EQ(db.Column("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
              std::vector<std::string>{"ix_t_ofdparse_OFDMD5"});
}

TEST_F(CacheTest, LookupGivesBackTheReadFieldsAndClearsTheOthers) {
    BrLocalData cache = Cache();
    __OFDPARSE stored = FullRow(kMd5A, "a");
    ASSERT_EQ(cache.SaveLocalOFD(stored), 0);
    ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5B, "b")), 0);

    __OFDPARSE row = FullRow(kMd5A, "stale");  // every field set: the lookup must overwrite all
    ASSERT_EQ(cache.QueryLocalOFD(row), 0);
    EXPECT_EQ(row, ReadBack(stored));
    EXPECT_EQ(row.FILEFULLNAME, "");
    EXPECT_EQ(row.YZTYPE, 0);

    std::vector<std::string> log = m_tmp.LogLines();
    EXPECT_EQ(log, (std::vector<std::string>{"SaveLocalOFD ret 0", "SaveLocalOFD ret 0"}));
}

TEST_F(CacheTest, AMissReturnsMinusTwoAndLeavesTheRecord) {
    BrLocalData cache = Cache();
    ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
    __OFDPARSE row = FullRow(kMd5B, "mine");
    EXPECT_EQ(cache.QueryLocalOFD(row), -2);
    EXPECT_EQ(row, FullRow(kMd5B, "mine"));
}

TEST_F(CacheTest, SeveralRowsForOneDocumentGiveTheLastRowDelivered) {
    // Rows come ordered by BY1 descending; the record ends up as the last one.
    struct Case {
        const char* name;
        std::string firstBy1, secondBy1;
        const char* winner;  // tag of the row the lookup gives back
    };
    const Case cases[] = {
        {"inserted first sorts first", "b", "a", "second"},
        {"inserted second sorts first", "a", "b", "first"},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        BrLocalData cache(tmp.Folder() + "data3.dat", kKey);
        __OFDPARSE first = FullRow(kMd5A, "first"), second = FullRow(kMd5A, "second");
        first.BY1 = c.firstBy1;
        second.BY1 = c.secondBy1;
        ASSERT_EQ(cache.SaveLocalOFD(first), 0) << c.name;
        ASSERT_EQ(cache.SaveLocalOFD(second), 0) << c.name;
        __OFDPARSE row;
        row.OFDMD5 = kMd5A;
        ASSERT_EQ(cache.QueryLocalOFD(row), 0) << c.name;
        EXPECT_EQ(row, ReadBack(FullRow(kMd5A, c.winner))) << c.name;  // one whole row
    }
}

TEST_F(CacheTest, ValuesAreStoredUnchangedWhateverTheyHold) {
    BrLocalData cache = Cache();
    struct Case {
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        {"single quote", "/home/o'brien/发票 1.ofd"},
        {"statement text", "x'); DROP TABLE t_ofdparse; --"},
        {"percent and printf", "%s %d %n (null)"},
        {"Chinese", "/home/用户/电子发票￥.ofd"},
        {"double quote and backslash", "a\"b\\c"},
    };
    for (const Case& c : cases) {
        __OFDPARSE r = FullRow(kMd5A, "v");
        r.FILEFULLNAME = c.value;
        r.SVGLIST = c.value;
        ASSERT_EQ(cache.SaveLocalOFD(r), 0) << c.name;
        __OFDPARSE back;
        back.OFDMD5 = kMd5A;
        ASSERT_EQ(cache.QueryLocalOFD(back), 0) << c.name;
        EXPECT_EQ(back.SVGLIST, c.value) << c.name;
        EXPECT_EQ(cache.UpdateLocalYZ(c.value, kMd5A), 0) << c.name;
        ASSERT_EQ(cache.QueryLocalOFD(back), 0) << c.name;
        EXPECT_EQ(back.YZDATA, c.value) << c.name;
    }
    PassphraseDb db(DbPath(), kKey);
    auto paths = db.Column("SELECT FILEFULLNAME FROM t_ofdparse ORDER BY XH");
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), std::size(cases));  // the table survived every value
    for (std::size_t i = 0; i < paths->size(); ++i) EXPECT_EQ((*paths)[i], cases[i].value);
    // Stored as UTF-8 bytes.
    EXPECT_EQ(db.Column("SELECT hex(FILEFULLNAME) FROM t_ofdparse WHERE XH=4"),
              std::vector<std::string>{
                  "2F686F6D652FE794A8E688B72FE794B5E5AD90E58F91E7A5A8EFBFA52E6F6664"});
}

TEST_F(CacheTest, UpdatesSetOneColumnOfEveryRowOfTheDocument) {
    struct Case {
        const char* name;
        int (BrLocalData::*update)(const std::string&, const std::string&);
        std::string value, md5;
        std::string expectedPng, expectedYz;  // of both rows for kMd5A afterwards
    };
    const Case cases[] = {
        {"png list", &BrLocalData::UpdateLocalPNG, "<ofd><png/></ofd>", kMd5A, "<ofd><png/></ofd>",
         "yz-a"},
        {"seal text", &BrLocalData::UpdateLocalYZ, "PG9mZD4=", kMd5A, "png-a", "PG9mZD4="},
        {"empty png list is (null)", &BrLocalData::UpdateLocalPNG, "", kMd5A, "(null)", "yz-a"},
        {"empty seal is (null)", &BrLocalData::UpdateLocalYZ, "", kMd5A, "png-a", "(null)"},
        {"other document: no change", &BrLocalData::UpdateLocalYZ, "zz", kMd5B, "png-a", "yz-a"},
        {"empty md5 matches none", &BrLocalData::UpdateLocalPNG, "zz", "", "png-a", "yz-a"},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        BrLocalData cache(tmp.Folder() + "data3.dat", kKey);
        ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
        ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
        EXPECT_EQ((cache.*c.update)(c.value, c.md5), 0) << c.name;
        PassphraseDb db(tmp.Folder() + "data3.dat", kKey);
        EXPECT_EQ(db.Column("SELECT PNGLIST FROM t_ofdparse"),
                  (std::vector<std::string>{c.expectedPng, c.expectedPng}))
            << c.name;
        EXPECT_EQ(db.Column("SELECT YZDATA FROM t_ofdparse"),
                  (std::vector<std::string>{c.expectedYz, c.expectedYz}))
            << c.name;
    }
}

// Seal answers hold for the trust anchors they were checked against: a
// stamp other than the one recorded (or none, in a file from before stamps)
// forgets every kept seal answer, and nothing else of the rows.
TEST_F(CacheTest, SealAnswersAreForgottenWhenTheTrustAnchorsChange) {
    BrLocalData cache = Cache();
    ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
    ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5B, "b")), 0);
    PassphraseDb db(DbPath(), kKey);
    const auto seals = [&] { return db.Column("SELECT YZDATA FROM t_ofdparse ORDER BY OFDMD5"); };
    EXPECT_EQ(cache.KeepSealAnswersFor("trust:1"), 1);  // kept under no recorded anchors
    EXPECT_EQ(seals(), (std::vector<std::string>{"", ""}));
    __OFDPARSE row;
    row.OFDMD5 = kMd5A;
    ASSERT_EQ(cache.QueryLocalOFD(row), 0);
    __OFDPARSE expected = ReadBack(FullRow(kMd5A, "a"));
    expected.YZDATA = "";
    EXPECT_EQ(row, expected);

    ASSERT_EQ(cache.UpdateLocalYZ("yz-new", kMd5A), 0);
    EXPECT_EQ(cache.KeepSealAnswersFor("trust:1"), 0);  // the same anchors: kept
    EXPECT_EQ(seals(), (std::vector<std::string>{"yz-new", ""}));
    EXPECT_EQ(cache.KeepSealAnswersFor("trust:2"), 1);
    EXPECT_EQ(seals(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(cache.KeepSealAnswersFor("trust:2"), 0);
    EXPECT_EQ(Cache("wrong key").KeepSealAnswersFor("trust:3"), -1);
}

TEST_F(CacheTest, AnUpdateThatCannotBeWrittenFails) {
    BrLocalData cache = Cache();
    ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
    // Writes to the table fail while reading works; root ignores file modes, a
    // trigger does not.
    PassphraseDb(DbPath(), kKey)
        .Exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON t_ofdparse BEGIN SELECT RAISE(ABORT, "
            "'read-only'); END;");
    EXPECT_EQ(cache.UpdateLocalPNG("<ofd><png/></ofd>", kMd5A), -1);
    EXPECT_EQ(cache.UpdateLocalYZ("PG9mZD4=", kMd5A), -1);
    __OFDPARSE row;
    row.OFDMD5 = kMd5A;
    ASSERT_EQ(cache.QueryLocalOFD(row), 0);
    EXPECT_EQ(row, ReadBack(FullRow(kMd5A, "a")));
}

TEST_F(CacheTest, AWrongKeyMakesEveryLookupAMissAndChangesNothing) {
    {
        BrLocalData cache = Cache();
        ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
    }
    BrLocalData wrong = Cache("not-the-key");
    __OFDPARSE row;
    row.OFDMD5 = kMd5A;
    EXPECT_EQ(wrong.QueryLocalOFD(row), -2);
    EXPECT_EQ(wrong.SaveLocalOFD(FullRow(kMd5A, "b")), -1);
    EXPECT_EQ(wrong.UpdateLocalYZ("changed", kMd5A), -1);
    EXPECT_EQ(m_tmp.LogLines().back(), "SaveLocalOFD ret -1");

    BrLocalData right = Cache();
    ASSERT_EQ(right.QueryLocalOFD(row), 0);
    EXPECT_EQ(row, ReadBack(FullRow(kMd5A, "a")));
}

TEST_F(CacheTest, AFileThatCannotBeOpenedFailsEveryOperation) {
    testing::internal::CaptureStderr();
    BrLocalData cache(m_tmp.Folder() + "missing/folder/data3.dat", kKey);
    __OFDPARSE row;
    row.OFDMD5 = kMd5A;
    EXPECT_EQ(cache.CreateLocalDB(), -1);
    EXPECT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), -1);
    EXPECT_EQ(cache.QueryLocalOFD(row), -1);
    EXPECT_EQ(cache.UpdateLocalPNG("x", kMd5A), -1);
    EXPECT_EQ(cache.UpdateLocalYZ("x", kMd5A), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Can't open database: ", 0), 0u) << err;
    EXPECT_TRUE(m_tmp.LogLines().empty());  // the insert logs only when it got a connection
}

TEST_F(CacheTest, ConcurrentLookupsInsertsAndUpdatesAllSucceed) {
    Cache().SaveLocalOFD(FullRow(kMd5A, "seed"));
    constexpr int kThreads = 6, kRounds = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const std::string path = DbPath();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                BrLocalData cache(path, kKey);  // one object per operation, as the callers do
                std::string md5 = std::to_string(t) + "_" + std::to_string(i);
                __OFDPARSE row = FullRow(md5, "t");
                if (cache.SaveLocalOFD(row) != 0) ++failures;
                if (BrLocalData(path, kKey).UpdateLocalPNG("png" + md5, md5) != 0) ++failures;
                if (BrLocalData(path, kKey).UpdateLocalYZ("yz" + md5, kMd5A) != 0) ++failures;
                __OFDPARSE back;
                back.OFDMD5 = md5;
                if (BrLocalData(path, kKey).QueryLocalOFD(back) != 0 || back.PNGLIST != "png" + md5)
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    PassphraseDb db(DbPath(), kKey);
    EXPECT_EQ(db.Column("SELECT count(*) FROM t_ofdparse"),
              std::vector<std::string>{std::to_string(kThreads * kRounds + 1)});
}

// The raw key derived from the passphrase and the file's salt is the same key:
// a file written one way reads the other way.
TEST_F(CacheTest, RawKeyAndPassphraseOpenTheSameFile) {
    {  // made through the raw-key path, read with the passphrase
        BrLocalData cache = Cache();
        ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "raw")), 0);
        PassphraseDb db(DbPath(), kKey);
        EXPECT_EQ(db.Column("SELECT YZDATA FROM t_ofdparse"), std::vector<std::string>{"yz-raw"});
        ASSERT_TRUE(db.Exec("insert into t_ofdparse(OFDMD5,SVGLIST)values('" + kMd5B + "','pp');"));
    }
    __OFDPARSE row;
    row.OFDMD5 = kMd5B;
    ASSERT_EQ(Cache().QueryLocalOFD(row), 0);
    EXPECT_EQ(row.SVGLIST, "pp");

    // made with the passphrase alone, read through the raw-key path
    std::string other = m_tmp.Folder() + "other.dat";
    {
        PassphraseDb db(other, kKey);
        ASSERT_TRUE(
            db.Exec("CREATE TABLE t_ofdparse(XH integer primary key, OFDMD5, FILEFULLNAME, "
                    "SVGLIST, YZDATA, YUNOFD, YZPNG, PNGLIST, JXTYPE, YZTYPE, JXRQ, CYRQ, "
                    "YZRQ, FPDATA, CYDATA, BY1, BY2, BY3);"));
        ASSERT_TRUE(db.Exec("insert into t_ofdparse(OFDMD5,SVGLIST,JXTYPE)values('" + kMd5A +
                            "','pp2',1);"));
    }
    BrLocalData cache(other, kKey);
    row.OFDMD5 = kMd5A;
    ASSERT_EQ(cache.QueryLocalOFD(row), 0);
    EXPECT_EQ(row.SVGLIST, "pp2");

    // and the key text is SQLCipher's own form: x'<64 hex><32 hex>'
    auto raw = sqlcipher_key::ForFile(other, kKey);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 2u + 64 + 32 + 1);
    std::string salt = ReadFile(other).substr(0, 16), saltHex;
    for (unsigned char ch : salt) {
        saltHex += "0123456789ABCDEF"[ch >> 4];
        saltHex += "0123456789ABCDEF"[ch & 15];
    }
    EXPECT_EQ(raw->substr(66, 32), saltHex);
}

TEST_F(CacheTest, TheSqlcipherToolReadsTheFileWithTheKey) {
    if (std::system("command -v sqlcipher >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no sqlcipher tool";
    {
        BrLocalData cache = Cache();
        __OFDPARSE r = FullRow(kMd5A, "cli");
        r.FILEFULLNAME = "/home/用户/a.ofd";
        ASSERT_EQ(cache.SaveLocalOFD(r), 0);
    }
    fs::path script = m_tmp.Path() / "q.sql", out = m_tmp.Path() / "q.out";
    WriteFile(script,
              "PRAGMA key = 'wbnst806';\nSELECT OFDMD5 || '|' || FILEFULLNAME || '|' || JXTYPE "
              "FROM t_ofdparse;\n");
    std::string cmd =
        "sqlcipher '" + DbPath() + "' < '" + script.string() + "' > '" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find(kMd5A + "|/home/用户/a.ofd|1"), std::string::npos)
        << ReadFile(out);
}

// --- the bound ----------------------------------------------------------------

constexpr std::int64_t kBound = 1024 * 1024;
constexpr std::size_t kRowBytes = 300 * 1000;  // three fit within the bound, four do not

__OFDPARSE LargeRow(int n, std::size_t bytes = kRowBytes) {
    __OFDPARSE r;
    r.OFDMD5 = Md5Hex("document " + std::to_string(n));
    r.FILEFULLNAME = "/home/u/" + std::to_string(n) + ".ofd";
    r.SVGLIST = std::string(bytes, static_cast<char>('a' + n % 26));
    r.JXTYPE = 1;
    return r;
}

class CacheBoundTest : public CacheTest {
  protected:
    BrLocalData Bounded() { return BrLocalData(DbPath(), kKey, {}, kBound); }
    // The documents in the file, read without a lookup (a lookup counts as opening).
    std::vector<std::string> Stored() {
        return PassphraseDb(DbPath(), kKey)
            .Column("SELECT OFDMD5 FROM t_ofdparse ORDER BY XH")
            .value();
    }
    static std::vector<std::string> Md5s(std::initializer_list<int> ns) {
        std::vector<std::string> out;
        for (int n : ns) out.push_back(LargeRow(n).OFDMD5);
        return out;
    }
    void MakeFileBeforeTheBound(int documents) {
        PassphraseDb db(DbPath(), kKey);
        ASSERT_TRUE(db.Exec(kTableBeforeTheBound));
        for (int n = 0; n < documents; ++n)
            ASSERT_TRUE(db.Exec("insert into t_ofdparse(OFDMD5,SVGLIST,JXTYPE)values('" +
                                LargeRow(n).OFDMD5 + "','" + LargeRow(n).SVGLIST + "','1');"));
    }
    static constexpr const char* kTableBeforeTheBound =
        "CREATE TABLE [t_ofdparse]([XH] integer PRIMARY KEY NOT NULL UNIQUE,[OFDMD5] "
        "varchar,[FILEFULLNAME] varchar, [SVGLIST] varchar, [YZDATA] varchar,[YUNOFD] "
        "varchar,[YZPNG] varchar,[PNGLIST] varchar,[JXTYPE] int,[YZTYPE] int,[JXRQ] "
        "varchar,[CYRQ] varchar,[YZRQ] varchar,[FPDATA] varchar,[CYDATA] varchar,[BY1] "
        "varchar,[BY2] varchar,[BY3] varchar,UNIQUE([XH]));";
};

TEST_F(CacheBoundTest, TheFileStaysWithinItsBoundWhileDocumentsAreAdded) {
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "a file made before the bound, already past it" : "a new file");
        fs::remove(DbPath());
        if (before) MakeFileBeforeTheBound(6);
        BrLocalData cache = Bounded();
        for (int n = 10; n < 30; ++n) {
            ASSERT_EQ(cache.SaveLocalOFD(LargeRow(n)), 0) << n;
            EXPECT_LE(fs::file_size(DbPath()), kBound) << "after document " << n;
        }
        EXPECT_EQ(Stored(), Md5s({27, 28, 29}));  // the newest stay
        __OFDPARSE row = LargeRow(29);
        row.SVGLIST.clear();
        ASSERT_EQ(cache.QueryLocalOFD(row), 0);
        EXPECT_EQ(row.SVGLIST, LargeRow(29).SVGLIST);
    }
}

TEST_F(CacheBoundTest, TheDocumentsOpenedLeastRecentlyGoFirst) {
    BrLocalData cache = Bounded();
    for (int n : {1, 2, 3}) ASSERT_EQ(cache.SaveLocalOFD(LargeRow(n)), 0);
    __OFDPARSE one;
    one.OFDMD5 = LargeRow(1).OFDMD5;
    ASSERT_EQ(cache.QueryLocalOFD(one), 0);  // 1 is opened again: 2 is now the oldest
    ASSERT_EQ(cache.SaveLocalOFD(LargeRow(4)), 0);
    EXPECT_EQ(Stored(), Md5s({1, 3, 4}));

    // Page images arriving later count too; the document they belong to stays.
    ASSERT_EQ(cache.UpdateLocalPNG(std::string(kRowBytes / 2, 'p'), LargeRow(3).OFDMD5), 0);
    EXPECT_EQ(Stored(), Md5s({3, 4}));
    EXPECT_LE(fs::file_size(DbPath()), kBound);
}

TEST_F(CacheBoundTest, ADocumentLargerThanTheBoundIsNotKeptAndTakesNothingWithIt) {
    BrLocalData cache = Bounded();
    ASSERT_EQ(cache.SaveLocalOFD(LargeRow(1)), 0);
    EXPECT_EQ(cache.SaveLocalOFD(LargeRow(2, 2 * kBound)), -1);
    EXPECT_EQ(cache.UpdateLocalPNG(std::string(2 * kBound, 'p'), LargeRow(1).OFDMD5), -1);
    EXPECT_EQ(Stored(), Md5s({1}));
    __OFDPARSE row;
    row.OFDMD5 = LargeRow(1).OFDMD5;
    ASSERT_EQ(cache.QueryLocalOFD(row), 0);
    EXPECT_EQ(row.PNGLIST, "");
    EXPECT_LE(fs::file_size(DbPath()), kBound);
    const auto log = m_tmp.LogLines();
    EXPECT_NE(
        std::find(log.begin(), log.end(), "文档大于缓存上限1MB，不缓存：" + LargeRow(2).OFDMD5),
        log.end());
}

TEST_F(CacheBoundTest, ALowerBoundHoldsAtOnce) {
    {
        BrLocalData roomy(DbPath(), kKey, {}, 4 * kBound);
        for (int n : {1, 2, 3, 4, 5, 6}) ASSERT_EQ(roomy.SaveLocalOFD(LargeRow(n)), 0);
    }
    ASSERT_GT(fs::file_size(DbPath()), kBound);
    ASSERT_EQ(Bounded().TrimLocalDB(), 0);
    EXPECT_EQ(Stored(), Md5s({4, 5, 6}));
    EXPECT_LE(fs::file_size(DbPath()), kBound);
}

TEST_F(CacheBoundTest, ClearingEmptiesAndShrinksTheFileWhichStaysUsable) {
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "a file made before the bound" : "a new file");
        fs::remove(DbPath());
        if (before) MakeFileBeforeTheBound(3);
        BrLocalData cache(DbPath(), kKey);
        ASSERT_EQ(cache.SaveLocalOFD(LargeRow(7)), 0);
        ASSERT_GT(fs::file_size(DbPath()), kRowBytes);
        ASSERT_EQ(cache.ClearLocalDB(), 0);
        EXPECT_TRUE(Stored().empty());
        EXPECT_LT(fs::file_size(DbPath()), 64u * 1024);
        __OFDPARSE row;
        row.OFDMD5 = LargeRow(7).OFDMD5;
        EXPECT_EQ(cache.QueryLocalOFD(row), -2);
        ASSERT_EQ(cache.SaveLocalOFD(FullRow(kMd5A, "a")), 0);
        row.OFDMD5 = kMd5A;
        ASSERT_EQ(cache.QueryLocalOFD(row), 0);
        EXPECT_EQ(row, ReadBack(FullRow(kMd5A, "a")));
    }
}

}  // namespace

// The page rows of a long document that arrives in parts.
TEST_F(CacheTest, PagesStoredInPartsComeBackByRangeAndFillTheRowWhenComplete) {
    BrLocalData cache = Cache();
    __OFDPARSE row = FullRow(kMd5A, "a");
    row.SVGLIST.clear();
    ASSERT_EQ(cache.SaveLocalOFD(row), 0);
    ASSERT_EQ(cache.SaveLocalPages(kMd5A, 5, 1, {"p1", "p2"}), 0);
    ASSERT_EQ(cache.SaveLocalPages(kMd5A, 5, 4, {"p4"}), 0);
    std::int32_t count = 0;
    std::map<std::int32_t, std::string> pages;
    ASSERT_EQ(cache.QueryLocalPages(kMd5A, 1, 9, count, pages), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(pages, (std::map<std::int32_t, std::string>{{1, "p1"}, {2, "p2"}, {4, "p4"}}));
    ASSERT_EQ(cache.QueryLocalPages(kMd5A, 2, 3, count, pages), 0);
    EXPECT_EQ(pages, (std::map<std::int32_t, std::string>{{2, "p2"}}));
    // A range past the count is refused, and another document has none.
    EXPECT_EQ(cache.SaveLocalPages(kMd5A, 5, 5, {"p5", "p6"}), -1);
    EXPECT_EQ(cache.QueryLocalPages(kMd5B, 1, 9, count, pages), -2);

    ASSERT_EQ(cache.CompleteLocalPages(kMd5A, "<ofd><svg>all</svg></ofd>"), 0);
    __OFDPARSE read;
    read.OFDMD5 = kMd5A;
    ASSERT_EQ(cache.QueryLocalOFD(read), 0);
    EXPECT_EQ(read.SVGLIST, "<ofd><svg>all</svg></ofd>");
    EXPECT_EQ(read.YZDATA, "yz-a");  // the rest of the row as it was
    EXPECT_EQ(cache.QueryLocalPages(kMd5A, 1, 1, count, pages), 0);  // the page rows stay
    // Without a row to hold the list nothing is written.
    ASSERT_EQ(cache.SaveLocalPages(kMd5B, 3, 1, {"b1"}), 0);
    EXPECT_EQ(cache.CompleteLocalPages(kMd5B, "<ofd/>"), -1);
}

TEST_F(CacheTest, PageRowsThatCannotBeTrustedAreAMissAndGo) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"counts disagree", "INSERT INTO t_ofdpage VALUES('M',1,5,'a'),('M',2,6,'b');"},
        {"page past the count", "INSERT INTO t_ofdpage VALUES('M',1,2,'a'),('M',3,2,'c');"},
        {"no page 1", "INSERT INTO t_ofdpage VALUES('M',2,5,'b');"},
        {"empty page", "INSERT INTO t_ofdpage VALUES('M',1,5,'');"},
        {"zero count", "INSERT INTO t_ofdpage VALUES('M',1,0,'a');"},
    };
    for (const auto& [what, sql] : cases) {
        SCOPED_TRACE(what);
        BrLocalData cache = Cache();
        PassphraseDb db(DbPath(), kKey);
        ASSERT_TRUE(db.Exec("DELETE FROM t_ofdpage;"));
        ASSERT_TRUE(db.Exec(sql));
        std::int32_t count = -1;
        std::map<std::int32_t, std::string> pages;
        EXPECT_EQ(cache.QueryLocalPages("M", 1, 9, count, pages), -2);
        EXPECT_EQ(count, -1);
        EXPECT_TRUE(pages.empty());
        EXPECT_EQ(db.Column("SELECT PAGENO FROM t_ofdpage")->size(), 0u);
    }
}

TEST_F(CacheBoundTest, APartlyStoredDocumentGoesWithItsPageRows) {
    BrLocalData cache = Bounded();
    __OFDPARSE row = LargeRow(0, 10);
    row.SVGLIST.clear();
    ASSERT_EQ(cache.SaveLocalOFD(row), 0);
    ASSERT_EQ(cache.SaveLocalPages(row.OFDMD5, 9, 1, {std::string(kRowBytes, 'p')}), 0);
    for (int n = 1; n < 8; ++n) ASSERT_EQ(cache.SaveLocalOFD(LargeRow(n)), 0);
    const std::vector<std::string> stored = Stored();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), row.OFDMD5), 0);
    EXPECT_EQ(PassphraseDb(DbPath(), kKey).Column("SELECT PAGENO FROM t_ofdpage")->size(), 0u);
}
