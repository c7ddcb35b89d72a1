// A Device that draws nothing and keeps the page's text as words with their
// boxes, as a person reads them off the page: the text that is drawn, where
// it is drawn, whatever the content's structure says.
#pragma once

#include <string>
#include <vector>

#include "Device.h"

namespace ofd {

// A run of characters without white space or a wide gap, in page
// millimetres (y down). Boxes are estimated from the em size: wide
// characters an em wide, others half; all an em and a fifth high.
struct TextWord {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class TextDevice : public Device {
  public:
    // Words past this many are dropped: a page of text has a few thousand.
    static constexpr std::size_t kMaxWords = 20000;

    void FillPath(const PathData&, const Matrix&, FillRule, const Rgba&) override {}
    void StrokePath(const PathData&, const Matrix&, const StrokeStyle&, const Rgba&) override {}
    void DrawText(const TextRun& run, const Matrix& ctm, const TextPaint& paint) override;
    void DrawImage(const ImageResource&, const Matrix&, double, Blend) override {}
    void PushClip(const PathData&, const Matrix&, FillRule) override {}
    void PopClip() override {}
    void BeginGroup(double) override {}
    void EndGroup() override {}

    std::vector<TextWord> TakeWords() { return std::move(m_words); }

  private:
    void Add(TextWord word);

    std::vector<TextWord> m_words;
};

}  // namespace ofd
