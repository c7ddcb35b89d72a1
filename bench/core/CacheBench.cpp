// The parse cache at scale and the cached open of a document.
//
// Builds, once per run, a cache of 10,000 documents with rows of about 20 KB in
// a temporary folder ($TMPDIR), then measures:
//  - opening and keying a connection up to its first read, with the raw key
//    (what BrLocalData does) and with the passphrase (SQLCipher's own derivation);
//  - QueryLocalOFD of one document among the 10,000 with and without the OFDMD5
//    index, each including its connection; and the lookup without either change
//    (passphrase keyed, no index) for comparison;
//  - opening a cached 5-page document: FillTabDataEx with its cache hit, the
//    XML parse and the decryption of every page;
//  - inserting a row into a cache with room, and into one at its bound, where
//    every insert also removes the document opened least recently.
#define SQLITE_HAS_CODEC 1
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "cache/Brlocaldata.h"
#include "cache/CipherKey.h"
#include "service/ServiceEnv.h"
#include "service/Transports.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Md5.h"
#include "support/cipher/AesGcm.h"
#include "tabs/Retrieval.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "wbnst806";
constexpr int kDocuments = 10000;
constexpr std::size_t kRowBytes = 20 * 1024;

std::string Md5Of(int n) {
    return Md5Hex("document " + std::to_string(n));
}

