#include "tabs/Retrieval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "cache/Brlocaldata.h"
#include "invoice/InvoiceData.h"
#include "service/Brthirdinvoice.h"
#include "service/ServiceEnv.h"
#include "support/AsciiCase.h"
#include "support/Base64.h"
#include "support/Log.h"
#include "support/Md5.h"
#include "support/TrustFolders.h"

namespace {

// The trust anchors of now, as far as this machine's trust folders tell.
std::string TrustNow() {
    return TrustFoldersStamp(TrustFolders());
}

// The cache row for `md5`: 0 when found (the QueryLocalOFD result otherwise).
// Seal answers kept under other trust anchors than today's are forgotten
// first, so that no row read here holds one.
int Lookup(BrLocalData& cache, const std::string& md5, __OFDPARSE& row) {
    if (cache.KeepSealAnswersFor(TrustNow()) == 1) WriteLog("可信根证书已变更，缓存的验章结果作废");
    row.OFDMD5 = md5;
    return cache.QueryLocalOFD(row);
}

// A cached text that can be used: "(null)" is what the cache holds after an
// empty answer was stored, and must not stop the next attempt from asking the
// service again.
bool UsableCachedText(const std::string& text) {
    return !text.empty() && text != BrLocalData::kNullText;
}

// Takes a text out of the cache row; a failure is logged and leaves `out` as is.
void Take(const std::string& from, std::string& out, const char* failureLine) {
    try {
        out = from;
    } catch (const std::exception& e) {
        WriteLog(std::string(failureLine) + e.what());
    }
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// What the desktop's file types take for an OFD document or a PDF by content:
// a zip whose first entry is OFD.xml or lies in the first document folder, or
// "%PDF-" in the first kilobyte. A file that cannot be read passes: reading it
// for the service will say why.
bool DocumentByContent(const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                            &std::fclose);
    if (!file) return true;
    char head[1024 + 5];
    const std::size_t n = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get())) return true;
    const std::string_view bytes(head, n);
    constexpr std::size_t kFirstName = 30;  // past the zip's local file header
    if (bytes.starts_with("PK\x03\x04") && bytes.size() > kFirstName) {
        const std::string_view name = bytes.substr(kFirstName);
        if (name.starts_with("OFD.xml") || name.starts_with("Doc_0/")) return true;
    }
    return bytes.find("%PDF-") != std::string_view::npos;
}

}  // namespace

int ReadTabDocument(__TabData& record, const std::string& path, std::string& error) {
    error = UnreadableReason(path);
    const std::string name = AsciiLower(path);
    if (error.empty() && !EndsWith(name, ".ofd") && !EndsWith(name, ".pdf") &&
        !DocumentByContent(path))
        error = "不是OFD或PDF文件";
    if (error.empty()) record.ofdBase64 = ReadFileBase64(path);
    if (error.empty() && record.ofdBase64.empty()) error = kFileUnreadable;  // emptied since
    if (!error.empty()) {
        WriteLog("打开文件失败：" + path + "，" + error);
        return -1;
    }
    record.ofdMd5 = Md5Hex(record.ofdBase64);
    return 0;
}

std::string CacheTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

std::string UnreadableReason(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        if (why == ENOENT || why == ENOTDIR || path.empty()) return kFileMissing;
        if (why == EACCES || why == EPERM) return kFileUnreadable;
        return std::string(kFileUnreadable) + "（" + std::strerror(why) + "）";
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(st.st_mode)) return kNotAFile;
    return st.st_size == 0 ? kFileEmpty : "";
}

int PageRetrieval::FillTabDataEx(__TabData& record, const std::string& path, std::string& error) {
    if (ReadTabDocument(record, path, error) != 0) return -1;
    return FillTabPageList(record, path, error);
}

int PageRetrieval::FillTabPageList(__TabData& record, const std::string& path, std::string& error) {
    const std::string md5 = record.ofdMd5;
    BrLocalData cache(m_env.app);
    // A long document's first pages alone from its page rows: its row's page
    // list would have to be read whole.
    std::int32_t pageCount = 0;
    std::map<std::int32_t, std::string> stored;
    if (cache.QueryLocalPages(md5, 1, kFirstPages, pageCount, stored) == 0) {
        WriteLog("cach分页查询成功" + std::to_string(stored.size()) + "/" +
                 std::to_string(pageCount));
        PageList pages;
        for (const auto& [number, item] : stored) pages[number] = PageDocument(item);
        SetPages(record, std::move(pages), pageCount, path);
        return 0;
    }
    __OFDPARSE row;
    const bool hasRow = Lookup(cache, md5, row) == 0;
    if (hasRow && !row.SVGLIST.empty()) {
        WriteLog("cach查询成功");
        std::string pageList;
        TakeCachedTexts(record, row);
        Take(row.SVGLIST, pageList, "解析sv异常：");
        if (pageList.empty()) return -1;
        return FillTabPages(record, pageList, path, m_env.aes, error);
    }

    WriteLog("本地缓存查询失败，接口查");
    BrThirdInvoice service(m_env);
    std::string answer;
    int firstPage = 1;
    if (service.ParseOFDPages(record.ofdBase64, false, "1-" + std::to_string(kFirstPages), answer,
                              pageCount, firstPage) != 0) {
        error = "ofd解析失败，" + service.ErrorMessage;
        return -1;
    }
    std::vector<std::string> items;
    if (ReadPageItems(answer, items, error) != 0) return -1;
    const auto received = static_cast<std::int32_t>(items.size());
    // A service that knows no ranges answered every page (and no count): the
    // document is complete, as is a short one.
    if (pageCount == 0 || (firstPage == 1 && received >= pageCount)) {
        SaveRow(cache, row, md5, path, answer);
        return FillTabPages(record, answer, path, m_env.aes, error);
    }
    if (firstPage != 1) {
        error = "ofd解析失败，服务返回的页面不是从第1页开始";
        return -1;
    }
    // The row now, so that the seal and page-image texts have a row to go
    // into; its page list is filled once every page is there.
    if (!hasRow) SaveRow(cache, row, md5, path, {});
    cache.SaveLocalPages(md5, pageCount, firstPage, items);
    PageList pages;
    for (std::int32_t i = 0; i < received; ++i) pages[firstPage + i] = PageDocument(items[i]);
    SetPages(record, std::move(pages), pageCount, path);
    return 0;
}

