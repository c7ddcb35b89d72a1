// The record of one open document: identity, pages, view settings, seal record
// and what the parse cache already had. A value: copying it copies every text,
// both page maps and the seal record; the browser view is shared, never copied.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "seal/SealInfo.h"

// The tab's browser view. Defined by the window; the core only carries the
// pointer, never dereferences it, and never owns the view (the tab sheet does).
class BrowserView;

// Page number (from 1, no gaps) to one page's text.
using PageList = std::map<std::int32_t, std::string>;

struct __TabData {
    std::string tabKey;        // "t" + ofdMd5; the registry key
    std::string ofdMd5;        // Md5Hex(ofdBase64), the parse-cache key
    std::string fileFullName;  // the path as the opening command gave it
    std::string ofdBase64;     // the file's bytes as the service receives them
    __SEAL_INFO sealInfo;      // the document's (first) seal
    std::vector<__SEAL_INFO> seals;  // every seal, first first; empty until filled
    SealLookup sealLookup = SealLookup::kNotYet;  // how the last seal lookup ended
    std::string sealLookupError;                  // and why it failed
    BrowserView* chromiumWindow = nullptr;
    PageList svgPages;  // page documents: HTML around one decrypted SVG page
    PageList pngPages;  // page images for printing and image export
    std::int32_t curPage = 0;
    std::int32_t pageCount = 0;  // == svgPages.size()
    std::int32_t translateX = 0;
    std::int32_t translateY = 0;
    float scale = 0;
    float rotation = 0;  // degrees, steps of 90, not normalised
    std::int32_t scaleInt = 0;
    std::int32_t zoomIndex = 0;
    std::int32_t layoutPending = 0;  // 1: lay out at actual size on first activation
    std::int32_t sealCached = 0;     // 1: cachedSealText came from the parse cache
    std::int32_t pngCached = 0;      // 1: cachedPngList came from the parse cache
    std::string cachedPngList;
    std::string cachedSealText;
    // The invoice's fields as the service read them (InvoiceData.h), "" until
    // fetched; invoiceError says why the last fetch failed.
    std::string invoiceText;
    std::string invoiceError;

    bool operator==(const __TabData&) const = default;
};
