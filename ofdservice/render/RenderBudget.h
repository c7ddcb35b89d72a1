// What converting one document may cost, so that a small file cannot make
// the service spend gigabytes or minutes: decoded picture pixels, drawing
// work, page-image pixels and bytes of converted pages. The limits grow with
// the document's own size and page count, leaving real documents far inside.
//
// Past a limit a Charge* call throws BudgetError with a Chinese message that
// names the limit ("文档过大：…"); the conversion ends there and whoever holds
// the Document frees it as usual. The same error ends a conversion once the
// stop flag is raised (the service is shutting down).
//
// Not thread-safe: a Document serialises its renders, and the budget is its.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ofd {

// A page that cannot be drawn (bad page number, page too large to rasterise,
// drawing failure). The message is Chinese and can go to the user as is.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A conversion ended by its budget or by the stop flag.
struct BudgetError : RenderError {
    using RenderError::RenderError;
};

inline constexpr const char* kStoppedMessage = "服务正在停止，转换已取消";

// Throws BudgetError once `stop` (nullptr: never) is up, for work that has no
// budget of its own (the seal checks of a request).
inline void ThrowIfStopped(const std::atomic<bool>* stop) {
    if (stop && stop->load(std::memory_order_relaxed)) throw BudgetError(kStoppedMessage);
}

class RenderBudget {
  public:
    struct Limits {
        std::int64_t imagePixels = 0;   // pixels of pictures decoded, each decode counted
        std::int64_t drawWork = 0;      // objects, path points, glyphs, stamps drawn
        std::int64_t rasterPixels = 0;  // pixels of page images made
        std::int64_t outputBytes = 0;   // bytes of SVG pages and page images made
        std::int64_t edgeWork = 0;      // rasterising work of one page image (see CairoDevice)
        int pages = 0;                  // pages one request may convert
    };

    // Generous limits for a package of `packageBytes` with `pages` pages.
    // Pages one request may convert, whatever the document.
    static constexpr int kMaxPages = 1000;
    static Limits ForDocument(std::size_t packageBytes, int pages);

    RenderBudget() : RenderBudget(ForDocument(0, 1)) {}
    explicit RenderBudget(const Limits& limits) : m_limits(limits), m_left(limits) {}

    const Limits& Max() const { return m_limits; }

    // `stop` (not owned) outlives the budget's use; nullptr: never stopped.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    // Throws BudgetError once the stop flag is up.
    void CheckStop() const;

    void ChargeImagePixels(std::int64_t pixels);
    // Picture pixels that may still be decoded.
    std::int64_t ImagePixelsLeft() const { return m_left.imagePixels; }
    void ChargeDrawWork(std::int64_t units);
    void ChargeRasterPixels(std::int64_t pixels);
    // Throws, charging nothing, when `pixels` more would pass the limit: a
    // request can be refused before its first page is drawn.
    void CheckRasterPixels(std::int64_t pixels) const;
    void ChargeOutputBytes(std::int64_t bytes);
    // Page-image rasterising work restarts with each page.
    void StartPageEdgeWork() { m_left.edgeWork = m_limits.edgeWork; }
    void ChargeEdgeWork(double units);
    // Throws when a request for `pages` pages is over the page limit.
    void CheckPageCount(int pages) const;

  private:
    Limits m_limits;
    Limits m_left;
    const std::atomic<bool>* m_stop = nullptr;
};

}  // namespace ofd
