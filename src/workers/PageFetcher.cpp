#include "workers/PageFetcher.h"

#include "support/Log.h"
#include "tabs/Retrieval.h"
#include "tabs/TabRegistry.h"
#include "workers/MainThread.h"
#include "workers/Workers.h"

void PageFetcher::Want(const std::string& tabKey, std::int32_t wanted) {
    {
        std::lock_guard lock(m_lock);
        State& state = m_states[tabKey];
        if (wanted > 0) state.wanted = wanted;
        if (state.running) return;
        state.running = true;
    }
    // A fetch that failed starts again: the view waits instead of showing the failure.
    if (std::optional<__TabData> record = m_registry.Find(tabKey);
        record && !record->pageError.empty()) {
        record->pageError.clear();
        m_registry.StoreBack(tabKey, *record, TabOwner::Pages);
    }
    m_workers.Start("FillTabPagesThread", [this, tabKey] { Run(tabKey); });
}

void PageFetcher::Run(const std::string& tabKey) {
    try {
        while (FetchNext(tabKey)) {
        }
    } catch (...) {
        End(tabKey);
        throw;
    }
}

void PageFetcher::End(const std::string& tabKey) {
    std::lock_guard lock(m_lock);
    m_states.erase(tabKey);
}

bool PageFetcher::FetchNext(const std::string& tabKey) {
    std::int32_t wanted = 0;
    {
        std::lock_guard lock(m_lock);
        wanted = m_states[tabKey].wanted;
    }
    std::optional<__TabData> record = m_registry.Find(tabKey);
    if (!record) {  // closed
        End(tabKey);
        return false;
    }
    const auto range =
        wanted > 0 ? NextPageRange(*record->svgPages, record->pageCount, wanted, kWantedPages)
                   : NextPageRange(*record->svgPages, record->pageCount, 0, kPageChunk);
    if (!range) {
        bool asked = false;
        {
            std::lock_guard lock(m_lock);
            asked = m_states[tabKey].asked;
            m_states.erase(tabKey);
        }
        // Pages all from the cache: its row has its page list already.
        if (asked) m_retrieval.CompleteCachedPages(record->ofdMd5);
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        State& state = m_states[tabKey];
        if (state.wanted >= range->first && state.wanted <= range->second) state.wanted = 0;
    }
    PageList pages;
    std::int32_t pageCount = 0;
    std::string error;
    bool asked = false;
    int result = m_retrieval.FetchPages(record->ofdMd5, *record->ofdBase64, range->first,
                                        range->second, pages, pageCount, asked, error);
    if (asked) {
        std::lock_guard lock(m_lock);
        m_states[tabKey].asked = true;
    }
    // An answer without the range's first page would have it asked for again and again.
    if (result == 0 && !pages.count(range->first)) {
        error = "第" + std::to_string(range->first) + "页读取失败：服务没有返回此页";
        result = -1;
    }
    // Merged into the record as it is now: the view may have moved meanwhile.
    record = m_registry.Find(tabKey);
    if (!record) {
        End(tabKey);
        return false;
    }
    if (result != 0) {
        record->pageError = error;
        m_registry.StoreBack(tabKey, *record, TabOwner::Pages);
        End(tabKey);
        Report(tabKey, 0, 0);
        return false;
    }
    PageList merged = *record->svgPages;
    for (auto& [number, page] : pages)
        if (number >= 1 && number <= record->pageCount) merged.try_emplace(number, std::move(page));
    record->svgPages = std::move(merged);
    record->pageError.clear();
    m_registry.StoreBack(tabKey, *record, TabOwner::Pages);
    Report(tabKey, range->first, range->second);
    return true;
}

void PageFetcher::Report(const std::string& tabKey, std::int32_t first, std::int32_t last) {
    if (m_arrived) m_main.Send([&] { m_arrived(tabKey, first, last); });
}
