/*
 * Keeps the tab records in one ordered map behind one mutex, held only for the duration of each
 * map operation. Find hands out copies, and StoreBack merges an owner's fields into whatever the
 * map holds at that moment, so stores by different owners do not overwrite each other.
 */
#include "tabs/TabRegistry.h"

bool TabRegistry::Insert(const __TabData& record) {
    std::lock_guard lock(m_TabDataLock);
    // try_emplace leaves an existing record untouched on a duplicate key, and its .second is then
    // false.
    return m_TabDataMap.try_emplace(record.tabKey, record).second;
}

std::optional<__TabData> TabRegistry::Find(const std::string& tabKey) const {
    std::lock_guard lock(m_TabDataLock);
    auto it = m_TabDataMap.find(tabKey);
    if (it == m_TabDataMap.end()) return std::nullopt;
    return it->second;
}

bool TabRegistry::StoreBack(const std::string& tabKey, const __TabData& copy, TabOwner owner) {
    std::lock_guard lock(m_TabDataLock);
    auto it = m_TabDataMap.find(tabKey);
    if (it == m_TabDataMap.end()) return false;
    // r refers into the map and is only used while the lock is held. Fields outside this owner's
    // case keep whatever other owners stored meanwhile.
    __TabData& r = it->second;
    switch (owner) {
        case TabOwner::Seal:
            r.sealInfo = copy.sealInfo;
            r.seals = copy.seals;
            r.sealLookup = copy.sealLookup;
            r.sealLookupError = copy.sealLookupError;
            break;
        case TabOwner::PageImages:
            r.pngPages = copy.pngPages;
            break;
        case TabOwner::Pages:
            r.svgPages = copy.svgPages;
            r.pageCount = copy.pageCount;
            r.pageError = copy.pageError;
            break;
        case TabOwner::Invoice:
            r.invoiceText = copy.invoiceText;
            r.invoiceError = copy.invoiceError;
            break;
        case TabOwner::View:
            r.curPage = copy.curPage;
            r.translateX = copy.translateX;
            r.translateY = copy.translateY;
            r.scale = copy.scale;
            r.rotation = copy.rotation;
            r.scaleInt = copy.scaleInt;
            r.zoomIndex = copy.zoomIndex;
            break;
        case TabOwner::FirstLayout:
            r.layoutPending = copy.layoutPending;
            break;
    }
    return true;
}

bool TabRegistry::Remove(const std::string& tabKey) {
    std::lock_guard lock(m_TabDataLock);
    // erase by key returns 0 or 1 for a std::map.
    return m_TabDataMap.erase(tabKey) != 0;
}

void TabRegistry::VisitAndRemove(const std::function<void(__TabData&&)>& visit) {
    for (;;) {
        // Declared outside the locked block so the record outlives the guard and the visitor runs
        // unlocked.
        __TabData record;
        {
            std::lock_guard lock(m_TabDataLock);
            if (m_TabDataMap.empty()) return;
            // extract unlinks the smallest key, so Find no longer sees the record while it is
            // visited. Emptiness is rechecked on each pass, which is how entries the visitor
            // inserts get visited too.
            auto node = m_TabDataMap.extract(m_TabDataMap.begin());
            record = std::move(node.mapped());
        }
        visit(std::move(record));
    }
}

bool TabRegistry::Empty() const {
    std::lock_guard lock(m_TabDataLock);
    return m_TabDataMap.empty();
}
