#include "TextDevice.h"

#include <algorithm>
#include <cmath>

namespace ofd {
namespace {

bool Wide(char32_t cp) {
    return cp >= 0x2E80;
}

bool Space(char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0 || cp == '\n' || cp == '\r';
}

}  // namespace

void TextDevice::DrawText(const TextRun& run, const Matrix& ctm, const TextPaint& paint) {
    if (!paint.fill && !paint.stroke) return;  // invisible text is not on the page
    const double em = run.size;
    TextWord word;
    double end = 0;  // where the last glyph of `word` ends, along the run
    auto flush = [&] {
        if (!word.text.empty()) Add(std::move(word));
        word = {};
    };
    for (const GlyphPos& g : run.glyphs) {
        const double width = (Wide(g.cp) ? em : em / 2) * run.hscale;
        if (Space(g.cp) || g.text.empty()) {
            flush();
            continue;
        }
        // Producers space out one text (a check code in groups, a label
        // "名  称：") by placing its characters apart: within a run only a
        // wide gap parts words, as a space character does.
        if (!word.text.empty() && std::fabs(g.x - end) > em * 1.5) flush();
        // The glyph's box, through the text object's map onto the page: an
        // em and a fifth high, as fonts' ascent and descent take.
        const double xs[] = {g.x, g.x + width}, ys[] = {g.y - em * 0.95, g.y + em * 0.25};
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (double x : xs)
            for (double y : ys) {
                const double px = ctm.ApplyX(x, y), py = ctm.ApplyY(x, y);
                x0 = std::min(x0, px), x1 = std::max(x1, px);
                y0 = std::min(y0, py), y1 = std::max(y1, py);
            }
        if (!std::isfinite(x0 + y0 + x1 + y1)) continue;
        if (word.text.empty()) {
            word.x0 = x0, word.y0 = y0, word.x1 = x1, word.y1 = y1;
        } else {
            word.x0 = std::min(word.x0, x0), word.y0 = std::min(word.y0, y0);
            word.x1 = std::max(word.x1, x1), word.y1 = std::max(word.y1, y1);
        }
        word.text += g.text;
        end = g.x + width;
    }
    flush();
}

void TextDevice::Add(TextWord word) {
    if (m_words.size() < kMaxWords) m_words.push_back(std::move(word));
}

}  // namespace ofd
