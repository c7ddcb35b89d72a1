#include "cache/Brlocaldata.h"

// sqlite3_key is declared only for builds with an encryption codec.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "app/AppState.h"
#include "app/Config.h"
#include "cache/CipherKey.h"
#include "support/Log.h"

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE [t_ofdparse]([XH] integer PRIMARY KEY NOT NULL UNIQUE,[OFDMD5] "
    "varchar,[FILEFULLNAME] varchar, [SVGLIST] varchar, [YZDATA] varchar,[YUNOFD] "
    "varchar,[YZPNG] varchar,[PNGLIST] varchar,[JXTYPE] int,[YZTYPE] int,[JXRQ] "
    "varchar,[CYRQ] varchar,[YZRQ] varchar,[FPDATA] varchar,[CYDATA] varchar,[BY1] "
    "varchar,[BY2] varchar,[BY3] varchar,UNIQUE([XH]));";
constexpr const char* kCreateIndex =
    "CREATE INDEX IF NOT EXISTS [ix_t_ofdparse_OFDMD5] ON [t_ofdparse]([OFDMD5]);";
constexpr const char* kInsert =
    "insert into "
    "t_ofdparse(OFDMD5,FILEFULLNAME,SVGLIST,YZDATA,YUNOFD,YZPNG,PNGLIST,JXTYPE,YZTYPE,JXRQ,"
    "CYRQ,YZRQ,FPDATA,CYDATA,BY1,BY2,BY3)values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
constexpr const char* kSelect = "SELECT * from t_ofdparse where OFDMD5 =? order by by1 desc";
constexpr const char* kUpdatePng = "UPDATE t_ofdparse SET PNGLIST=? where OFDMD5=? ";
constexpr const char* kUpdateYz = "UPDATE t_ofdparse SET YZDATA=? where OFDMD5=? ";
constexpr const char* kUpdateFp = "UPDATE t_ofdparse SET FPDATA=? where OFDMD5=? ";
constexpr const char* kUpdateSvg = "UPDATE t_ofdparse SET SVGLIST=? where OFDMD5=? ";

// The pages of a long document as they arrive, one row per page: the page's
// encrypted item as the service sent it, and the document's page count. Once
// every page is there they are also written into the document's SVGLIST, and
// stay: an opening reads the first pages alone from here, where the whole
// list would have to be read to show one page.
constexpr const char* kCreatePages =
    "CREATE TABLE IF NOT EXISTS [t_ofdpage]([OFDMD5] varchar NOT NULL,[PAGENO] integer NOT NULL,"
    "[PAGECOUNT] integer NOT NULL,[PAGE] varchar NOT NULL,PRIMARY KEY([OFDMD5],[PAGENO]));";
constexpr const char* kSavePage =
    "INSERT OR REPLACE INTO t_ofdpage(OFDMD5,PAGENO,PAGECOUNT,PAGE) VALUES(?,?,?,?);";
constexpr const char* kPagesShape =
    "SELECT MIN(PAGECOUNT),MAX(PAGECOUNT),MIN(PAGENO),MAX(PAGENO),COUNT(*) FROM t_ofdpage "
    "WHERE OFDMD5=?";
constexpr const char* kSelectPages =
    "SELECT PAGENO,PAGE FROM t_ofdpage WHERE OFDMD5=? AND PAGENO BETWEEN ? AND ? ORDER BY PAGENO";
constexpr const char* kDeletePages = "DELETE FROM t_ofdpage WHERE OFDMD5=?";

// When each document was last opened, as a sequence number: a new opening
// gets one more than the newest.
constexpr const char* kCreateOpened =
    "CREATE TABLE IF NOT EXISTS [t_ofdopened]([OFDMD5] varchar PRIMARY KEY NOT NULL,"
    "[OPENED] integer NOT NULL);";
constexpr const char* kTouch =
    "INSERT OR REPLACE INTO t_ofdopened(OFDMD5,OPENED) "
    "VALUES(?,(SELECT IFNULL(MAX(OPENED),0)+1 FROM t_ofdopened));";
constexpr const char* kIsNewest =
    "SELECT 1 FROM t_ofdopened WHERE OFDMD5=? AND OPENED=(SELECT MAX(OPENED) FROM t_ofdopened)";
// The row of the document opened least recently, other than ?; rows from
// before the bound existed have no opening and go first, oldest first.
constexpr const char* kOldest =
    "SELECT p.XH FROM t_ofdparse p LEFT JOIN t_ofdopened o ON o.OFDMD5=p.OFDMD5 "
    "WHERE p.OFDMD5 IS NOT ? ORDER BY IFNULL(o.OPENED,0), p.XH LIMIT 1";
// Every row of the document that row ? belongs to.
constexpr const char* kForgetOpened =
    "DELETE FROM t_ofdopened WHERE OFDMD5 IN (SELECT OFDMD5 FROM t_ofdparse WHERE XH=?)";
constexpr const char* kDeleteDocumentPages =
    "DELETE FROM t_ofdpage WHERE OFDMD5 IS (SELECT OFDMD5 FROM t_ofdparse WHERE XH=?)";
constexpr const char* kDeleteDocument =
    "DELETE FROM t_ofdparse WHERE OFDMD5 IS (SELECT OFDMD5 FROM t_ofdparse WHERE XH=?)";

// The trust anchors the kept seal answers were checked against (a stamp of
// the trust folders), in one row of a table of its own.
constexpr const char* kCreateTrust =
    "CREATE TABLE IF NOT EXISTS [t_ofdtrust]([ID] integer PRIMARY KEY NOT NULL,"
    "[STAMP] varchar NOT NULL);";
constexpr const char* kTrustStamp = "SELECT STAMP FROM t_ofdtrust WHERE ID=1";
constexpr const char* kForgetSeals = "UPDATE t_ofdparse SET YZDATA='' WHERE YZDATA<>''";
constexpr const char* kKeepTrust = "INSERT OR REPLACE INTO t_ofdtrust(ID,STAMP) VALUES(1,?)";

// Creation is serialised in the process so that two first constructions cannot
// both create the file, each with its own salt.
std::mutex g_createLock;
std::mutex g_indexLock;
std::set<std::string> g_indexed;  // files whose index exists, by path

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    return Statement(stmt, &sqlite3_finalize);
}

