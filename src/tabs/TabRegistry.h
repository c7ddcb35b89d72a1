// The registry of open tabs, one record per tab under its tabKey.
//
// Every member takes the registry's lock for its own duration and for nothing
// else: callers copy a record out, work on the copy without the lock (service,
// cache, parsing), and store back only the fields they own, so that what other
// threads changed meanwhile survives. No member calls out of the registry while
// holding the lock (VisitAndRemove calls its visitor after releasing it).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tabs/TabData.h"

// Who stores a copy back, and so which fields the store-back replaces.
enum class TabOwner {
    Seal,         // sealInfo, seals, sealLookup and sealLookupError (FillTabYZ)
    PageImages,   // pngPages (FillTabPNG)
    Pages,        // svgPages, pageCount and pageError (the fetch of a long document's pages)
    View,         // curPage, translateX, translateY, scale, rotation, scaleInt, zoomIndex
    FirstLayout,  // layoutPending
    Invoice,      // invoiceText and invoiceError (FillTabInvoice)
};

class TabRegistry {
  public:
    // Registers a new record under its tabKey. Only the opening of a document
    // inserts. Returns false, and changes nothing, when the key is registered
    // already: replacing the record would lose that tab's seal record, page
    // images and view settings and orphan its view.
    bool Insert(const __TabData& record);

    // A copy of the record under `tabKey`; never creates an entry. Cheap: the
    // document and its pages are shared with the registered record.
    std::optional<__TabData> Find(const std::string& tabKey) const;

    // Replaces in the registered record exactly the fields `owner` owns, taken
    // from `copy`. Returns false, and changes nothing, when `tabKey` is no longer
    // registered: a late store-back never brings a closed tab back.
    bool StoreBack(const std::string& tabKey, const __TabData& copy, TabOwner owner);

    // Returns false when nothing was registered under `tabKey`.
    bool Remove(const std::string& tabKey);

    // Removes every entry in key order and hands each to `visit` after taking it
    // out, without the lock, so the visitor may close views or use the registry.
    // Entries inserted meanwhile are visited too.
    void VisitAndRemove(const std::function<void(__TabData&&)>& visit);

    bool Empty() const;

  private:
    mutable std::mutex m_TabDataLock;
    std::map<std::string, __TabData> m_TabDataMap;
};