int PageRetrieval::FetchPages(const std::string& md5, const std::string& ofdBase64,
                              std::int32_t first, std::int32_t last, PageList& pages,
                              std::int32_t& pageCount, bool& asked, std::string& error) {
    asked = false;
    BrLocalData cache(m_env.app);
    std::map<std::int32_t, std::string> stored;
    if (cache.QueryLocalPages(md5, first, last, pageCount, stored) == 0 && stored.count(first)) {
        PageList read;
        for (std::int32_t page = first; stored.count(page); ++page)
            read[page] = PageDocument(stored[page]);
        WriteLog("分页缓存读取" + std::to_string(first) + "-" +
                 std::to_string(read.rbegin()->first));
        pages = std::move(read);
        return 0;
    }
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    WriteLog("分页读取" + range);
    asked = true;
    BrThirdInvoice service(m_env);
    std::string answer;
    int count = 0, firstPage = 1;
    std::vector<std::string> items;
    if (service.ParseOFDPages(ofdBase64, false, range, answer, count, firstPage) != 0) {
        error = service.ErrorMessage.empty() ? "服务没有返回页面" : service.ErrorMessage;
    } else if (ReadPageItems(answer, items, error) == 0) {
        // Without a count the service answered every page.
        if (count == 0) count = static_cast<std::int32_t>(items.size()), firstPage = 1;
        if (firstPage - 1 + static_cast<std::int64_t>(items.size()) > count)
            error = "服务返回的页数不对";
    }
    if (!error.empty()) {
        error = "第" + range + "页读取失败：" + error;
        WriteLog(error);
        return -1;
    }
    cache.SaveLocalPages(md5, count, firstPage, items);
    PageList read;
    for (std::size_t i = 0; i < items.size(); ++i)
        read[firstPage + static_cast<std::int32_t>(i)] = PageDocument(items[i]);
    pages = std::move(read);
    pageCount = count;
    return 0;
}

int PageRetrieval::FetchPageImages(const std::string& ofdBase64, std::int32_t first,
                                   std::int32_t last, PageList& images, std::string& error) {
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    BrThirdInvoice service(m_env);
    std::string answer;
    int count = 0, firstPage = 1;
    std::vector<std::string> items;
    if (service.ParseOFDPages(ofdBase64, true, range, answer, count, firstPage) != 0)
        error = service.ErrorMessage;
    else if (answer.empty())
        error = "服务没有返回页面图像";
    else
        ReadPageItems(answer, items, error, "png");
    if (!error.empty()) {
        error = "第" + range + "页的页面图像读取失败：" + error;
        WriteLog(error);
        return -1;
    }
    PageList read;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].empty()) read[firstPage + static_cast<std::int32_t>(i)] = std::move(items[i]);
    images = std::move(read);
    return 0;
}

int PageRetrieval::CompleteCachedPages(const std::string& md5) {
    BrLocalData cache(m_env.app);
    std::int32_t pageCount = 0;
    std::map<std::int32_t, std::string> stored;
    if (cache.QueryLocalPages(md5, 1, std::numeric_limits<std::int32_t>::max(), pageCount,
                              stored) != 0 ||
        static_cast<std::int32_t>(stored.size()) != pageCount)
        return -1;
    std::string list = "<ofd><svg>";
    for (const auto& [number, item] : stored)
        list.append("<svgItem>").append(item).append("</svgItem>");
    list.append("</svg></ofd>");
    const int result = cache.CompleteLocalPages(md5, list);
    WriteLog(result == 0 ? "分页缓存已合并" : "分页缓存合并失败");
    return result;
}

std::string PageRetrieval::PageDocument(const std::string& item) const {
    return MakePageDocument(DecryptPage(item, m_env.aes));
}

