// Filling a tab's page images (pngPages), which printing and image export use.
#pragma once

#include <string>

#include "tabs/TabData.h"

class PageDataSource;
class TabRegistry;

// Adds to record.pngPages the page-image list: record.cachedPngList when
// record.pngCached is 1 (error becomes ""), else what `source` returns for `md5`
// and record.ofdBase64 (its error text becomes `error`). Non-empty children of
// <ofd><png> get the numbers 1, 2, 3 ... in document order; empty ones use up no
// number; the map is not cleared first. 0 when filled, possibly with nothing.
// -1 for an empty list or "(null)" (the cached form of no images), for malformed
// XML (error "xml数据格式解析错误！" + the parser's message), and for a child that
// holds elements (log line "异常：FillTabDataPNG"; pages read before it stay).
// Changes no other field. An exception from `source` itself reaches the caller.
int FillTabDataPNG(__TabData& record, const std::string& md5, std::string& error,
                   PageDataSource& source);

// FillTabDataPNG on a copy of the tab's record, then stores only pngPages back,
// whatever the result. Returns -1 without work when the tab is not registered;
// a tab closed meanwhile is not brought back. The lock is not held while the
// list is fetched and parsed.
int FillTabPNG(TabRegistry& registry, PageDataSource& source, const std::string& tabKey,
               std::string& error);