bool BindText(sqlite3_stmt* stmt, int index, const std::string& value) {
    return sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Runs a statement to completion; true when every step succeeded.
bool RunToEnd(sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The integer a pragma answers; -1 when it fails.
std::int64_t PragmaInt(sqlite3* db, const char* sql) {
    Statement stmt = Prepare(db, sql);
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(stmt.get(), 0);
}

// What the file would take without its free pages, as seen inside the
// current transaction.
std::int64_t UsedBytes(sqlite3* db) {
    return (PragmaInt(db, "PRAGMA page_count") - PragmaInt(db, "PRAGMA freelist_count")) *
           PragmaInt(db, "PRAGMA page_size");
}

// The stamp the seal answers were kept under; "" when none was recorded.
std::string TrustStamp(sqlite3* db) {
    Statement stmt = Prepare(db, kTrustStamp);
    return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? ColumnText(stmt.get(), 0) : "";
}

bool Touch(sqlite3* db, const std::string& md5) {
    Statement stmt = Prepare(db, kTouch);
    return stmt && BindText(stmt.get(), 1, md5) && RunToEnd(stmt.get());
}

// Touch for a lookup: one opening looks its document up several times, and
// only the first needs to write.
void TouchUnlessNewest(sqlite3* db, const std::string& md5) {
    Statement newest = Prepare(db, kIsNewest);
    if (newest && BindText(newest.get(), 1, md5) && sqlite3_step(newest.get()) == SQLITE_ROW)
        return;
    newest.reset();
    Touch(db, md5);
}

// Removes the rows of the document opened least recently, other than `keep`.
// False when there is none left to remove, or it could not be removed.
bool RemoveOldest(sqlite3* db, const std::string& keep) {
    Statement oldest = Prepare(db, kOldest);
    if (!oldest || !BindText(oldest.get(), 1, keep) || sqlite3_step(oldest.get()) != SQLITE_ROW)
        return false;
    const sqlite3_int64 xh = sqlite3_column_int64(oldest.get(), 0);
    oldest.reset();
    for (const char* sql : {kForgetOpened, kDeleteDocumentPages, kDeleteDocument}) {
        Statement stmt = Prepare(db, sql);
        if (!stmt || sqlite3_bind_int64(stmt.get(), 1, xh) != SQLITE_OK || !RunToEnd(stmt.get()))
            return false;
    }
    return true;
}

// Gives the free pages back to the file system. A file made before the bound
// existed has no auto-vacuum: once rows have gone from it, it is switched to
// incremental auto-vacuum by one full vacuum.
void Shrink(sqlite3* db, bool removed) {
    const std::int64_t mode = PragmaInt(db, "PRAGMA auto_vacuum");
    if (mode == 2) {
        if (PragmaInt(db, "PRAGMA freelist_count") > 0) Exec(db, "PRAGMA incremental_vacuum;");
    } else if (removed) {
        Exec(db, "PRAGMA auto_vacuum = INCREMENTAL;");
        Exec(db, "VACUUM;");
    }
}

}  // namespace

// One keyed connection; closed when it goes out of scope.
class BrLocalData::Connection {
  public:
    // 0 when opened and keyed; -1 otherwise, with keyError the keying result
    // (0 when the open itself failed, reported on stderr).
    int Open(const std::string& path, const std::string& passphrase, int& keyError) {
        keyError = 0;
        sqlite3* db = nullptr;
        int rc = sqlite3_open(path.c_str(), &db);
        m_db.reset(db);
        if (rc != SQLITE_OK) {
            std::fprintf(stderr, "Can't open database: %s\n",
                         db ? sqlite3_errmsg(db) : "out of memory");
            return -1;
        }
        std::optional<std::string> raw = sqlcipher_key::ForFile(path, passphrase);
        if (!raw) raw = sqlcipher_key::ForNewFile(passphrase);
        const std::string& key = raw ? *raw : passphrase;
        rc = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        if (rc != SQLITE_OK) {
            keyError = rc;
            return -1;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        return 0;
    }
    sqlite3* get() const { return m_db.get(); }

  private:
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> m_db{nullptr, &sqlite3_close};
};

BrLocalData::BrLocalData(const AppState& app, MessageBox messageBox)
    : BrLocalData(DataFile(app, kFileName), app.m_DBKey, std::move(messageBox),
                  std::int64_t{app.m_CacheLimitMB.load()} * 1024 * 1024) {}

BrLocalData::BrLocalData(std::string path, std::string key, MessageBox messageBox,
                         std::int64_t limitBytes)
    : m_path(std::move(path)),
      m_key(std::move(key)),
      m_messageBox(std::move(messageBox)),
      m_limitBytes(limitBytes) {
    {
        std::lock_guard lock(g_createLock);
        std::error_code ec;
        if (!std::filesystem::exists(m_path, ec)) CreateLocalDB();
    }
    EnsureIndex();
}

int BrLocalData::CreateLocalDB() {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) {
        if (keyError != 0) {
            std::string text = "数据库打开失败key" + std::to_string(keyError);
            if (m_messageBox)
                m_messageBox(text);
            else
                WriteLog(text);
        }
        return -1;
    }
    // Before the first table, or it cannot be set: lets a bounded file shrink.
    Exec(c.get(), "PRAGMA auto_vacuum = INCREMENTAL;");
    return Exec(c.get(), kCreateTable) ? 0 : -1;
}

void BrLocalData::EnsureIndex() {
    {
        std::lock_guard lock(g_indexLock);
        if (g_indexed.count(m_path)) return;
    }
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return;
    // Fails on a wrong key or a file without the table; tried again by the next
    // object then, at the price of one more connection.
    if (!Exec(c.get(), kCreateIndex) || !Exec(c.get(), kCreateOpened) ||
        !Exec(c.get(), kCreatePages) || !Exec(c.get(), kCreateTrust))
        return;
    std::lock_guard lock(g_indexLock);
    g_indexed.insert(m_path);
}

int BrLocalData::SaveLocalOFD(const __OFDPARSE& row) {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) {
        if (keyError != 0) WriteLog("数据库打开失败key" + std::to_string(keyError));
        return -1;
    }
    const bool ok = WriteBounded(c, row.OFDMD5, [&] {
        Statement stmt = Prepare(c.get(), kInsert);
        if (!stmt) return false;
        sqlite3_stmt* s = stmt.get();
        return BindText(s, 1, row.OFDMD5) && BindText(s, 2, row.FILEFULLNAME) &&
               BindText(s, 3, row.SVGLIST) && BindText(s, 4, row.YZDATA) &&
               BindText(s, 5, row.YUNOFD) && BindText(s, 6, row.YZPNG) &&
               BindText(s, 7, row.PNGLIST) && sqlite3_bind_int(s, 8, row.JXTYPE) == SQLITE_OK &&
               sqlite3_bind_int(s, 9, row.YZTYPE) == SQLITE_OK && BindText(s, 10, row.JXRQ) &&
               BindText(s, 11, row.CYRQ) && BindText(s, 12, row.YZRQ) &&
               BindText(s, 13, row.FPDATA) && BindText(s, 14, row.CYDATA) &&
               BindText(s, 15, row.BY1) && BindText(s, 16, row.BY2) && BindText(s, 17, row.BY3) &&
               RunToEnd(s) && Touch(c.get(), row.OFDMD5);
    });
    WriteLog(ok ? "SaveLocalOFD ret 0" : "SaveLocalOFD ret -1");
    return ok ? 0 : -1;
}