sqlite3* OpenKeyed(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    return db;
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The benchmark's files: the indexed cache (data3.dat, holding the 5-page
// document too), a copy without the index, and the 5-page document.
struct Fixture {
    fs::path folder;
    std::string indexed, plain, document;
    CAESLib aes{LQ_PROGRAM_DIR};

    Fixture() {
        folder = fs::temp_directory_path() / ("lq_core_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        indexed = (folder / "data3.dat").string();
        plain = (folder / "noindex.dat").string();
        document = (folder / "invoice.ofd").string();

        BrLocalData cache(indexed, kKey);  // the file, its table and its index
        sqlite3* db = OpenKeyed(indexed, kKey);
        Exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            db,
            "insert into t_ofdparse(OFDMD5,FILEFULLNAME,SVGLIST,YZDATA,PNGLIST,JXTYPE,"
            "YZTYPE,JXRQ)values(?,?,?,?,?,1,1,'20261212120000')",
            -1, &insert, nullptr);
        std::mt19937 random(42);
        std::string filler(kRowBytes, ' ');
        for (int n = 0; n < kDocuments; ++n) {
            for (char& c : filler)
                c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[random() %
                                                                                       64];
            std::string md5 = Md5Of(n), path = "/home/user/invoices/" + std::to_string(n) + ".ofd";
            sqlite3_bind_text(insert, 1, md5.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, filler.data(), static_cast<int>(filler.size() * 3 / 4),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, filler.data(), static_cast<int>(filler.size() / 8),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, filler.data(), static_cast<int>(filler.size() / 8),
                              SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);

        // A 5-page invoice of 40 KB SVG per page, cached like the service's answer.
        std::string ofd(60 * 1024, 'x');
        for (char& c : ofd) c = static_cast<char>(random());
        std::ofstream(document, std::ios::binary) << ofd;
        std::string pages = "<ofd><svg>";
        for (int p = 1; p <= 5; ++p) {
            std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><text>第" +
                              std::to_string(p) + "页 ￥1.00</text>";
            while (svg.size() < 40 * 1024)
                svg += "<path d='M 10 10 L 200 200 L 300 120 Z' fill='#c00'/>";
            pages += "<svgItem>" + cipher::SealBase64(svg + "</svg>", kPageKey) + "</svgItem>";
        }
        pages += "</svg></ofd>";
        std::string sql = "insert into t_ofdparse(OFDMD5,SVGLIST,JXTYPE)values('" +
                          Md5Hex(ReadFileBase64(document)) + "','" + pages + "',1)";
        Exec(db, sql.c_str());
        Exec(db, "COMMIT");
        sqlite3_close(db);

        fs::copy_file(indexed, plain);
        BrLocalData noIndex(plain,
                            kKey);  // marks the index as made for this file in this process...
        db = OpenKeyed(plain, kKey);
        Exec(db, "DROP INDEX ix_t_ofdparse_OFDMD5");  // ...so it stays dropped from here on
        sqlite3_close(db);
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& Files() {
    static Fixture f;
    return f;
}

void BM_OpenAndKey(benchmark::State& state, bool raw) {
    const std::string& path = Files().indexed;
    for (auto _ : state) {
        std::string key = raw ? *sqlcipher_key::ForFile(path, kKey) : kKey;
        sqlite3* db = OpenKeyed(path, key);
        // The key is applied lazily: the first read of page 1 checks it.
        bool ok = Exec(db, "SELECT count(*) FROM sqlite_master");
        sqlite3_close(db);
        if (!ok) state.SkipWithError("keying failed");
    }
}
BENCHMARK_CAPTURE(BM_OpenAndKey, raw_key, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndKey, passphrase, false)->Unit(benchmark::kMillisecond);

// A lookup of another document each time marks it as opened (a write); the
// same document again, already the newest, is only read, as lookups were
// before the bound.
void BM_Lookup(benchmark::State& state, bool withIndex, bool sameDocument) {
    BrLocalData cache(withIndex ? Files().indexed : Files().plain, kKey);
    std::mt19937 random(7);
    const int same = static_cast<int>(random() % kDocuments);
    for (auto _ : state) {
        __OFDPARSE row;
        row.OFDMD5 = Md5Of(sameDocument ? same : static_cast<int>(random() % kDocuments));
        if (cache.QueryLocalOFD(row) != 0) state.SkipWithError("not found");
    }
}
BENCHMARK_CAPTURE(BM_Lookup, indexed, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lookup, indexed_same_document, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lookup, no_index, false, false)->Unit(benchmark::kMillisecond);

// The lookup keyed with the passphrase on a file without the index: the cost
// without the raw key and without the index.
void BM_LookupPassphraseNoIndex(benchmark::State& state) {
    std::mt19937 random(7);
    for (auto _ : state) {
        sqlite3* db = OpenKeyed(Files().plain, kKey);
        std::string sql = "SELECT * from t_ofdparse where OFDMD5 ='" +
                          Md5Of(static_cast<int>(random() % kDocuments)) + "' order by by1 desc";
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++rows;
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (rows != 1) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_LookupPassphraseNoIndex)->Unit(benchmark::kMillisecond);

void BM_CachedOpenFivePages(benchmark::State& state) {
    Fixture& f = Files();
    AppState app;
    app.m_AppPath = f.folder.string() + "/";
    app.m_HttpLib = 0;
    app.m_RelayURL = "http://127.0.0.1:9/transfer/";  // never asked: the document is cached
    Transports transports(app);
    ServiceEnv env{app, f.aes, transports};
    PageRetrieval retrieval(env);
    for (auto _ : state) {
        __TabData record;
        std::string error;
        if (retrieval.FillTabDataEx(record, f.document, error) != 0 || record.pageCount != 5)
            state.SkipWithError("not a cached 5-page document");
    }
}
BENCHMARK(BM_CachedOpenFivePages)->Unit(benchmark::kMillisecond);

void BM_Insert(benchmark::State& state, bool atBound) {
    const fs::path copy = Files().folder / (atBound ? "bound.dat" : "room.dat");
    fs::copy_file(Files().indexed, copy, fs::copy_options::overwrite_existing);
    // The bound is the file as it is: each new row makes an older one go.
    const std::int64_t limit = atBound ? static_cast<std::int64_t>(fs::file_size(copy)) : 0;
    BrLocalData cache(copy.string(), kKey, {}, limit);
    std::mt19937 random(11);
    std::string filler(kRowBytes, ' ');
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        __OFDPARSE row;
        row.OFDMD5 = Md5Hex("new document " + std::to_string(n++));
        for (char& c : filler) c = static_cast<char>('A' + random() % 26);
        row.SVGLIST = filler;
        state.ResumeTiming();
        if (cache.SaveLocalOFD(row) != 0) state.SkipWithError("insert failed");
    }
    fs::remove(copy);
}
BENCHMARK_CAPTURE(BM_Insert, with_room, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Insert, at_the_bound, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
