// Filling a tab record's seal record from the cache or the OFD service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tabs/TabData.h"

class PageDataSource;
class ReaderWindow;
class TabRegistry;

// Fills record.sealInfo and record.seals (ParseSealText) from the seal text: record.cachedSealText
// when record.sealCached is 1 (`error` becomes ""), else what `source` returns for
// `ofdMd5` and record.ofdBase64 (its error text becomes `error` at once, before
// anything can fail). Returns ParseSealText's result. An exception from `source`
// itself reaches the caller.
int FillTabDataYZ(__TabData& record, const std::string& ofdMd5, std::string& error,
                  PageDataSource& source);

// FillTabDataYZ on a copy of the tab's record, then stores only sealInfo back,
// whatever the result. Does nothing and returns -1 when the tab is not
// registered; a tab closed meanwhile is not brought back. The registry lock is
// not held while the seal text is fetched and parsed.
int FillTabYZ(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
              const std::string& ofdMd5, std::string& error);

// Fetches the tab's invoice fields (cache first, then the service) into a copy
// of its record and stores only invoiceText and invoiceError back. -1 without
// work when the tab is not registered; a tab closed meanwhile is not brought back.
int FillTabInvoice(TabRegistry& registry, PageDataSource& source, const std::string& tabKey);

// The seals the seal dialog shows for the active tab. A seal record not filled
// yet (empty companyId) is refreshed first; a failed refresh is shown as the
// error text + "，请重新验章", and the dialog still shows what the record holds.
// The first seal is the tab's seal record. nullopt when no tab is active.
std::optional<std::vector<__SEAL_INFO>> SealsToVerify(TabRegistry& registry, PageDataSource& source,
                                                      ReaderWindow& window);
