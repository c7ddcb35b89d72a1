#include "PageSource.h"

#include <cmath>

#include "PngEncoder.h"

namespace ofd {

void PageSource::CheckIndex(int pageIndex) const {
    if (pageIndex < 0 || pageIndex >= PageCount())
        throw RenderError("页码超出范围: " + std::to_string(pageIndex + 1));
}

void PageSource::SetIssueSink(PageIssueSink sink) {
    std::lock_guard lock(m_mutex);
    m_issueSink = std::move(sink);
}

void PageSource::Report(const PageIssue& issue) const {
    if (m_issueSink) m_issueSink(issue);
}

void PageSource::DrawPage(int pageIndex, cairo_t* cr, double pxPerMm) const {
    CheckIndex(pageIndex);
    std::lock_guard lock(m_mutex);
    m_budget.CheckStop();
    DrawLocked(pageIndex, cr, pxPerMm, 0, 0);
}

std::string PageSource::RenderPng(int pageIndex, int maxWidth, int maxHeight) const {
    if (maxWidth <= 0 || maxHeight <= 0) throw RenderError("图片尺寸无效");
    const Rect box = PageBox(pageIndex);
    return RenderPngScaled(pageIndex, std::min(maxWidth / box.w, maxHeight / box.h));
}

std::string PageSource::RenderPngAtDpi(int pageIndex, double dpi) const {
    if (!(dpi > 0 && dpi <= 2400)) throw RenderError("分辨率无效");
    return RenderPngScaled(pageIndex, dpi / 25.4);
}

void PageSource::CheckPngPages(int maxWidth, int maxHeight, int first, int count) {
    std::int64_t total = 0;
    const int end = count < 0 ? PageCount() : std::min(PageCount(), first + count);
    for (int i = std::max(first, 0); i < end; ++i) {
        const Rect box = PageBox(i);
        auto size = SizeFor(box, std::min(maxWidth / box.w, maxHeight / box.h));
        total += std::int64_t{size.width} * size.height;
    }
    std::lock_guard lock(m_mutex);
    m_budget.CheckRasterPixels(total);
}

PageSource::RasterSize PageSource::SizeFor(const Rect& box, double pxPerMm) {
    double px = box.w * pxPerMm * box.h * pxPerMm;
    if (px > kMaxPixels) {
        pxPerMm *= std::sqrt(kMaxPixels / px);
        return {std::max(1, static_cast<int>(box.w * pxPerMm)),
                std::max(1, static_cast<int>(box.h * pxPerMm)), pxPerMm};
    }
    return {std::max(1, static_cast<int>(std::lround(box.w * pxPerMm))),
            std::max(1, static_cast<int>(std::lround(box.h * pxPerMm))), pxPerMm};
}

std::string PageSource::RenderPngScaled(int pageIndex, double pxPerMm) const {
    const RasterSize size = SizeFor(PageBox(pageIndex), pxPerMm);
    return DrawPagePng(size.width, size.height, size.pxPerMm, m_budget, m_mutex, [&](cairo_t* cr) {
        DrawLocked(pageIndex, cr, size.pxPerMm, size.width, size.height);
    });
}

}  // namespace ofd