void PageRetrieval::SetPages(__TabData& record, PageList pages, std::int32_t pageCount,
                             const std::string& path) {
    record.svgPages = std::move(pages);
    record.pageCount = pageCount;
    record.fileFullName = path;
    record.curPage = 1;
}

void PageRetrieval::TakeCachedTexts(__TabData& record, const __OFDPARSE& row) {
    if (!row.YZDATA.empty()) {
        WriteLog("cach查询成功,同时印章不为空");
        record.sealCached = 1;
        std::string sealText;
        Take(row.YZDATA, sealText, "解析yz异常：");
        record.cachedSealText = std::move(sealText);
    }
    if (UsableCachedText(row.PNGLIST)) {
        WriteLog("cach查询成功,同时png不为空");
        record.pngCached = 1;
        record.cachedPngList = row.PNGLIST;
    }
}

void PageRetrieval::SaveRow(BrLocalData& cache, __OFDPARSE& row, const std::string& md5,
                            const std::string& path, const std::string& pageList) {
    // The row read before (if any) is reused, so the seal text and page-image
    // list of an earlier row with an empty page list carry over into the new row.
    row.OFDMD5 = md5;
    row.FILEFULLNAME = path;
    row.SVGLIST = pageList;
    row.JXTYPE = 1;
    row.YZTYPE = 1;
    row.JXRQ = CacheTimestamp();
    cache.SaveLocalOFD(row);
}

// The two texts fetched after the page list: the seal text and the page-image
// list. Each reads its column, asks the service on a miss and updates the
// document's rows with the answer.
struct PageRetrieval::LaterText {
    std::string __OFDPARSE::*column;
    bool (*usable)(const std::string&);
    int (BrThirdInvoice::*parse)(const std::string&, std::string&);
    int (BrLocalData::*update)(const std::string&, const std::string&);
    const char* hitLine;
    const char* missLine;
    const char* failurePrefix;
    const char* updatedLine;
    const char* notUpdatedLine;
    bool trustBound = false;  // the answer depends on the trust anchors
};

std::string PageRetrieval::QueryLaterText(const LaterText& what, const std::string& md5,
                                          const std::string& ofdBase64, std::string& error) {
    BrLocalData cache(m_env.app);
    __OFDPARSE row;
    if (Lookup(cache, md5, row) == 0 && what.usable(row.*what.column)) {
        WriteLog(what.hitLine);
        return row.*what.column;
    }
    WriteLog(what.missLine);
    const std::string trust = what.trustBound ? TrustNow() : std::string();
    BrThirdInvoice service(m_env);
    std::string answer;
    if ((service.*what.parse)(ofdBase64, answer) != 0) {
        error = what.failurePrefix + service.ErrorMessage;
        return {};
    }
    if (service.NotInvoice) answer = kNotInvoiceText;  // kept, so it is not asked again
    // An answer asked while the trust anchors changed may have been checked
    // against either: used, not kept.
    if (what.trustBound && TrustNow() != trust) return answer;
    int updated = (cache.*what.update)(answer, md5);
    WriteLog(updated == 0 ? std::string(what.updatedLine)
                          : what.notUpdatedLine + std::to_string(updated));
    return answer;
}

std::string PageRetrieval::QueryYZData(const std::string& md5, const std::string& ofdBase64,
                                       std::string& error) {
    static const LaterText kSeal{&__OFDPARSE::YZDATA,
                                 [](const std::string& t) { return !t.empty(); },
                                 &BrThirdInvoice::ParseOFDYZ,
                                 &BrLocalData::UpdateLocalYZ,
                                 "cachYZ查询成功",
                                 "cachYZ查询失败，开始接口查询...",
                                 "ofd解析YZ失败，",
                                 "更新本地印章缓存成功",
                                 "更新本地印章缓存失败",
                                 true};
    return QueryLaterText(kSeal, md5, ofdBase64, error);
}

std::string PageRetrieval::QueryPngList(const std::string& md5, const std::string& ofdBase64,
                                        std::string& error) {
    static const LaterText kPng{
        &__OFDPARSE::PNGLIST,         UsableCachedText,
        &BrThirdInvoice::ParseOFDPng, &BrLocalData::UpdateLocalPNG,
        "本地缓存png查询成功",        "本地缓存png查询失败，开始接口查询...",
        "ofd解析PNG失败，",           "更新本地png缓存成功",
        "更新本地png缓存失败",        false};
    return QueryLaterText(kPng, md5, ofdBase64, error);
}

std::string PageRetrieval::QueryInvoiceData(const std::string& md5, const std::string& ofdBase64,
                                            std::string& error) {
    static const LaterText kInvoice{&__OFDPARSE::FPDATA,
                                    UsableCachedText,
                                    &BrThirdInvoice::ParseOFDInvoice,
                                    &BrLocalData::UpdateLocalFP,
                                    "cach发票数据查询成功",
                                    "cach发票数据查询失败，开始接口查询...",
                                    "ofd解析发票数据失败，",
                                    "更新本地发票缓存成功",
                                    "更新本地发票缓存失败",
                                    false};
    return QueryLaterText(kInvoice, md5, ofdBase64, error);
}
