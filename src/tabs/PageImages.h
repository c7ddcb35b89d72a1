// Filling a tab's page images (pngPages), which printing and image export use.
#pragma once

#include <string>

#include "tabs/TabData.h"

class PageDataSource;
class PageRetrieval;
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

// A long document's page images, fetched by range (kImagePages at a time) for
// the pages not in pngPages yet, each range stored back as it arrives, so
// that a print or export started again goes on where this one stopped. 0 when
// every page has its image; -1 when the tab is not registered (or closed
// meanwhile) or a range failed (`error` says which and why).
int FillTabPNGRanges(TabRegistry& registry, PageRetrieval& retrieval, const std::string& tabKey,
                     std::string& error);

// Whether the record holds the page images a print or export needs: a long
// document's for every page, another's as they came (some).
bool PageImagesReady(const __TabData& record);

// What a print or export that lacks page images tells the user: `failed` for
// none, and how many of the pages it has when some are there.
std::string MissingImagesText(const __TabData& record, const std::string& failed);
