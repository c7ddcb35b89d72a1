#include "PdfPreflight.h"

#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/OutputDev.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "RenderBudget.h"

namespace ofd::pdf {
namespace {

// Patterns drawn inside patterns: deeper than this is refused, as no real
// page needs it and each level is a new interpreter.
constexpr int kMaxPatternDepth = 8;
// How far into a JPEG or JPEG 2000 stream its size is looked for: past large
// metadata segments, never through the picture's data.
constexpr int kMaxHeaderScan = 1 << 20;

// A picture's size as its decoder holds it: every component a full plane.
struct PixelSize {
    double w = 0, h = 0;
    int components = 1;
    double Samples() const { return w * h * components; }
};

std::uint32_t Big(const unsigned char* p, int bytes) {
    std::uint32_t n = 0;
    for (int i = 0; i < bytes; ++i) n = n << 8 | p[i];
    return n;
}

// The frame size of a progressive JPEG stream (its SOFn marker): its decoder
// holds every coefficient of the picture at once, at this size whatever the
// image dictionary says. Nothing for a sequential frame, or when no frame is
// found within kMaxHeaderScan bytes.
std::optional<PixelSize> JpegFrameSize(Stream& in) {
    if (in.getChar() != 0xFF || in.getChar() != 0xD8) return std::nullopt;
    for (int read = 2; read < kMaxHeaderScan;) {
        int marker = in.getChar();
        ++read;
        if (marker != 0xFF) continue;  // between segments only fill bytes belong
        do {
            marker = in.getChar();
            ++read;
        } while (marker == 0xFF);
        if (marker == EOF || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        unsigned char len[2];
        if (in.doGetChars(2, len) != 2) return std::nullopt;
        const int length = int(Big(len, 2));
        if (length < 2) return std::nullopt;
        read += 2;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // A sequential frame is decoded a few lines at a time.
            const bool progressive = (marker & 0x03) == 0x02;
            if (!progressive) return std::nullopt;
            unsigned char sof[6];  // precision, height, width, components
            if (length < 8 || in.doGetChars(6, sof) != 6) return std::nullopt;
            return PixelSize{double(Big(sof + 3, 2)), double(Big(sof + 1, 2)),
                             std::max(int(sof[5]), 1)};
        }
        in.discardChars(static_cast<unsigned>(length - 2));
        read += length - 2;
    }
    return std::nullopt;
}

// The image size of a JPEG 2000 stream, a bare codestream or a JP2 file:
// its SIZ segment, which follows the codestream's first marker. openjpeg
// decodes the whole picture at this size.
std::optional<PixelSize> JpxImageSize(Stream& in) {
    // SOC, SIZ, Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, four tile
    // numbers, Csiz.
    static constexpr unsigned char kStart[] = {0xFF, 0x4F, 0xFF, 0x51};
    unsigned char window[4 + 2 + 2 + 32 + 2] = {};
    int matched = 0;
    for (int read = 0; read < kMaxHeaderScan; ++read) {
        const int ch = in.getChar();
        if (ch == EOF) return std::nullopt;
        matched = ch == kStart[matched] ? matched + 1 : ch == kStart[0] ? 1 : 0;
        if (matched == 4) {
            if (in.doGetChars(38, window + 4) != 38) return std::nullopt;
            const double w = double(Big(window + 8, 4)) - Big(window + 16, 4);
            const double h = double(Big(window + 12, 4)) - Big(window + 20, 4);
            return PixelSize{std::max(w, 0.0), std::max(h, 0.0),
                             std::max(int(Big(window + 40, 2)), 1)};
        }
    }
    return std::nullopt;
}

// The size the picture's own decoder works at, for the filters whose
// decoders allocate from their stream's header: nothing for the others, or
// when the header says nothing.
std::optional<PixelSize> DecoderSize(Stream* str) {
    if (!str || (str->getKind() != strDCT && str->getKind() != strJPX)) return std::nullopt;
    Stream* encoded = str->getNextStream();
    if (!encoded) return std::nullopt;
    encoded->reset();
    std::optional<PixelSize> size =
        str->getKind() == strDCT ? JpegFrameSize(*encoded) : JpxImageSize(*encoded);
    encoded->close();
    return size;
}

// Forms and patterns inside each other that the JPEG 2000 check follows.
constexpr int kMaxResourceDepth = 8;

std::string TooManySamples(int pageIndex, const PixelSize& size) {
    return "文档过大：第" + std::to_string(pageIndex + 1) + "页的图片有" +
           std::to_string(std::int64_t(size.w)) + "×" + std::to_string(std::int64_t(size.h)) +
           "像素、" + std::to_string(size.components) +
           "个颜色分量，超过每张图片解码1亿个样本的限制";
}

// Refuses a JPEG 2000 picture too large to decode that `resources` name,
// in forms and patterns too (each object once). Poppler decodes such a
// picture whole as soon as it reads its parameters (one without /ColorSpace),
// before any output device is asked to draw it, so the walk below would be
// too late for it.
void CheckJpxResources(Dict* resources, int pageIndex, int depth, std::set<Ref>& seen) {
    if (!resources || depth > kMaxResourceDepth) return;
    for (const char* kind : {"XObject", "Pattern"}) {
        const Object named = resources->lookup(kind);
        if (!named.isDict()) continue;
        Dict* dict = named.getDict();
        for (int i = 0; i < dict->getLength(); ++i) {
            const Object& ref = dict->getValNF(i);
            if (ref.isRef() && !seen.insert(ref.getRef()).second) continue;
            Object value = dict->getVal(i);
            if (!value.isStream()) continue;
            Dict* streamDict = value.streamGetDict();
            if (streamDict->lookup("Subtype").isName("Image")) {
                const std::optional<PixelSize> size = DecoderSize(value.getStream());
                if (size && size->Samples() > PdfPreflight::kMaxImagePixels)
                    throw BudgetError(TooManySamples(pageIndex, *size));
                continue;
            }
            const Object inner = streamDict->lookup("Resources");
            if (inner.isDict()) CheckJpxResources(inner.getDict(), pageIndex, depth + 1, seen);
        }
    }
}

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
    bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return Work(1); }
    bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading* s) override {
        return Work(s->getNTriangles());
    }
    bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading* s) override {
        return Work(s->getNPatches());
    }

    // Every cell the fill covers counts; the drawing device repeats a cell
    // whose step is its box as a picture, but draws any other cell once per
    // tile, so then the cell's own work is charged for each tile. Charged
    // before the cell is walked, so that a page tiled with millions of tiny
    // cells is refused at once.
    bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern* pattern, const double*,
                           int x0, int y0, int x1, int y1, double xStep, double yStep) override {
        if (Stopped()) return true;
        if (m_patternDepth >= kMaxPatternDepth) {
            Fail(
                BudgetError("文档过大：第" + std::to_string(m_pageIndex + 1) + "页的图案嵌套过深"));
            return true;
        }
        const double* b = pattern->getBBox();
        // Reversed ranges come from steps too small for Poppler's integers.
        const double cols = double(x1) - x0, rows = double(y1) - y0;
        const double tiles = cols < 0 || rows < 0 ? 1e18 : std::max(cols * rows, 1.0);
        const bool perTile = xStep != b[2] - b[0] || yStep != b[3] - b[1];
        Work(static_cast<std::int64_t>(std::min(tiles, 1e15)));
        if (Stopped()) return true;
        const std::int64_t before = m_units;
        PDFRectangle box(b[0], b[1], b[2], b[3]);
        ++m_patternDepth;
        Gfx cell(&m_doc, this, pattern->getResDict(), &box, nullptr, AbortCheck, this);
        cell.display(pattern->getContentStream());
        --m_patternDepth;
        if (perTile && tiles > 1)
            Work(static_cast<std::int64_t>(std::min(double(m_units - before) * (tiles - 1), 1e15)));
        return true;
    }

    void drawImageMask(GfxState*, Object*, Stream* str, int w, int h, bool, bool, bool) override {
        Image(w, h, str);
    }
    void setSoftMaskFromImageMask(GfxState*, Object*, Stream*, int w, int h, bool, bool,
                                  double*) override {
        Image(w, h);
    }
    void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
    void drawImage(GfxState*, Object*, Stream* str, int w, int h, GfxImageColorMap*, bool,
                   const int*, bool) override {
        Image(w, h, str);
    }
    void drawMaskedImage(GfxState*, Object*, Stream* str, int w, int h, GfxImageColorMap*, bool,
                         Stream* mask, int mw, int mh, bool, bool) override {
        Image(w, h, str);
        Image(mw, mh, mask);
    }
    void drawSoftMaskedImage(GfxState*, Object*, Stream* str, int w, int h, GfxImageColorMap*, bool,
                             Stream* mask, int mw, int mh, GfxImageColorMap*, bool) override {
        Image(w, h, str);
        Image(mw, mh, mask);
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
        units = std::max<std::int64_t>(units, 1);
        m_units += units;
        try {
            m_budget.ChargeDrawWork(units);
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

    // A picture of w x h declared pixels, charged at the larger of that and
    // the samples its decoder will hold, for the decoders that hold a whole
    // picture from the size in its own header.
    void Image(int w, int h, Stream* str = nullptr) {
        if (Stopped()) return;
        const double declared = std::max(w, 1) * static_cast<double>(std::max(h, 1));
        if (declared > PdfPreflight::kMaxImagePixels) {
            Fail(BudgetError("文档过大：第" + std::to_string(m_pageIndex + 1) + "页的图片有" +
                             std::to_string(w) + "×" + std::to_string(h) +
                             "像素，超过每张图片1亿像素的限制"));
            return;
        }
        double cost = declared;
        if (const std::optional<PixelSize> own = DecoderSize(str); own && own->Samples() > cost) {
            if (own->Samples() > PdfPreflight::kMaxImagePixels) {
                Fail(BudgetError(TooManySamples(m_pageIndex, *own)));
                return;
            }
            cost = own->Samples();
        }
        try {
            m_budget.ChargeImagePixels(static_cast<std::int64_t>(cost));
        } catch (...) {
            m_error = std::current_exception();
        }
        Work(1);
    }

    PDFDoc& m_doc;
    RenderBudget& m_budget;
    int m_pageIndex;
    int m_patternDepth = 0;
    std::int64_t m_units = 0;  // drawing work charged so far
    std::exception_ptr m_error;
};

}  // namespace

PdfPreflight::PdfPreflight(std::string_view bytes)
    : m_doc(std::make_unique<PDFDoc>(
          new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object()))) {}

PdfPreflight::~PdfPreflight() = default;

void PdfPreflight::Charge(int pageIndex, RenderBudget& budget) const {
    budget.CheckStop();
    if (!m_doc->isOk() || pageIndex < 0 || pageIndex >= m_doc->getNumPages() ||
        !m_doc->getPage(pageIndex + 1))
        throw RenderError("第" + std::to_string(pageIndex + 1) + "页无法读取");
    std::set<Ref> seen;
    CheckJpxResources(m_doc->getPage(pageIndex + 1)->getResourceDict(), pageIndex, 0, seen);
    CostDevice device(*m_doc, budget, pageIndex);
    m_doc->displayPage(&device, pageIndex + 1, 72, 72, 0, false, true, false,
                       CostDevice::AbortCheck, &device);
    device.Rethrow();
}

}  // namespace ofd::pdf
