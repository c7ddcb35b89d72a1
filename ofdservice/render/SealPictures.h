// Pictures on a page that look like a seal: a red stamp (a ring, an oval, a
// square of red lines and characters on paper) of a stamp's size. An unsigned
// document that shows one is worth a word to its reader: the red stamp on the
// page is only a picture, which nobody can verify.
//
// Conservative on purpose: a picture counts only when nearly all its ink is
// red, the ink is lines rather than an area, spans the picture, and the
// picture is drawn at a stamp's size. QR codes, logos, photos and scans of
// text are not seals.
#pragma once

#include "Device.h"
#include "Images.h"

namespace ofd {

// Whether `pixels`, drawn `widthMm` by `heightMm` on the page, look like a
// seal's stamp.
bool LooksLikeSealPicture(const Pixels& pixels, double widthMm, double heightMm);

// A Device that draws nothing and notes whether any picture drawn looks like
// a seal (pictures are judged as they are drawn: a page's pictures are not
// kept after it).
class SealPictureDevice : public Device {
  public:
    void FillPath(const PathData&, const Matrix&, FillRule, const Rgba&) override {}
    void StrokePath(const PathData&, const Matrix&, const StrokeStyle&, const Rgba&) override {}
    void DrawText(const TextRun&, const Matrix&, const TextPaint&) override {}
    void DrawImage(const ImageResource& image, const Matrix& ctm, double alpha,
                   Blend blend) override;
    void PushClip(const PathData&, const Matrix&, FillRule) override {}
    void PopClip() override {}
    void BeginGroup(double) override {}
    void EndGroup() override {}

    bool Found() const { return m_found; }

  private:
    bool m_found = false;
};

}  // namespace ofd
