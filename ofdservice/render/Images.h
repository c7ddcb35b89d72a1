// A picture from the package (MultiMedia of Type Image), decoded on demand.
//
// Pictures are untrusted: one whose header declares more than kMaxPixels is
// refused outright, and decoding scales anything above kDecodePixels down, so
// memory per picture stays bounded whatever the file says. The pictures of one
// document share an ImageCache, which bounds their decoded pixels together and
// charges every decode to the document's RenderBudget.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ofd {

class RenderBudget;
class ImageResource;

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, native-endian (cairo's ARGB32)
};

// Decoded pixels of a document's pictures, at most kMaxBytes together: the
// least recently used are dropped to make room and decoded again when drawn
// again. Pixels handed out stay valid while their shared_ptr is held. Outlives
// every ImageResource that names it.
class ImageCache {
  public:
    static constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;

    // Decodes are charged to `budget` (not owned); nullptr: not charged.
    void SetBudget(RenderBudget* budget) { m_budget = budget; }
    RenderBudget* Budget() const { return m_budget; }
    std::int64_t HeldBytes() const { return m_held; }

  private:
    friend class ImageResource;
    void Keep(const ImageResource& image, std::int64_t bytes);
    void Touch(const ImageResource& image);
    void Forget(const ImageResource& image);

    RenderBudget* m_budget = nullptr;
    std::int64_t m_held = 0;
    std::list<const ImageResource*> m_lru;  // most recently used first
    std::unordered_map<const ImageResource*, std::list<const ImageResource*>::iterator> m_where;
};

class ImageResource {
  public:
    static constexpr std::int64_t kMaxPixels = 100'000'000;
    static constexpr std::int64_t kDecodePixels = 25'000'000;

    // `jbig2`: the package says the bytes are JBIG2 (its Format, or a .jb2
    // name), as it must for the embedded organisation, which has no signature.
    // `bytes` and `cache` (may be nullptr) outlive the resource.
    ImageResource(std::string key, std::string_view bytes, bool jbig2 = false,
                  ImageCache* cache = nullptr);
    ~ImageResource();
    ImageResource(const ImageResource&) = delete;
    ImageResource& operator=(const ImageResource&) = delete;
    // `image` with the luminance of `mask` (white opaque, black transparent)
    // as its alpha, the mask stretched to the image's size; made when first
    // decoded. An undecodable mask leaves the image as it is. Both outlive
    // the result.
    static std::unique_ptr<ImageResource> Masked(std::string key, const ImageResource& image,
                                                 const ImageResource& mask, ImageCache* cache);

    const std::string& Key() const { return m_key; }
    // The picture as PNG or JPEG bytes for a data: URI. False when it cannot
    // be decoded or is too large. BMP, GIF, TIFF and the like are converted to
    // PNG once.
    bool WebData(std::string_view& mime, std::string_view& data) const;
    // Decoded pixels, or nullptr when undecodable. Throws BudgetError when
    // decoding would pass the document's budget.
    std::shared_ptr<const Pixels> Decoded() const;
    // Why the picture cannot be drawn, in Chinese; empty when it can, as far
    // as is known without decoding (JBIG2 pictures are decoded, once).
    std::string Problem() const;
    // What went wrong in decoding a picture that is drawn all the same.
    std::string Warning() const;
    // Whether every pixel is fully opaque, found by decoding once; false for
    // a picture that cannot be decoded.
    bool Opaque() const;
    // A two-colour picture (JBIG2): drawn with hard pixel edges when enlarged.
    bool Bilevel() const { return m_kind == Kind::Jbig2; }

    // Width and height declared by the header, 0 when not known.
    static void SniffSize(std::string_view bytes, std::int64_t& w, std::int64_t& h);

  private:
    friend class ImageCache;
    ImageResource() = default;
    // The size the picture's header declares (a JBIG2 page's information
    // segment), 0 x 0 when it is not known before decoding.
    void DeclaredSize(std::int64_t& w, std::int64_t& h) const;
    std::shared_ptr<const Pixels> DecodeBytes() const;
    std::shared_ptr<const Pixels> ApplyMask() const;
    // Frees the pixels (the cache makes room); a later Decoded() decodes again.
    void Drop() const { m_pixels.reset(), m_decodeTried = false; }

    std::string m_key;
    std::string_view m_bytes;
    ImageCache* m_cache = nullptr;
    const ImageResource* m_image = nullptr;  // set for a masked picture, with m_mask
    const ImageResource* m_mask = nullptr;
    enum class Kind { Png, Jpeg, Jbig2, Other } m_kind = Kind::Other;
    bool m_tooLarge = false;
    mutable bool m_converted = false;
    mutable std::string m_png;
    mutable bool m_decodeTried = false;
    mutable std::shared_ptr<const Pixels> m_pixels;
    mutable std::string m_decodeError;  // why not decoded, or a warning when decoded
    mutable std::optional<bool> m_opaque;
};

}  // namespace ofd
