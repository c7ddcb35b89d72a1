#include "tabs/TabSeal.h"

#include "app/ReaderWindow.h"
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
    return ParseSealText(sealText, record.sealInfo, error, &record.seals);
}

int FillTabYZ(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
              const std::string& ofdMd5, std::string& error) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    int result = FillTabDataYZ(*copy, ofdMd5, error, source);
    registry.StoreBack(tabKey, *copy, TabOwner::Seal);
    return result;
}

int FillTabInvoice(TabRegistry& registry, PageDataSource& source, const std::string& tabKey) {
    std::optional<__TabData> copy = registry.Find(tabKey);
    if (!copy) return -1;
    copy->invoiceError.clear();
    copy->invoiceText = source.QueryInvoiceData(copy->ofdMd5, copy->ofdBase64, copy->invoiceError);
    registry.StoreBack(tabKey, *copy, TabOwner::Invoice);
    return copy->invoiceText.empty() ? -1 : 0;
}

std::optional<std::vector<__SEAL_INFO>> SealsToVerify(TabRegistry& registry, PageDataSource& source,
                                                      ReaderWindow& window) {
    const std::string key = window.ActiveTabKey();
    if (key.empty()) return std::nullopt;
    std::optional<__TabData> record = registry.Find(key);
    if (!record) return std::nullopt;
    if (record->sealInfo.companyId.empty()) {
        std::string error;
        const int result = FillTabYZ(registry, source, key, record->ofdMd5, error);
        record = registry.Find(key);
        if (!record) return std::nullopt;
        if (result != 0) window.ShowMessage(error + "，请重新验章");
    }
    if (record->seals.empty()) return std::vector<__SEAL_INFO>{record->sealInfo};
    return record->seals;
}
