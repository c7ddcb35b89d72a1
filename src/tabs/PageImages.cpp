#include "tabs/PageImages.h"

#include "cache/Brlocaldata.h"
#include "support/Log.h"
#include "support/Xmlex.h"
#include "tabs/PageDataSource.h"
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
