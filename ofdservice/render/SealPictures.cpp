#include "SealPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ofd {
namespace {

// A stamp is at least this wide and high on paper, and at most this large:
// company seals are 38 to 45 mm, invoice seals 40 by 30, small ones 20.
constexpr double kMinStampMm = 12;
constexpr double kMaxStampMm = 80;
constexpr double kMaxAspect = 2.2;
// Pixels looked at per side at most: enough to see a ring of lines.
constexpr int kSamplesPerSide = 200;

struct Colour {
    int r = 0, g = 0, b = 0, a = 0;
};

// One premultiplied ARGB pixel without its premultiplication.
Colour Unpremultiplied(std::uint32_t argb) {
    Colour c;
    c.a = static_cast<int>(argb >> 24);
    if (c.a == 0) return c;
    const auto channel = [&](int shift) {
        return std::min(255, static_cast<int>((argb >> shift & 0xFF) * 255 / c.a));
    };
    c.r = channel(16), c.g = channel(8), c.b = channel(0);
    return c;
}

// Paper or nothing: transparent, or nearly white.
bool Background(const Colour& c) {
    return c.a < 128 || std::min({c.r, c.g, c.b}) >= 200;
}

// Seal red, its pale anti-aliased edges included: red well above green and blue.
bool Red(const Colour& c) {
    return c.r >= 150 && c.r - c.g >= 60 && c.r - c.b >= 60;
}

}  // namespace

bool LooksLikeSealPicture(const Pixels& px, double widthMm, double heightMm) {
    const double shorter = std::min(widthMm, heightMm), longer = std::max(widthMm, heightMm);
    if (!(shorter >= kMinStampMm && longer <= kMaxStampMm && longer <= shorter * kMaxAspect))
        return false;
    if (px.width <= 0 || px.height <= 0 ||
        px.argb.size() < static_cast<std::size_t>(px.width) * static_cast<std::size_t>(px.height))
        return false;
    const int stepX = std::max(1, px.width / kSamplesPerSide);
    const int stepY = std::max(1, px.height / kSamplesPerSide);
    long samples = 0, ink = 0, red = 0;
    int left = px.width, right = -1, top = px.height, bottom = -1;
    for (int y = 0; y < px.height; y += stepY) {
        for (int x = 0; x < px.width; x += stepX) {
            ++samples;
            const Colour c = Unpremultiplied(px.argb[static_cast<std::size_t>(y) * px.width + x]);
            if (Background(c)) continue;
            ++ink;
            if (!Red(c)) continue;
            ++red;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (samples == 0 || ink == 0) return false;
    const double inkShare = static_cast<double>(ink) / samples;
    const double redShare = static_cast<double>(red) / ink;
    // A stamp's red spans its picture: a small red mark on a larger picture
    // (a logo's dot, a red word in a scan) is no stamp.
    const bool spans = right - left >= px.width * 0.7 && bottom - top >= px.height * 0.7;
    // Lines and characters, not a red area: a stamp leaves most of its paper bare.
    return redShare >= 0.8 && inkShare >= 0.03 && inkShare <= 0.6 && spans;
}

void SealPictureDevice::DrawImage(const ImageResource& image, const Matrix& ctm, double alpha,
                                  Blend) {
    if (m_found || alpha < 0.3 || !ctm.IsUsable()) return;
    // The unit square under `ctm`: the lengths of its two sides on the page.
    const double width = std::hypot(ctm.a, ctm.b), height = std::hypot(ctm.c, ctm.d);
    if (width < kMinStampMm || height < kMinStampMm || width > kMaxStampMm || height > kMaxStampMm)
        return;  // not decoded at all: most pictures are not of a stamp's size
    if (const std::shared_ptr<const Pixels> pixels = image.Decoded())
        m_found = LooksLikeSealPicture(*pixels, width, height);
}

}  // namespace ofd