int BrLocalData::QueryLocalOFD(__OFDPARSE& row) {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    Statement stmt = Prepare(c.get(), kSelect);
    if (!stmt || !BindText(stmt.get(), 1, row.OFDMD5)) return -2;
    bool found = false;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        __OFDPARSE r;
        r.OFDMD5 = ColumnText(s, 1);
        r.SVGLIST = ColumnText(s, 3);
        r.YZDATA = ColumnText(s, 4);
        r.YUNOFD = ColumnText(s, 5);
        r.PNGLIST = ColumnText(s, 7);
        r.JXTYPE = sqlite3_column_int(s, 8);
        r.FPDATA = ColumnText(s, 13);
        r.CYDATA = ColumnText(s, 14);
        row = std::move(r);
        found = true;
    }
    stmt.reset();
    if (found) TouchUnlessNewest(c.get(), row.OFDMD5);
    return found ? 0 : -2;
}

int BrLocalData::UpdateLocalPNG(const std::string& pngList, const std::string& md5) {
    return Update(kUpdatePng, pngList, md5);
}

int BrLocalData::UpdateLocalYZ(const std::string& sealText, const std::string& md5) {
    return Update(kUpdateYz, sealText, md5);
}

int BrLocalData::UpdateLocalFP(const std::string& invoiceText, const std::string& md5) {
    return Update(kUpdateFp, invoiceText, md5);
}

