// Turning a page list (the service's encrypted SVG pages) into a tab's page
// documents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tabs/TabData.h"

class CAESLib;

// Wraps one decrypted SVG page for the page view.
std::string MakePageDocument(const std::string& svg);

// One page item of a page list decrypted with the page key, "￥" written as
// "&yen"; "" when it decrypts to nothing.
std::string DecryptPage(const std::string& item, const CAESLib& aes);

// The items of a page list (<ofd><`kind`><item>...) as they stand (SVG pages
// still encrypted), in order. -1 with `error` set for malformed XML or an item
// that holds elements.
int ReadPageItems(const std::string& pageList, std::vector<std::string>& items, std::string& error,
                  const char* kind = "svg");

// The range of a document's pages to fetch next, or nullopt when every page
// of 1..pageCount is in `have`: from `wanted` when that is a missing page,
// else from the first missing page; `length` pages long at most, and ending
// before the next page present and at the last page.
std::optional<std::pair<std::int32_t, std::int32_t>> NextPageRange(const PageList& have,
                                                                   std::int32_t pageCount,
                                                                   std::int32_t wanted,
                                                                   std::int32_t length);

// Fills record.svgPages from `pageList` (<ofd><svg><item>Base64</item>...</svg></ofd>):
// every item decrypted with the page key, "￥" written as "&yen", pages that
// decrypt to nothing skipped without using up a number. Then sets fileFullName
// to `path`, curPage 1 and pageCount. Safe on any thread: it touches nothing
// but the record. 0 also when no page is found; -1 with error
// "xml数据格式解析错误！" + the parser's message for a malformed list, or -1 with
// error unchanged (and the log line "异常：FillTabDataEx") for an item that
// holds elements; the record keeps its pages then. Never throws.
int FillTabPages(__TabData& record, const std::string& pageList, const std::string& path,
                 const CAESLib& aes, std::string& error);
