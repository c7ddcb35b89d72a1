// Reading the service's seal text into a tab record's seal record.
#pragma once

#include <string>

#include "tabs/TabData.h"

class PageDataSource;
class TabRegistry;

// Fills record.sealInfo from the seal text: record.cachedSealText when
// record.sealCached is 1 (`error` becomes ""), else what `source` returns for `ofdMd5` and
// record.ofdBase64 (its error text becomes `error` at once). Results:
//   0  parsed; `error` as the source left it
//  -1  the seal text decodes to nothing; `error` as the source left it
//  -1  not well-formed XML; "xml数据格式解析错误！" + the parser's message
//  -3  no document element "ofd" or no "SEAL" in it; "印章数据为空验章失败！"
//  -2  no "signerCertificate" in SEAL; "印章证书数据为空验章失败！"; record unchanged
//  -1  anything else (no "creatorCertificate", a field that holds elements):
//      the log line "异常：FillTabDataYZ"; values read before stay in the record.
// Names are matched exactly and the first match wins; only the first SEAL counts.
// An exception from `source` itself reaches the caller.
int FillTabDataYZ(__TabData& record, const std::string& ofdMd5, std::string& error,
                  PageDataSource& source);

// FillTabDataYZ on a copy of the tab's record, then stores only sealInfo back,
// whatever the result. Does nothing and returns -1 when the tab is not
// registered; a tab closed meanwhile is not brought back. The registry lock is
// not held while the seal text is fetched and parsed.
int FillTabYZ(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
              const std::string& ofdMd5, std::string& error);
