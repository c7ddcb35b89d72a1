#include "PdfDocument.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "CairoPtr.h"
#include "OfdRender.h"
#include "PdfSvg.h"
#include "PngEncoder.h"
#include "PopplerPtr.h"

namespace ofd::pdf {
namespace {

constexpr double kMmPerPt = 25.4 / 72;

std::string PageNumber(int pageIndex) {
    return std::to_string(pageIndex + 1);
}

// The page's text with a box per character, or nothing when Poppler's text
// and boxes do not pair up (no layer beats a misplaced one).
std::string TextLayer(PopplerPage* page) {
    GCharPtr text(poppler_page_get_text(page));
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    if (!text || !poppler_page_get_text_layout(page, &boxes, &count)) return {};
    RectanglesPtr owned(boxes);
    std::vector<CharBox> chars;
    chars.reserve(count);
    const char* p = text.get();
    for (guint i = 0; i < count && *p; ++i) {
        const char* next = g_utf8_next_char(p);
        const PopplerRectangle& r = boxes[i];
        chars.push_back({{p, static_cast<std::size_t>(next - p)},
                         std::min(r.x1, r.x2),
                         std::min(r.y1, r.y2),
                         std::max(r.x1, r.x2),
                         std::max(r.y1, r.y2)});
        p = next;
    }
    if (chars.size() != count || *p) return {};
    return TextLayerSvg(chars);
}

}  // namespace

PagePtr PdfDocument::Handles::Page(int pageIndex) const {
    PagePtr page(poppler_document_get_page(document.get(), pageIndex));
    if (!page) throw RenderError("第" + PageNumber(pageIndex) + "页无法读取");
    return page;
}

bool IsPdf(std::string_view bytes) {
    // A zip (an OFD package) whose first entry is a stored PDF is still a zip.
    if (bytes.substr(0, 4) == "PK\x03\x04") return false;
    return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

std::unique_ptr<PdfDocument> PdfDocument::Open(std::string_view bytes,
                                               std::optional<int> maxPages) {
    if (!IsPdf(bytes)) throw PdfError("不是PDF文件");
    std::unique_ptr<PdfDocument> doc(new PdfDocument);
    auto h = std::make_unique<Handles>();
    h->bytes.reset(g_bytes_new(bytes.data(), bytes.size()));
    GError* error = nullptr;
    h->document.reset(poppler_document_new_from_bytes(h->bytes.get(), nullptr, &error));
    ErrorPtr owned(error);
    if (!h->document) {
        if (owned && owned->domain == POPPLER_ERROR && owned->code == POPPLER_ERROR_ENCRYPTED)
            throw PdfError("文件已加密，需要密码才能打开");
        throw PdfError("文件已损坏，无法读取");
    }
    const int pages = poppler_document_get_n_pages(h->document.get());
    if (pages <= 0) throw PdfError("文件已损坏，找不到任何页面");
    const RenderBudget::Limits limits = RenderBudget::ForDocument(bytes.size(), pages);
    if (maxPages && pages > *maxPages) {
        RenderBudget::Limits capped = limits;
        capped.pages = *maxPages;
        RenderBudget(capped).CheckPageCount(pages);
    }
    for (int i = 0; i < pages; ++i) {
        double w = 0, ht = 0;
        poppler_page_get_size(h->Page(i).get(), &w, &ht);
        // Poppler falls back to Letter for a missing box; what is left is absurd.
        if (!(w > 0 && ht > 0 && w < 1e6 && ht < 1e6))
            throw PdfError("第" + PageNumber(i) + "页的页面尺寸无效");
        h->boxes.push_back({0, 0, w * kMmPerPt, ht * kMmPerPt});
    }
    char tag[24];
    std::snprintf(tag, sizeof tag, "f%08zx", std::hash<std::string_view>{}(bytes)&0xFFFFFFFFu);
    doc->m_prefix = tag;
    doc->m_pageCount = pages;
    doc->m_budget = RenderBudget(limits);
    doc->m_handles = std::move(h);
    return doc;
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::CheckIndex(int pageIndex) const {
    if (pageIndex < 0 || pageIndex >= m_pageCount)
        throw RenderError("页码超出范围: " + PageNumber(pageIndex));
}

Rect PdfDocument::PageBox(int pageIndex) const {
    CheckIndex(pageIndex);
    return m_handles->boxes[static_cast<std::size_t>(pageIndex)];
}

std::string PdfDocument::RenderSvg(int pageIndex) const {
    const Rect box = PageBox(pageIndex);
    std::lock_guard lock(m_mutex);
    m_budget.CheckStop();
    PagePtr page = m_handles->Page(pageIndex);
    std::string drawing;
    SurfacePtr surf(cairo_svg_surface_create_for_stream(AppendToString, &drawing, box.w / kMmPerPt,
                                                        box.h / kMmPerPt));
    CairoPtr cr(cairo_create(surf.get()));
    poppler_page_render(page.get(), cr.get());
    cairo_status_t st = cairo_status(cr.get());
    cr.reset();
    cairo_surface_finish(surf.get());
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surf.get());
    if (st != CAIRO_STATUS_SUCCESS)
        throw RenderError(std::string("页面SVG生成失败: ") + cairo_status_to_string(st));
    std::string svg = ComposePageSvg(drawing, box, m_prefix + "p" + PageNumber(pageIndex) + "-",
                                     TextLayer(page.get()));
    m_budget.ChargeOutputBytes(static_cast<std::int64_t>(svg.size()));
    return svg;
}

void PdfDocument::CheckPngPages(int maxWidth, int maxHeight) {
    std::int64_t total = 0;
    for (const Rect& box : m_handles->boxes) {
        auto size = Document::SizeFor(box, std::min(maxWidth / box.w, maxHeight / box.h));
        total += std::int64_t{size.width} * size.height;
    }
    std::lock_guard lock(m_mutex);
    m_budget.CheckRasterPixels(total);
}

std::string PdfDocument::RenderPng(int pageIndex, int maxWidth, int maxHeight) const {
    if (maxWidth <= 0 || maxHeight <= 0) throw RenderError("图片尺寸无效");
    const Rect box = PageBox(pageIndex);
    return RenderPngScaled(pageIndex, std::min(maxWidth / box.w, maxHeight / box.h));
}

std::string PdfDocument::RenderPngAtDpi(int pageIndex, double dpi) const {
    if (!(dpi > 0 && dpi <= 2400)) throw RenderError("分辨率无效");
    return RenderPngScaled(pageIndex, dpi / 25.4);
}

std::string PdfDocument::RenderPngScaled(int pageIndex, double pxPerMm) const {
    const Rect box = PageBox(pageIndex);
    const auto [w, h, scale] = Document::SizeFor(box, pxPerMm);
    return DrawPagePng(w, h, m_budget, m_mutex, [&](cairo_t* cr) {
        cairo_scale(cr, scale * kMmPerPt, scale * kMmPerPt);
        poppler_page_render(m_handles->Page(pageIndex).get(), cr);
    });
}

}  // namespace ofd::pdf
