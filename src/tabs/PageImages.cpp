#include "tabs/PageImages.h"

#include "cache/Brlocaldata.h"
#include "support/Log.h"
#include "support/Xmlex.h"
#include "tabs/PageDataSource.h"
#include "tabs/PageList.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"

int FillTabDataPNG(__TabData& record, const std::string& md5, std::string& error,
                   PageDataSource& source) {
    Shared<std::string> list;  // tens of megabytes: never copied
    if (record.pngCached == 1) {
        list = record.cachedPngList;
        error.clear();
    } else {
        std::string sourceError;
        list = source.QueryPngList(md5, record.ofdBase64, sourceError);
        error = sourceError;
    }
    // Added to what the record holds (the list is not cleared first); pages
    // read before a failure stay.
    PageList pages = record.pngPages;
    int result = 0;
    try {
        if (list.empty() || *list == BrLocalData::kNullText) return -1;
        XmlEX xml(*list);
        if (!xml.ErrorText().empty()) {
            error = "xml数据格式解析错误！" + xml.ErrorText();
            return -1;
        }
        if (xmlNodePtr png = XmlEX::Child(xml.Find("ofd"), "png")) {
            std::int32_t n = 0;
            for (xmlNodePtr item = XmlEX::FirstElement(png->children); item;
                 item = XmlEX::NextElement(item)) {
                std::string image = XmlEX::Text(item);
                if (!image.empty()) pages[++n] = std::move(image);
            }
        }
    } catch (...) {
        WriteLog("异常：FillTabDataPNG");
        result = -1;
    }
    record.pngPages = std::move(pages);
    return result;
}

int FillTabPNG(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
               std::string& error) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    int result = FillTabDataPNG(*copy, copy->ofdMd5, error, source);
    registry.StoreBack(tabKey, *copy, TabOwner::PageImages);
    return result;
}

int FillTabPNGRanges(TabRegistry& registry, PageRetrieval& retrieval, const std::string& tabKey,
                     std::string& error) {
    for (;;) {
        std::optional<__TabData> record = registry.Find(tabKey);
        if (!record) return -1;
        const auto range = NextPageRange(*record->pngPages, record->pageCount, 0, kImagePages);
        if (!range) return 0;
        PageList images;
        if (retrieval.FetchPageImages(*record->ofdBase64, range->first, range->second, images,
                                      error) != 0)
            return -1;
        // A range the service answered short would be asked again and again.
        if (images.empty() || !images.count(range->first)) {
            error = "第" + std::to_string(range->first) + "页没有页面图像";
            return -1;
        }
        record = registry.Find(tabKey);
        if (!record) return -1;
        PageList merged = *record->pngPages;
        for (auto& [page, image] : images)
            if (page >= 1 && page <= record->pageCount) merged.try_emplace(page, std::move(image));
        record->pngPages = std::move(merged);
        registry.StoreBack(tabKey, *record, TabOwner::PageImages);
    }
}

bool PageImagesReady(const __TabData& record) {
    if (IsLongDocument(record))
        return static_cast<std::int32_t>(record.pngPages.size()) >= record.pageCount;
    return !record.pngPages.empty();
}

std::string MissingImagesText(const __TabData& record, const std::string& failed) {
    if (record.pngPages.empty()) return failed;
    return "只取到" + std::to_string(record.pngPages.size()) + "/" +
           std::to_string(record.pageCount) + "页的页面图像，" + failed;
}
