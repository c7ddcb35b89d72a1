#include "PdfPreflight.h"

#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>

#include <cmath>
#include <exception>
#include <string>

#include "RenderBudget.h"

namespace ofd::pdf {
namespace {

// Patterns drawn inside patterns: deeper than this is refused, as no real
// page needs it and each level is a new interpreter.
constexpr int kMaxPatternDepth = 8;

// An output device that charges what Poppler's drawing device would have to
// do and draws nothing. A charge that throws stops the walk: the error is
// kept and rethrown once Poppler has unwound (it is not exception-safe).
class CostDevice : public OutputDev {
  public:
    CostDevice(PDFDoc& doc, RenderBudget& budget, int pageIndex)
        : m_doc(doc), m_budget(budget), m_pageIndex(pageIndex) {}

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return true; }
    bool useTilingPatternFill() override { return true; }
    bool useShadedFills(int) override { return true; }

    void stroke(GfxState* state) override { ChargePath(state); }
    void fill(GfxState* state) override { ChargePath(state); }
    void eoFill(GfxState* state) override { ChargePath(state); }
    void drawChar(GfxState*, double, double, double, double, double, double, CharCode, int,
                  const Unicode*, int) override {
        Work(1);
    }
    bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return Work(1); }
    bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return Work(1); }
    bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override {
        return Work(1);
    }
    bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading* s) override {
        return Work(s->getNTriangles());
    }
    bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading* s) override {
        return Work(s->getNPatches());
    }

    // The pattern's cell once, as the drawing device draws it, not once per tile.
    bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern* pattern, const double*,
                           int, int, int, int, double, double) override {
        if (Stopped()) return true;
        if (m_patternDepth >= kMaxPatternDepth) {
            Fail(BudgetError("文档过大：第" + std::to_string(m_pageIndex + 1) +
                             "页的图案嵌套过深"));
            return true;
        }
        const double* b = pattern->getBBox();
        PDFRectangle box(b[0], b[1], b[2], b[3]);
        ++m_patternDepth;
        Gfx cell(&m_doc, this, pattern->getResDict(), &box, nullptr, AbortCheck, this);
        cell.display(pattern->getContentStream());
        --m_patternDepth;
        return true;
    }

    void drawImageMask(GfxState*, Object*, Stream*, int w, int h, bool, bool, bool) override {
        Image(w, h);
    }
    void setSoftMaskFromImageMask(GfxState*, Object*, Stream*, int w, int h, bool, bool,
                                  double*) override {
        Image(w, h);
    }
    void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
    void drawImage(GfxState*, Object*, Stream*, int w, int h, GfxImageColorMap*, bool, const int*,
                   bool) override {
        Image(w, h);
    }
    void drawMaskedImage(GfxState*, Object*, Stream*, int w, int h, GfxImageColorMap*, bool,
                         Stream*, int mw, int mh, bool, bool) override {
        Image(w, h);
        Image(mw, mh);
    }
    void drawSoftMaskedImage(GfxState*, Object*, Stream*, int w, int h, GfxImageColorMap*, bool,
                             Stream*, int mw, int mh, GfxImageColorMap*, bool) override {
        Image(w, h);
        Image(mw, mh);
    }

    static bool AbortCheck(void* self) {
        auto* dev = static_cast<CostDevice*>(self);
        if (!dev->Stopped()) {
            try {
                dev->m_budget.CheckStop();
            } catch (...) {
                dev->m_error = std::current_exception();
            }
        }
        return dev->Stopped();
    }

    void Rethrow() const {
        if (m_error) std::rethrow_exception(m_error);
    }

  private:
    bool Stopped() const { return static_cast<bool>(m_error); }

    void Fail(const BudgetError& e) {
        if (!m_error) m_error = std::make_exception_ptr(e);
    }

    // Charges drawing work; true either way (the shading counts as drawn).
    bool Work(std::int64_t units) {
        if (Stopped()) return true;
        try {
            m_budget.ChargeDrawWork(std::max<std::int64_t>(units, 1));
        } catch (...) {
            m_error = std::current_exception();
        }
        return true;
    }

    void ChargePath(GfxState* state) {
        const GfxPath* path = state ? state->getPath() : nullptr;
        std::int64_t points = 1;
        for (int i = 0; path && i < path->getNumSubpaths(); ++i)
            points += path->getSubpath(i)->getNumPoints();
        Work(points);
    }

    void Image(int w, int h) {
        if (Stopped()) return;
        const double pixels = std::max(w, 1) * static_cast<double>(std::max(h, 1));
        if (pixels > PdfPreflight::kMaxImagePixels) {
            Fail(BudgetError("文档过大：第" + std::to_string(m_pageIndex + 1) + "页的图片有" +
                             std::to_string(w) + "×" + std::to_string(h) +
                             "像素，超过每张图片1亿像素的限制"));
            return;
        }
        try {
            m_budget.ChargeImagePixels(static_cast<std::int64_t>(pixels));
            m_budget.ChargeDrawWork(1);
        } catch (...) {
            m_error = std::current_exception();
        }
    }

    PDFDoc& m_doc;
    RenderBudget& m_budget;
    int m_pageIndex;
    int m_patternDepth = 0;
    std::exception_ptr m_error;
};

}  // namespace

PdfPreflight::PdfPreflight(std::string_view bytes)
    : m_doc(std::make_unique<PDFDoc>(new MemStream(bytes.data(), 0,
                                                   static_cast<Goffset>(bytes.size()), Object()))) {}

PdfPreflight::~PdfPreflight() = default;

void PdfPreflight::Charge(int pageIndex, RenderBudget& budget) const {
    budget.CheckStop();
    if (!m_doc->isOk() || pageIndex < 0 || pageIndex >= m_doc->getNumPages() ||
        !m_doc->getPage(pageIndex + 1))
        throw RenderError("第" + std::to_string(pageIndex + 1) + "页无法读取");
    CostDevice device(*m_doc, budget, pageIndex);
    m_doc->displayPage(&device, pageIndex + 1, 72, 72, 0, false, true, false,
                       CostDevice::AbortCheck, &device);
    device.Rethrow();
}

}  // namespace ofd::pdf
