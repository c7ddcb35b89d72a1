// BrLocalData: the parse cache, the OFD service's answers per document in the
// encrypted SQLite file "data3.dat" in the program folder, found by the
// document's MD5.
//
// Every operation opens its own connection, keys it before the first statement,
// runs one statement and closes it again, so objects are cheap, hold only the
// path and key, and may be used on any thread (one object per thread). No
// operation throws. Values travel as bound parameters: they are stored
// unchanged, whatever quotes they hold, and never alter a statement.
//
// Three choices keep the cache usable under load; files stay readable by any
// SQLCipher 3.x client given the key text:
//  - a connection waits up to kBusyTimeoutMs for another's lock instead of
//    failing at once, so the main thread's insert and a loader's update that
//    meet both succeed and no document's data is silently dropped;
//  - an index on OFDMD5 is added (also to existing files) to keep lookups fast
//    in large caches; the table itself is unchanged;
//  - connections are keyed with the raw key derived once per process from the
//    key text and the file's salt (cache/CipherKey.h), which SQLCipher treats
//    exactly as the key text itself, without its 40 ms derivation per open.
//
// The file is bounded: a write that takes it past the bound removes the rows
// of the documents opened least recently, in the same transaction, and the
// freed pages are given back to the file system (new files use incremental
// auto-vacuum; an older file is vacuumed once when rows first go). When each
// document was last opened is kept in a table of its own, t_ofdopened, so the
// rows of t_ofdparse stay as they always were. The pages of a long document
// that is still arriving are kept in t_ofdpage (SaveLocalPages) and go with
// their document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct AppState;

// One row of t_ofdparse without XH, fields in column order.
struct __OFDPARSE {
    std::string OFDMD5;
    std::string FILEFULLNAME;
    std::string SVGLIST;
    std::string YZDATA;
    std::string YUNOFD;
    std::string YZPNG;
    std::string PNGLIST;
    std::int32_t JXTYPE = 0;
    std::int32_t YZTYPE = 0;
    std::string JXRQ;
    std::string CYRQ;
    std::string YZRQ;
    std::string FPDATA;
    std::string CYDATA;
    std::string BY1;
    std::string BY2;
    std::string BY3;

    bool operator==(const __OFDPARSE&) const = default;
};

class BrLocalData {
  public:
    static constexpr const char* kFileName = "data3.dat";
    static constexpr int kBusyTimeoutMs = 5000;
    static constexpr std::int64_t kDefaultLimitBytes = 500ll * 1024 * 1024;
    // What an update writes for an empty value: readers of PNGLIST take it for
    // "no page images".
    static constexpr const char* kNullText = "(null)";

    // Shown to the user when keying a new file fails ("数据库打开失败key" + code).
    using MessageBox = std::function<void(const std::string&)>;

    // The file is "data3.dat" in the data folder (DataFile), keyed with m_DBKey
    // and bounded by m_CacheLimitMB. Creates the file and its table when the
    // file does not exist; adds the OFDMD5 index and t_ofdopened once per file
    // and process. `limitBytes` 0 or below: no bound.
    explicit BrLocalData(const AppState& app, MessageBox messageBox = {});
    BrLocalData(std::string path, std::string key, MessageBox messageBox = {},
                std::int64_t limitBytes = kDefaultLimitBytes);

    const std::string& Path() const { return m_path; }