int BrLocalData::SaveLocalPages(const std::string& md5, std::int32_t pageCount,
                                std::int32_t firstPage, const std::vector<std::string>& items) {
    if (md5.empty() || pageCount <= 0 || firstPage < 1 ||
        firstPage - 1 + static_cast<std::int64_t>(items.size()) > pageCount)
        return -1;
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    const bool ok = WriteBounded(c, md5, [&] {
        Statement stmt = Prepare(c.get(), kSavePage);
        if (!stmt) return false;
        sqlite3_stmt* s = stmt.get();
        std::int32_t page = firstPage;
        for (const std::string& item : items) {
            sqlite3_reset(s);
            if (!BindText(s, 1, md5) || sqlite3_bind_int(s, 2, page++) != SQLITE_OK ||
                sqlite3_bind_int(s, 3, pageCount) != SQLITE_OK || !BindText(s, 4, item) ||
                !RunToEnd(s))
                return false;
        }
        return Touch(c.get(), md5);
    });
    return ok ? 0 : -1;
}

int BrLocalData::QueryLocalPages(const std::string& md5, std::int32_t first, std::int32_t last,
                                 std::int32_t& pageCount,
                                 std::map<std::int32_t, std::string>& items) {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    // The set as a whole first: rows that disagree on the page count, a page
    // outside it, or no page 1 cannot be trusted.
    Statement shape = Prepare(c.get(), kPagesShape);
    if (!shape || !BindText(shape.get(), 1, md5) || sqlite3_step(shape.get()) != SQLITE_ROW)
        return -2;  // a file without the table
    sqlite3_stmt* s = shape.get();
    const std::int32_t count = sqlite3_column_int(s, 0);
    const bool any = sqlite3_column_int(s, 4) > 0;
    bool sound = count > 0 && sqlite3_column_int(s, 1) == count && sqlite3_column_int(s, 2) == 1 &&
                 sqlite3_column_int(s, 3) <= count;
    shape.reset();
    if (!any) return -2;
    std::map<std::int32_t, std::string> found;
    Statement stmt = Prepare(c.get(), kSelectPages);
    if (sound && stmt && BindText(stmt.get(), 1, md5) &&
        sqlite3_bind_int(stmt.get(), 2, first) == SQLITE_OK &&
        sqlite3_bind_int(stmt.get(), 3, last) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            std::string item = ColumnText(stmt.get(), 1);
            if (item.empty()) sound = false;
            found[sqlite3_column_int(stmt.get(), 0)] = std::move(item);
        }
        if (rc != SQLITE_DONE) return -2;
    }
    stmt.reset();
    if (!sound) {
        WriteLog("分页缓存无法使用，重新读取：" + md5);
        Statement drop = Prepare(c.get(), kDeletePages);
        if (drop && BindText(drop.get(), 1, md5)) RunToEnd(drop.get());
        return -2;
    }
    pageCount = count;
    items = std::move(found);
    TouchUnlessNewest(c.get(), md5);
    return 0;
}

