#include "tabs/Retrieval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "cache/Brlocaldata.h"
#include "invoice/InvoiceData.h"
#include "service/Brthirdinvoice.h"
#include "service/ServiceEnv.h"
#include "support/AsciiCase.h"
#include "support/Base64.h"
#include "support/Log.h"
#include "support/Md5.h"

namespace {

// The cache row for `md5`: 0 when found (the QueryLocalOFD result otherwise).
int Lookup(BrLocalData& cache, const std::string& md5, __OFDPARSE& row) {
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

int PageRetrieval::FillTabPageList(__TabData& record, const std::string& path,
                                   std::string& error) {
    const std::string md5 = record.ofdMd5;
    const std::string pageList = QuerySvgList(record, md5, path, record.ofdBase64, error);
    if (pageList.empty()) return -1;
    return FillTabPages(record, pageList, path, m_env.aes, error);
}

std::string PageRetrieval::QuerySvgList(__TabData& record, const std::string& md5,
                                        const std::string& path, const std::string& ofdBase64,
                                        std::string& error) {
    BrLocalData cache(m_env.app);
    __OFDPARSE row;
    std::string pageList;
    if (Lookup(cache, md5, row) == 0 && !row.SVGLIST.empty()) {
        WriteLog("cach查询成功");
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
        Take(row.SVGLIST, pageList, "解析sv异常：");
        return pageList;
    }

    WriteLog("本地缓存查询失败，接口查");
    BrThirdInvoice service(m_env);
    std::string answer;
    if (service.ParseOFDSvg(ofdBase64, answer) != 0) {
        error = "ofd解析失败，" + service.ErrorMessage;
        return {};
    }
    if (answer.empty()) WriteLog("解析sv异常2：为空 再试一次" + path);
    // The row read above (if any) is reused, so the seal text and page-image list
    // of an earlier row with an empty page list carry over into the new row.
    row.OFDMD5 = md5;
    row.FILEFULLNAME = path;
    row.SVGLIST = answer;
    row.JXTYPE = 1;
    row.YZTYPE = 1;
    row.JXRQ = CacheTimestamp();
    cache.SaveLocalOFD(row);
    return answer;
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
    BrThirdInvoice service(m_env);
    std::string answer;
    if ((service.*what.parse)(ofdBase64, answer) != 0) {
        error = what.failurePrefix + service.ErrorMessage;
        return {};
    }
    if (service.NotInvoice) answer = kNotInvoiceText;  // kept, so it is not asked again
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
                                 "更新本地印章缓存失败"};
    return QueryLaterText(kSeal, md5, ofdBase64, error);
}

std::string PageRetrieval::QueryPngList(const std::string& md5, const std::string& ofdBase64,
                                        std::string& error) {
    static const LaterText kPng{
        &__OFDPARSE::PNGLIST,         UsableCachedText,      &BrThirdInvoice::ParseOFDPng,
        &BrLocalData::UpdateLocalPNG, "本地缓存png查询成功", "本地缓存png查询失败，开始接口查询...",
        "ofd解析PNG失败，",           "更新本地png缓存成功", "更新本地png缓存失败"};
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
                                    "更新本地发票缓存失败"};
    return QueryLaterText(kInvoice, md5, ofdBase64, error);
}