    // Creates the file and the table. 0, or -1 when the file cannot be opened or
    // keyed or the table cannot be created (a file left behind is never repaired).
    int CreateLocalDB();
    // Inserts one row and marks its document as opened now. 0, or -1 (logged
    // "SaveLocalOFD ret -1") when the file cannot be opened or keyed or the
    // insert fails, or when the document's rows alone would pass the bound
    // (then nothing is kept and no other row goes).
    int SaveLocalOFD(const __OFDPARSE& row);
    // Looks row.OFDMD5 up and overwrites `row` with every matching row in turn
    // (ordered by BY1 descending), so the last one delivered wins. Read back:
    // OFDMD5, SVGLIST, YZDATA, YUNOFD, PNGLIST, JXTYPE, FPDATA, CYDATA; every other
    // text becomes "" and YZTYPE 0. Returns 0 when a row was found, -2 when none
    // was or the statement failed (a wrong key, a file without the table), -1 when
    // the file cannot be opened or keyed. `row` is untouched unless 0 is returned.
    // A row found marks its document as opened now (a cache that cannot be
    // written still answers).
    int QueryLocalOFD(__OFDPARSE& row);
    // Set PNGLIST (YZDATA) of every row with this MD5; an empty value or MD5 is
    // written as "(null)", which readers of PNGLIST take for "no page images".
    // 0 also when nothing matched; -1 when the file cannot be opened or keyed or
    // the statement fails (a locked or read-only file, a file without the table),
    // so that no caller reports a write that did not happen, and -1 when the
    // document's rows would pass the bound with the value (nothing changes then).
    int UpdateLocalPNG(const std::string& pngList, const std::string& md5);
    int UpdateLocalYZ(const std::string& sealText, const std::string& md5);
    // FPDATA ("invoice data"): the invoice's fields as the service read them.
    int UpdateLocalFP(const std::string& invoiceText, const std::string& md5);

    // The pages of a document that comes in parts, kept in t_ofdpage by MD5
    // and page number as they arrive, so that an opening after a closed or
    // failed one fetches only what is missing. SaveLocalPages stores `items`
    // (the service's encrypted page items) as pages firstPage, firstPage+1...
    // of a document of `pageCount` pages, replacing pages stored before; 0, or
    // -1 as SaveLocalOFD (also for a range outside the count).
    int SaveLocalPages(const std::string& md5, std::int32_t pageCount, std::int32_t firstPage,
                       const std::vector<std::string>& items);
    // The stored pages first..last by number (those there), and the page
    // count: 0 when the set holds page 1 and every row agrees. -2 when there is
    // none, and for a set that cannot be trusted (rows that disagree on the
    // page count, a page outside it, no page 1, an empty page read), whose
    // rows are then removed; -1 when the file cannot be opened or keyed.
    // Marks the document as opened now.
    int QueryLocalPages(const std::string& md5, std::int32_t first, std::int32_t last,
                        std::int32_t& pageCount, std::map<std::int32_t, std::string>& items);
    // Every page is there: the document's row gets them as its SVGLIST, the
    // list a document fetched whole has, for every reader of the row. The
    // page rows stay, so that an opening reads only its first pages. -1,
    // changing nothing, when the document has no row or the file cannot be
    // written (or the list would pass the bound).
    int CompleteLocalPages(const std::string& md5, const std::string& svgList);

    // The seal answers (YZDATA) hold for the trust anchors they were checked
    // against: `stamp` names the anchors of now (TrustFoldersStamp). When it
    // is not the stamp the answers were kept under (or none was recorded:
    // a file from before stamps), every kept seal answer is forgotten and
    // `stamp` recorded, in one transaction. 1 when answers were forgotten, 0
    // when they hold (or there were none), -1 when the file cannot be
    // written (nothing changes then).
    int KeepSealAnswersFor(const std::string& stamp);

    // Removes every row and shrinks the file. 0, or -1 when the file cannot be
    // opened or keyed or the rows cannot be removed.
    int ClearLocalDB();
    // Brings the file within the bound now (after the bound was lowered),
    // removing the documents opened least recently. 0, or -1 when the file
    // cannot be opened or keyed or written.
    int TrimLocalDB();

  private:
    class Connection;
    int Update(const char* sql, const std::string& value, const std::string& md5);
    // Runs `write` and keeps the file within the bound in one transaction.
    bool WriteBounded(Connection& c, const std::string& md5, const std::function<bool()>& write);
    void EnsureIndex();

    std::string m_path;
    std::string m_key;
    MessageBox m_messageBox;
    std::int64_t m_limitBytes;
};
