#include "RenderBudget.h"

#include <algorithm>

namespace ofd {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
// One page image as the reader asks for it (4960 x 6968).
constexpr std::int64_t kPageImagePixels = 4960ll * 6968;

std::string Mega(std::int64_t n) {
    return std::to_string((n + 500'000) / 1'000'000) + "百万";
}

[[noreturn]] void Exceeded(const std::string& what) {
    throw BudgetError("文档过大：" + what);
}

}  // namespace

RenderBudget::Limits RenderBudget::ForDocument(std::size_t packageBytes, int pages) {
    const std::int64_t bytes = static_cast<std::int64_t>(packageBytes);
    const std::int64_t pageCount = std::max(pages, 0);
    Limits l;
    // Pictures compress at most a few hundred to one in real packages (flat
    // seal pictures); hostile ones a thousandfold and more.
    l.imagePixels = 256 * 1'000'000ll + 64 * bytes;
    // A dense real page draws a few tens of thousands of objects, glyphs and points.
    l.drawWork = 16 * 1'000'000ll + 64 * bytes + 200'000 * pageCount;
    // Fifty full page images, and one more for every 2 KB of package: real
    // pages carry far more than 2 KB each.
    l.rasterPixels = 50 * kPageImagePixels + bytes / 2048 * kPageImagePixels;
    // Enough for page images of a few hundred ordinary pages; the answer is
    // held in memory (and Base64-encoded once more) before it is sent.
    l.outputBytes = std::min<std::int64_t>(256 * kMiB, 64 * kMiB + 16 * bytes + pageCount * kMiB);
    l.edgeWork = 2'000'000'000;
    l.pages = kMaxPages;
    return l;
}

void RenderBudget::CheckStop() const {
    ThrowIfStopped(m_stop);
}

void RenderBudget::ChargeImagePixels(std::int64_t pixels) {
    m_left.imagePixels -= pixels;
    if (m_left.imagePixels < 0)
        Exceeded("图片解码像素超过" + Mega(m_limits.imagePixels) + "像素的限制");
}

void RenderBudget::ChargeDrawWork(std::int64_t units) {
    m_left.drawWork -= units;
    if (m_left.drawWork < 0)
        Exceeded("绘制的对象和路径点超过" + Mega(m_limits.drawWork) + "个的限制");
    CheckStop();  // one relaxed load: an object can take long to draw
}

void RenderBudget::ChargeRasterPixels(std::int64_t pixels) {
    m_left.rasterPixels -= pixels;
    if (m_left.rasterPixels < 0)
        Exceeded("页面图像总像素超过" + Mega(m_limits.rasterPixels) + "像素的限制");
}

void RenderBudget::CheckRasterPixels(std::int64_t pixels) const {
    if (pixels > m_left.rasterPixels)
        Exceeded("页面图像总像素超过" + Mega(m_limits.rasterPixels) + "像素的限制");
}

void RenderBudget::ChargeOutputBytes(std::int64_t bytes) {
    m_left.outputBytes -= bytes;
    if (m_left.outputBytes < 0)
        Exceeded("转换结果超过" + std::to_string(m_limits.outputBytes / kMiB) + "MB的限制");
}

void RenderBudget::ChargeEdgeWork(double units) {
    m_left.edgeWork -= static_cast<std::int64_t>(std::min(units, 9e18));
    if (m_left.edgeWork < 0) Exceeded("页面中的路径过于复杂，超过绘制工作量的限制");
}

void RenderBudget::CheckPageCount(int pages) const {
    if (pages > m_limits.pages)
        Exceeded("共" + std::to_string(pages) + "页，超过每次最多转换" +
                 std::to_string(m_limits.pages) + "页的限制");
}

}  // namespace ofd
