#include "tabs/TabSeal.h"

#include "seal/SealParse.h"
#include "tabs/PageDataSource.h"
#include "tabs/TabRegistry.h"

int FillTabDataYZ(__TabData& record, const std::string& ofdMd5, std::string& error,
                  PageDataSource& source) {
    std::string sealText;
    if (record.sealCached == 1) {
        sealText = record.cachedSealText;
        error.clear();
    } else {
        std::string sourceError;
        sealText = source.QueryYZData(ofdMd5, record.ofdBase64, sourceError);
        error = sourceError;
    }
    return ParseSealText(sealText, record.sealInfo, error);
}

int FillTabYZ(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
              const std::string& ofdMd5, std::string& error) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    int result = FillTabDataYZ(*copy, ofdMd5, error, source);
    registry.StoreBack(tabKey, *copy, TabOwner::Seal);
    return result;
}
