// A picture from the package (MultiMedia of Type Image), decoded on demand.
//
// Pictures are untrusted: one whose header declares more than kMaxPixels is
// refused outright, and decoding scales anything above kDecodePixels down, so
// memory per picture stays bounded whatever the file says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, native-endian (cairo's ARGB32)
};

class ImageResource {
  public:
    static constexpr std::int64_t kMaxPixels = 100'000'000;
    static constexpr std::int64_t kDecodePixels = 25'000'000;

    // `jbig2`: the package says the bytes are JBIG2 (its Format, or a .jb2
    // name), as it must for the embedded organisation, which has no signature.
    ImageResource(std::string key, std::string_view bytes, bool jbig2 = false);
    // `image` with the luminance of `mask` (white opaque, black transparent)
    // as its alpha, the mask stretched to the image's size; nullptr when
    // either cannot be decoded.
    static std::unique_ptr<ImageResource> Masked(std::string key, const ImageResource& image,
                                                 const ImageResource& mask);

    const std::string& Key() const { return m_key; }
    // The picture as PNG or JPEG bytes for a data: URI. False when it cannot
    // be decoded or is too large. BMP, GIF, TIFF and the like are converted to
    // PNG once.
    bool WebData(std::string_view& mime, std::string_view& data) const;
    // Decoded pixels, or nullptr when undecodable.
    const Pixels* Decoded() const;
    // Why the picture cannot be drawn, in Chinese; empty when it can, as far
    // as is known without decoding (JBIG2 pictures are decoded, once).
    std::string Problem() const;
    // What went wrong in decoding a picture that is drawn all the same.
    std::string Warning() const;
    // A two-colour picture (JBIG2): drawn with hard pixel edges when enlarged.
    bool Bilevel() const { return m_kind == Kind::Jbig2; }

    // Width and height declared by the header, 0 when not known.
    static void SniffSize(std::string_view bytes, std::int64_t& w, std::int64_t& h);

  private:
    ImageResource() = default;

    std::string m_key;
    std::string_view m_bytes;
    enum class Kind { Png, Jpeg, Jbig2, Other } m_kind = Kind::Other;
    bool m_tooLarge = false;
    mutable bool m_converted = false;
    mutable std::string m_png;
    mutable bool m_decodeTried = false;
    mutable std::unique_ptr<Pixels> m_pixels;
    mutable std::string m_decodeError;  // why not decoded, or a warning when decoded
};

}  // namespace ofd