int BrLocalData::CompleteLocalPages(const std::string& md5, const std::string& svgList) {
    Connection c;
    int keyError = 0;
    if (md5.empty() || svgList.empty() || c.Open(m_path, m_key, keyError) != 0) return -1;
    const bool ok = WriteBounded(c, md5, [&] {
        Statement update = Prepare(c.get(), kUpdateSvg);
        return update && BindText(update.get(), 1, svgList) && BindText(update.get(), 2, md5) &&
               RunToEnd(update.get()) && sqlite3_changes(c.get()) > 0;
    });
    return ok ? 0 : -1;
}

int BrLocalData::KeepSealAnswersFor(const std::string& stamp) {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    sqlite3* db = c.get();
    if (TrustStamp(db) == stamp) return 0;
    if (!Exec(db, "BEGIN IMMEDIATE;")) return -1;
    // Looked at again under the lock: another thread may have been first.
    if (TrustStamp(db) == stamp) {
        Exec(db, "COMMIT;");
        return 0;
    }
    bool ok = Exec(db, kCreateTrust) && Exec(db, kForgetSeals);
    const int forgotten = ok ? sqlite3_changes(db) : 0;
    Statement keep = Prepare(db, kKeepTrust);
    ok = ok && keep && BindText(keep.get(), 1, stamp) && RunToEnd(keep.get());
    keep.reset();
    if (!ok || !Exec(db, "COMMIT;")) {
        Exec(db, "ROLLBACK;");
        return -1;
    }
    return forgotten > 0 ? 1 : 0;
}

int BrLocalData::Update(const char* sql, const std::string& value, const std::string& md5) {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    const std::string key = md5.empty() ? kNullText : md5;
    const bool ok = WriteBounded(c, key, [&] {
        Statement stmt = Prepare(c.get(), sql);
        return stmt && BindText(stmt.get(), 1, value.empty() ? kNullText : value) &&
               BindText(stmt.get(), 2, key) && RunToEnd(stmt.get());
    });
    return ok ? 0 : -1;
}

bool BrLocalData::WriteBounded(Connection& c, const std::string& md5,
                               const std::function<bool()>& write) {
    sqlite3* db = c.get();
    if (!Exec(db, "BEGIN IMMEDIATE;")) return false;
    // Also here: the file may have been replaced since EnsureIndex looked at it.
    bool ok = Exec(db, kCreateOpened) && Exec(db, kCreatePages) && write();
    int removed = 0;
    while (ok && m_limitBytes > 0 && UsedBytes(db) > m_limitBytes) {
        if (!RemoveOldest(db, md5)) {
            WriteLog("文档大于缓存上限" + std::to_string(m_limitBytes / (1024 * 1024)) +
                     "MB，不缓存：" + md5);
            ok = false;
        } else {
            ++removed;
        }
    }
    if (!ok || !Exec(db, "COMMIT;")) {
        Exec(db, "ROLLBACK;");
        return false;
    }
    if (removed > 0)
        WriteLog("缓存超过上限，删除最久未打开的文档" + std::to_string(removed) + "个");
    Shrink(db, removed > 0);
    return true;
}

int BrLocalData::TrimLocalDB() {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    return WriteBounded(c, {}, [] { return true; }) ? 0 : -1;
}

int BrLocalData::ClearLocalDB() {
    Connection c;
    int keyError = 0;
    if (c.Open(m_path, m_key, keyError) != 0) return -1;
    if (!Exec(c.get(), "BEGIN IMMEDIATE;")) return -1;
    if (!Exec(c.get(), "DELETE FROM t_ofdparse;")) {
        Exec(c.get(), "ROLLBACK;");
        return -1;
    }
    Exec(c.get(), "DELETE FROM t_ofdopened;");  // absent from a file that was never bounded
    Exec(c.get(), "DELETE FROM t_ofdpage;");    // and from one that never held a long document
    if (!Exec(c.get(), "COMMIT;")) {
        Exec(c.get(), "ROLLBACK;");
        return -1;
    }
    Shrink(c.get(), true);
    WriteLog("缓存已清除");
    return 0;
}
