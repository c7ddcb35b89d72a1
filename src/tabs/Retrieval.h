// Page-data retrieval: the three texts the OFD service computes for a document
// (page list, seal text, page-image list), each from the parse cache when it has
// it, else from the service, whose answer is then cached.
//
// Every call uses its own cache object and its own service client, so one
// PageRetrieval may serve any thread, and calls on different threads share
// nothing but the cache file. Each call writes a fixed sequence of log lines that
// tell support staff whether the answer came from the cache or the service.
// A service answer that holds elements where text belongs raises XmlTextError
// out of the Query functions; the caller's outer handler catches it.
#pragma once

#include <cstdint>
#include <string>

#include "tabs/PageDataSource.h"
#include "tabs/PageList.h"
#include "tabs/TabData.h"

struct ServiceEnv;
struct __OFDPARSE;
class BrLocalData;

// How many pages the opening asks for: a document of no more pages comes
// whole in that one answer, as it always did, and a longer one shows its
// first page after a few pages are drawn instead of all of them. Small, so
// that the first answer stays well under a second on a long document.
inline constexpr std::int32_t kFirstPages = 8;
// Page images per request when a long document's are fetched by range.
inline constexpr std::int32_t kImagePages = 20;

// Up to this many pages a document's page images come all at once after the
// opening, as they always did (the side panel's thumbnails, printing). A
// longer one's are fetched by range when a print or export needs them: every
// page image of hundreds of pages is more than one answer can carry.
inline constexpr std::int32_t kShortDocumentPages = 50;
inline bool IsLongDocument(const __TabData& record) {
    return record.pageCount > kShortDocumentPages;
}

// Why a file cannot be sent to the service, in the words the user reads; ""
// when it can be read. Opens the file without reading it, so a pipe or a
// device never makes the caller wait.
inline constexpr const char* kFileMissing = "文件不存在";
inline constexpr const char* kFileEmpty = "文件为空";
inline constexpr const char* kFileUnreadable = "没有读取权限";
inline constexpr const char* kNotAFile = "不是文件";
std::string UnreadableReason(const std::string& path);

class PageRetrieval final : public PageDataSource {
  public:
    explicit PageRetrieval(ServiceEnv& env) : m_env(env) {}

    // The service the pages come from.
    ServiceEnv& Env() const { return m_env; }

    // ReadTabDocument, then FillTabPageList. 0 when filled, also with no pages;
    // -1 with `error` holding the reason (possibly empty).
    int FillTabDataEx(__TabData& record, const std::string& path, std::string& error);

    // The pages of the document already read into the record (ofdBase64,
    // ofdMd5) into its page documents, for the opening: the first kFirstPages
    // pages of a long document from the cache's page rows (page 1 among them);
    // else a complete cached page list as it always was; else the first
    // kFirstPages pages from the service. A document that answer holds whole (a short one, or a
    // service that knows no ranges) is cached and filled as before; of a
    // longer one the record gets the pages it has and the page count, the
    // pages go into the cache's page rows and the document's row is made
    // with an empty page list. Results as FillTabDataEx. Safe on any thread.
    int FillTabPageList(__TabData& record, const std::string& path, std::string& error);

    // Pages from first up to last of the document, decrypted into `pages` by
    // number; `pageCount` gets the document's page count. From the cache's
    // page rows when they hold page `first` (as many pages in a row as they
    // hold), else from the service (`asked` true), whose pages are stored in
    // the page rows as they arrive; a service that knows no ranges answers
    // every page, which then fills `pages` whole. -1 with `error` saying in
    // plain words which pages failed and why.
    int FetchPages(const std::string& md5, const std::string& ofdBase64, std::int32_t first,
                   std::int32_t last, PageList& pages, std::int32_t& pageCount, bool& asked,
                   std::string& error);

    // Page images first..last from the service into `images` by number (not
    // cached: a long document's images would crowd everything else out of
    // the cache). -1 with `error` saying which pages failed and why.
    int FetchPageImages(const std::string& ofdBase64, std::int32_t first, std::int32_t last,
                        PageList& images, std::string& error);

    // Every page of the document is in the cache's page rows: they also become
    // the page list of its row, as a document fetched whole has it. 0 when done.
    int CompleteCachedPages(const std::string& md5);

    // Cache first; on a miss the service's answer updates the document's rows
    // (only QuerySvgList inserts rows) and is returned whatever the update did.
    // A cached page-image list of "(null)" (an empty answer stored earlier) is a
    // miss, so a later print or export asks the service again.
    std::string QueryYZData(const std::string& md5, const std::string& ofdBase64,
                            std::string& error) override;
    std::string QueryPngList(const std::string& md5, const std::string& ofdBase64,
                             std::string& error) override;
    std::string QueryInvoiceData(const std::string& md5, const std::string& ofdBase64,
                                 std::string& error) override;

  private:
    std::string PageDocument(const std::string& item) const;
    static void SetPages(__TabData& record, PageList pages, std::int32_t pageCount,
                         const std::string& path);
    static void TakeCachedTexts(__TabData& record, const __OFDPARSE& row);
    static void SaveRow(BrLocalData& cache, __OFDPARSE& row, const std::string& md5,
                        const std::string& path, const std::string& pageList);

    struct LaterText;
    std::string QueryLaterText(const LaterText& what, const std::string& md5,
                               const std::string& ofdBase64, std::string& error);

    ServiceEnv& m_env;
};

// Reads and hashes the file into the record (ofdBase64, ofdMd5). A file that
// cannot be read gets its UnreadableReason as the error. A file whose name
// does not end in ".ofd" or ".pdf" (in any case) must be an OFD package or a
// PDF by its content, as the desktop's file types tell them apart: otherwise
// -1 with error "不是OFD或PDF文件". Safe on any thread.
int ReadTabDocument(__TabData& record, const std::string& path, std::string& error);

// Local date and time as "yyyymmddhhmmss", the cache's JXRQ.
std::string CacheTimestamp();
