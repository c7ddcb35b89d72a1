// The record of one open document: identity, pages, view settings, seal record
// and what the parse cache already had. A value, but a cheap one: the parts that
// never change once filled (the document's Base64, the page documents, the page
// images, the cached texts) are shared between copies, so a command that copies
// a record out of the registry copies pointers, not the document. The browser
// view is shared, never copied.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seal/SealInfo.h"

// The tab's browser view. Defined by the window; the core only carries the
// pointer, never dereferences it, and never owns the view (the tab sheet does).
class BrowserView;

// Page number (from 1, no gaps) to one page's text.
using PageList = std::map<std::int32_t, std::string>;

// An unchanging value shared by every copy that holds it: copying copies a
// pointer to const. Assigning gives this holder a new value and leaves the
// copies taken earlier with the old one. Reads like a const T.
template <typename T>
class Shared {
  public:
    Shared() : m_value(Empty()) {}
    Shared(T value) : m_value(std::make_shared<const T>(std::move(value))) {}
    Shared& operator=(T value) {
        m_value = std::make_shared<const T>(std::move(value));
        return *this;
    }

    operator const T&() const { return *m_value; }
    operator std::string_view() const requires std::same_as<T, std::string> { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    bool empty() const { return m_value->empty(); }
    auto size() const { return m_value->size(); }
    auto begin() const { return m_value->begin(); }
    auto end() const { return m_value->end(); }
    template <typename K>
    auto find(const K& key) const {
        return m_value->find(key);
    }

    friend bool operator==(const Shared& a, const Shared& b) {
        return a.m_value == b.m_value || *a.m_value == *b.m_value;
    }
    template <typename U>
    requires(!std::same_as<U, Shared> && std::equality_comparable_with<T, U>) friend bool
    operator==(const Shared& a, const U& b) {
        return *a.m_value == b;
    }

  private:
    static const std::shared_ptr<const T>& Empty() {
        static const std::shared_ptr<const T> empty = std::make_shared<const T>();
        return empty;
    }
    std::shared_ptr<const T> m_value;
};

struct __TabData {
    std::string tabKey;                           // "t" + ofdMd5; the registry key
    std::string ofdMd5;                           // Md5Hex(ofdBase64), the parse-cache key
    std::string fileFullName;                     // the path as the opening command gave it
    Shared<std::string> ofdBase64;                // the file's bytes as the service receives them
    __SEAL_INFO sealInfo;                         // the document's (first) seal
    std::vector<__SEAL_INFO> seals;               // every seal, first first; empty until filled
    SealLookup sealLookup = SealLookup::kNotYet;  // how the last seal lookup ended
    std::string sealLookupError;                  // and why it failed
    BrowserView* chromiumWindow = nullptr;
    // Page documents: HTML around one decrypted SVG page. A long document's
    // arrive in parts after the opening, so pages may be missing until then.
    Shared<PageList> svgPages;
    Shared<PageList> pngPages;  // page images for printing and image export
    std::int32_t curPage = 0;
    std::int32_t pageCount = 0;  // the document's; svgPages.size() once every page is there
    std::string pageError;       // why the last fetch of missing pages failed; "" when it did not
    std::int32_t translateX = 0;
    std::int32_t translateY = 0;
    float scale = 0;
    float rotation = 0;  // degrees, steps of 90, not normalised
    std::int32_t scaleInt = 0;
    std::int32_t zoomIndex = 0;
    std::int32_t layoutPending = 0;  // 1: lay out at actual size on first activation
    std::int32_t sealCached = 0;     // 1: cachedSealText came from the parse cache
    std::int32_t pngCached = 0;      // 1: cachedPngList came from the parse cache
    Shared<std::string> cachedPngList;
    Shared<std::string> cachedSealText;
    // The invoice's fields as the service read them (InvoiceData.h), "" until
    // fetched; invoiceError says why the last fetch failed.
    std::string invoiceText;
    std::string invoiceError;

    bool operator==(const __TabData&) const = default;
};

// Whether every page of the document is in svgPages.
inline bool AllPagesIn(const __TabData& record) {
    return static_cast<std::int32_t>(record.svgPages.size()) >= record.pageCount;
}

// "2/5": the page indicator's text.
std::string PageIndicatorText(std::int32_t curPage, std::int32_t pageCount);
