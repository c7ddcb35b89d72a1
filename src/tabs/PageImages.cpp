#include "tabs/PageImages.h"

#include "cache/Brlocaldata.h"
#include "support/Log.h"
#include "support/Xmlex.h"
#include "tabs/PageDataSource.h"
#include "tabs/TabRegistry.h"

int FillTabDataPNG(__TabData& record, const std::string& md5, std::string& error,
                   PageDataSource& source) {
    std::string list;
    if (record.pngCached == 1) {
        list = record.cachedPngList;
        error.clear();
    } else {
        std::string sourceError;
        list = source.QueryPngList(md5, record.ofdBase64, sourceError);
        error = sourceError;
    }
    try {
        if (list.empty() || list == BrLocalData::kNullText) return -1;
        XmlEX xml(list);
        if (!xml.ErrorText().empty()) {
            error = "xml数据格式解析错误！" + xml.ErrorText();
            return -1;
        }
        if (xmlNodePtr png = XmlEX::Child(xml.Find("ofd"), "png")) {
            std::int32_t n = 0;
            for (xmlNodePtr item = XmlEX::FirstElement(png->children); item;
                 item = XmlEX::NextElement(item)) {
                std::string image = XmlEX::Text(item);
                if (!image.empty()) record.pngPages[++n] = std::move(image);
            }
        }
        return 0;
    } catch (...) {
        WriteLog("异常：FillTabDataPNG");
        return -1;
    }
}

int FillTabPNG(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
               std::string& error) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    int result = FillTabDataPNG(*copy, copy->ofdMd5, error, source);
    registry.StoreBack(tabKey, *copy, TabOwner::PageImages);
    return result;
}
