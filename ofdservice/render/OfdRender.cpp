#include "OfdRender.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "CairoDevice.h"
#include "CairoPtr.h"
#include "DocModel.h"
#include "PageRenderer.h"
#include "SealPictures.h"
#include "SvgDevice.h"

namespace ofd {
namespace {

// A short tag that differs between documents, for IDs and font names that
// must not clash when a reader shows pages of several documents at once.
std::string DocumentTag(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * 1099511628211ull;
        h ^= h >> 32;  // the product's high bits reach the low ones
    };
    if (bytes.size() <= 65536) {
        // A word a step: every request hashes its whole document, and one
        // multiply a byte was a chain as long as the document.
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            mix(word);
        }
        for (; i < bytes.size(); ++i) mix(static_cast<unsigned char>(bytes[i]));
    } else {
        const std::size_t step = bytes.size() / 65536;
        for (std::size_t i = 0; i < bytes.size(); i += step)
            mix(static_cast<unsigned char>(bytes[i]));
    }
    h ^= bytes.size();
    char buf[24];
    std::snprintf(buf, sizeof buf, "o%08x", static_cast<unsigned>(h ^ (h >> 32)));
    return buf;
}

}  // namespace

std::unique_ptr<Document> Document::Open(std::string_view ofdBytes) {
    return Open(std::string(ofdBytes));
}

std::unique_ptr<Document> Document::Open(std::string&& ofdBytes) {
    std::unique_ptr<Document> doc(new Document);
    const std::size_t size = ofdBytes.size();
    doc->m_prefix = DocumentTag(ofdBytes);
    doc->m_package = Package::Open(std::move(ofdBytes));
    doc->m_model = std::make_unique<DocModel>(*doc->m_package, doc->m_prefix);
    doc->m_budget = RenderBudget(RenderBudget::ForDocument(size, doc->PageCount()));
    doc->m_model->Images().SetBudget(&doc->m_budget);
    return doc;
}

Document::~Document() = default;

int Document::PageCount() const {
    return static_cast<int>(m_model->Pages().size());
}

Rect Document::PageBox(int pageIndex) const {
    CheckIndex(pageIndex);
    std::lock_guard lock(m_mutex);
    return m_model->PageBox(pageIndex);
}

void Document::SetSealStamps(std::vector<SealStamp> stamps) {
    std::lock_guard lock(m_mutex);
    m_stamps = std::move(stamps);
}

void Document::DrawPage(int pageIndex, Device& dev, const Matrix& base) const {
    PageRenderer renderer(*m_model, dev, m_budget);
    renderer.DrawPage(pageIndex, base, m_stamps);
    m_model->ReleasePage(pageIndex);
    for (const PageIssue& issue : renderer.Issues()) Report(issue);
}

std::string Document::RenderSvg(int pageIndex) const {
    CheckIndex(pageIndex);
    std::lock_guard lock(m_mutex);
    Rect box = m_model->PageBox(pageIndex);
    SvgDevice dev(m_prefix + "p" + std::to_string(pageIndex + 1));
    DrawPage(pageIndex, dev, Matrix{});
    std::string svg = dev.Finish(box);
    m_budget.ChargeOutputBytes(static_cast<std::int64_t>(svg.size()));
    return svg;
}

std::vector<TextWord> Document::PageWords(int pageIndex) const {
    CheckIndex(pageIndex);
    std::lock_guard lock(m_mutex);
    const Rect box = m_model->PageBox(pageIndex);
    TextDevice dev;
    DrawPage(pageIndex, dev, Matrix::Translate(-box.x, -box.y));
    return dev.TakeWords();
}

int Document::SealPicturePage(int pages) const {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < std::min(pages, PageCount()); ++i) {
        const Rect box = m_model->PageBox(i);
        SealPictureDevice dev;
        // The page's own content only, without the seals' pictures; what a
        // page cannot show is the conversion's to report.
        PageRenderer renderer(*m_model, dev, m_budget);
        renderer.DrawPage(i, Matrix::Translate(-box.x, -box.y), {});
        m_model->ReleasePage(i);
        if (dev.Found()) return i + 1;
    }
    return 0;
}

void Document::DrawLocked(int pageIndex, cairo_t* cr, double pxPerMm, int width, int height) const {
    const Rect box = m_model->PageBox(pageIndex);
    const Matrix base = Matrix::Translate(-box.x, -box.y).Then(Matrix::Scale(pxPerMm, pxPerMm));
    if (width <= 0 || height <= 0) {  // not a raster: nothing to size the painting cap by
        CairoDevice dev(cr);
        DrawPage(pageIndex, dev, base);
        return;
    }
    m_budget.StartPageEdgeWork();
    CairoDevice dev(cr, width, height, kPagesOfWork, &m_budget);
    DrawPage(pageIndex, dev, base);
}

std::string Document::RenderPdf() const {
    std::string pdf;
    RenderPdf([&pdf](std::string_view piece) { pdf.append(piece); });
    return pdf;
}

namespace {

// cairo's stream writer over `write`: an exception cannot pass through cairo,
// so it is kept and the surface told the write failed.
struct PdfSink {
    const std::function<void(std::string_view)>& write;
    std::exception_ptr failed;

    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* sink = static_cast<PdfSink*>(closure);
        if (sink->failed) return CAIRO_STATUS_WRITE_ERROR;
        try {
            sink->write({reinterpret_cast<const char*>(data), length});
            return CAIRO_STATUS_SUCCESS;
        } catch (...) {
            sink->failed = std::current_exception();
            return CAIRO_STATUS_WRITE_ERROR;
        }
    }
    void ThrowIfFailed() const {
        if (failed) std::rethrow_exception(failed);
    }
};

}  // namespace

void Document::RenderPdf(const std::function<void(std::string_view)>& write) const {
    PdfSink sink{write, nullptr};
    const double ptPerMm = 72 / 25.4;
    Rect first = PageBox(0);
    SurfacePtr surf(cairo_pdf_surface_create_for_stream(&PdfSink::Write, &sink, first.w * ptPerMm,
                                                        first.h * ptPerMm));
    CairoPtr cr(cairo_create(surf.get()));
    for (int i = 0; i < PageCount(); ++i) {
        Rect box = PageBox(i);
        cairo_pdf_surface_set_size(surf.get(), box.w * ptPerMm, box.h * ptPerMm);
        {
            std::lock_guard lock(m_mutex);
            CairoDevice dev(cr.get());
            Matrix base = Matrix::Translate(-box.x, -box.y).Then(Matrix::Scale(ptPerMm, ptPerMm));
            DrawPage(i, dev, base);
        }
        cairo_show_page(cr.get());
        sink.ThrowIfFailed();
    }
    cairo_status_t st = cairo_status(cr.get());
    cr.reset();
    cairo_surface_finish(surf.get());
    surf.reset();
    sink.ThrowIfFailed();
    if (st != CAIRO_STATUS_SUCCESS)
        throw RenderError(std::string("PDF生成失败: ") + cairo_status_to_string(st));
}

}  // namespace ofd
