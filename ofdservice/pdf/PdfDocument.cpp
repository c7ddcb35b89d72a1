#include "PdfDocument.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <poppler/Error.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "CairoPtr.h"
#include "PdfPreflight.h"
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

// What Poppler reports as broken while one page is drawn on this thread.
// Poppler has one error callback for the process; it is set under the
// Poppler lock before each drawing, and anything reported from elsewhere
// (no collector on that thread) is dropped, as poppler-glib drops it.
class PopplerErrors {
  public:
    PopplerErrors() {
        setErrorCallback(OnError);
        t_current = this;
    }
    ~PopplerErrors() { t_current = nullptr; }
    PopplerErrors(const PopplerErrors&) = delete;
    PopplerErrors& operator=(const PopplerErrors&) = delete;

    const std::vector<std::string>& Messages() const { return m_messages; }

  private:
    static constexpr std::size_t kMaxMessages = 5;

    static void OnError(ErrorCategory category, Goffset, const char* msg) {
        PopplerErrors* self = t_current;
        if (!self || !msg || (category != errSyntaxError && category != errIO)) return;
        if (self->m_messages.size() >= kMaxMessages) return;
        if (std::find(self->m_messages.begin(), self->m_messages.end(), msg) ==
            self->m_messages.end())
            self->m_messages.emplace_back(msg);
    }

    static thread_local PopplerErrors* t_current;
    std::vector<std::string> m_messages;
};

thread_local PopplerErrors* PopplerErrors::t_current = nullptr;

// A framed notice across the top of a page Poppler reported broken, with
// Poppler's reasons, drawn over what Poppler could draw (as a failed OFD page
// gets one), so that nobody takes a page with parts missing for complete.
// `cr` is in points with the page's top left corner at the origin.
void DrawNotice(cairo_t* cr, double width, const std::vector<std::string>& reasons) {
    const double size = std::clamp(width / 45, 7.0, 22.0), lead = size * 1.4;
    const double left = size, right = width - size;
    cairo_save(cr);
    cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    std::vector<std::string> texts{"本页PDF内容有误，页面可能不完整："};
    texts.insert(texts.end(), reasons.begin(), reasons.end());
    // Each text broken into lines that fit inside the frame, at characters.
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        std::string line;
        for (const char* p = text.c_str(); *p;) {
            const char* next = g_utf8_find_next_char(p, nullptr);
            const std::string candidate = line + std::string(p, next ? next - p : std::strlen(p));
            cairo_text_extents_t ext;
            cairo_text_extents(cr, candidate.c_str(), &ext);
            if (left + size + ext.x_advance > right - size && !line.empty()) {
                lines.push_back(std::move(line));
                line = std::string(p, next ? next - p : std::strlen(p));
            } else {
                line = candidate;
            }
            if (!next) break;
            p = next;
        }
        lines.push_back(std::move(line));
    }
    cairo_rectangle(cr, left, size, right - left, lead * double(lines.size()) + size);
    cairo_set_source_rgb(cr, 1, 0.94, 0.94);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, size / 10);
    cairo_set_source_rgb(cr, 0.8, 0, 0);
    cairo_stroke(cr);
    double y = size + lead;
    for (const std::string& line : lines) {
        cairo_move_to(cr, left + size, y);
        cairo_show_text(cr, line.c_str());
        y += lead;
    }
    cairo_restore(cr);
}

}  // namespace

std::unique_lock<std::mutex> PopplerLock() {
    static std::mutex poppler;
    return std::unique_lock(poppler);
}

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
    auto poppler = PopplerLock();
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
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(h->bytes.get(), &size));
    h->preflight = std::make_unique<PdfPreflight>(std::string_view(data, size));
    char tag[24];
    std::snprintf(tag, sizeof tag, "f%08zx", std::hash<std::string_view>{}(bytes)&0xFFFFFFFFu);
    doc->m_prefix = tag;
    doc->m_pageCount = pages;
    doc->m_budget = RenderBudget(limits);
    doc->m_handles = std::move(h);
    return doc;
}

std::string_view PdfDocument::Bytes() const {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(m_handles->bytes.get(), &size));
    return {data, size};
}

PdfDocument::~PdfDocument() {
    auto poppler = PopplerLock();
    m_handles.reset();
}

Rect PdfDocument::PageBox(int pageIndex) const {
    CheckIndex(pageIndex);
    return m_handles->boxes[static_cast<std::size_t>(pageIndex)];
}

void PdfDocument::Draw(int pageIndex, cairo_t* cr, std::string* textLayer) const {
    auto poppler = PopplerLock();
    m_handles->preflight->Charge(pageIndex, m_budget);
    PagePtr page = m_handles->Page(pageIndex);
    PopplerErrors errors;
    poppler_page_render(page.get(), cr);
    if (textLayer) *textLayer = TextLayer(page.get());
    for (const std::string& message : errors.Messages())
        Report({pageIndex, true, "PDF内容有误，页面可能不完整：" + message});
    if (!errors.Messages().empty())
        DrawNotice(cr, PageBox(pageIndex).w / kMmPerPt, errors.Messages());
}

std::string PdfDocument::RenderSvg(int pageIndex) const {
    const Rect box = PageBox(pageIndex);
    std::lock_guard lock(m_mutex);
    m_budget.CheckStop();
    std::string drawing, textLayer;
    SurfacePtr surf(cairo_svg_surface_create_for_stream(AppendToString, &drawing, box.w / kMmPerPt,
                                                        box.h / kMmPerPt));
    CairoPtr cr(cairo_create(surf.get()));
    Draw(pageIndex, cr.get(), &textLayer);
    cairo_status_t st = cairo_status(cr.get());
    cr.reset();
    cairo_surface_finish(surf.get());
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surf.get());
    if (st != CAIRO_STATUS_SUCCESS)
        throw RenderError(std::string("页面SVG生成失败: ") + cairo_status_to_string(st));
    std::string svg =
        ComposePageSvg(drawing, box, m_prefix + "p" + PageNumber(pageIndex) + "-", textLayer);
    m_budget.ChargeOutputBytes(static_cast<std::int64_t>(svg.size()));
    return svg;
}

void PdfDocument::DrawLocked(int pageIndex, cairo_t* cr, double pxPerMm, int, int) const {
    cairo_save(cr);
    cairo_scale(cr, pxPerMm * kMmPerPt, pxPerMm * kMmPerPt);
    Draw(pageIndex, cr);
    cairo_restore(cr);
}

}  // namespace ofd::pdf
