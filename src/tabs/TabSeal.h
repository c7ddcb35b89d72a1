// Filling a tab record's seal record from the cache or the OFD service.
#pragma once

#include <string>

#include "tabs/TabData.h"

class PageDataSource;
class TabRegistry;

// Fills record.sealInfo (ParseSealText) from the seal text: record.cachedSealText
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
