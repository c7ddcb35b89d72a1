// Turning a page list (the service's encrypted SVG pages) into a tab's page
// documents.
#pragma once

#include <string>

#include "tabs/TabData.h"

class CAESLib;

// Wraps one decrypted SVG page for the page view.
std::string MakePageDocument(const std::string& svg);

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
