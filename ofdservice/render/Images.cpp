#include "Images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Jbig2.h"
#include "RenderBudget.h"

namespace ofd {
namespace {

std::uint32_t Be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<unsigned char>(b[at + 3]);
}
unsigned Be16(std::string_view b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 |
           static_cast<unsigned char>(b[at + 1]);
}
unsigned Le16(std::string_view b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<unsigned char>(b[at]);
}

struct LoaderDeleter {
    void operator()(GdkPixbufLoader* l) const {
        gdk_pixbuf_loader_close(l, nullptr);
        g_object_unref(l);
    }
};

void OnSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer) {
    double px = static_cast<double>(w) * h;
    if (px > ImageResource::kDecodePixels) {
        double s = std::sqrt(ImageResource::kDecodePixels / px);
        gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(w * s)),
                                   std::max(1, static_cast<int>(h * s)));
    }
}

// The gdk-pixbuf loader for the formats OFD pictures come in, by their
// signature; nullptr for anything else, so that no other loader (SVG, ICO,
// ...) ever sees package bytes.
const char* LoaderType(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "png";
    if (b.size() >= 3 && b.substr(0, 3) == "\xff\xd8\xff") return "jpeg";
    if (b.size() >= 2 && b.substr(0, 2) == "BM") return "bmp";
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return "gif";
    if (b.size() >= 4 && (b.substr(0, 4) == std::string_view("II*\0", 4) ||
                          b.substr(0, 4) == std::string_view("MM\0*", 4)))
        return "tiff";
    return nullptr;
}

// Decodes with gdk-pixbuf; the returned pixbuf is owned by the caller.
GdkPixbuf* Decode(std::string_view bytes) {
    const char* type = LoaderType(bytes);
    if (!type) return nullptr;
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(
        gdk_pixbuf_loader_new_with_type(type, nullptr));
    if (!loader) return nullptr;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), nullptr);
    GError* err = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                 bytes.size(), &err) ||
        !gdk_pixbuf_loader_close(loader.get(), &err)) {
        if (err) g_error_free(err);
        return nullptr;
    }
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pb) g_object_ref(pb);
    return pb;
}

// Premultiplied pixels back to the straight RGBA of a new pixbuf (owned by
// the caller), nullptr when gdk-pixbuf cannot allocate it.
GdkPixbuf* ToPixbuf(const Pixels& px) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, px.width, px.height);
    if (!pb) return nullptr;
    guchar* dst = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
            std::uint32_t v = px.argb[static_cast<std::size_t>(y) * px.width + x];
            unsigned a = v >> 24;
            guchar* d = dst + static_cast<std::size_t>(y) * stride + x * 4;
            for (int c = 0; c < 3; ++c) {
                unsigned comp = (v >> (16 - 8 * c)) & 0xFF;
                d[c] = static_cast<guchar>(a ? std::min(255u, comp * 255 / a) : 0);
            }
            d[3] = static_cast<guchar>(a);
        }
    }
    return pb;
}

// Pixels of straight RGB(A) rows as cairo's premultiplied ARGB32.
std::shared_ptr<const Pixels> ToPixels(GdkPixbuf* pb) {
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    if (w <= 0 || h <= 0 || n < 3 || gdk_pixbuf_get_bits_per_sample(pb) != 8) return nullptr;
    auto px = std::make_shared<Pixels>();
    px->width = w, px->height = h;
    px->argb.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const guchar* row = src + static_cast<std::size_t>(y) * stride;
        std::uint32_t* dst = px->argb.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x, row += n) {
            unsigned a = alpha ? row[3] : 255;
            unsigned r = row[0] * a / 255, g = row[1] * a / 255, b = row[2] * a / 255;
            dst[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return px;
}

}  // namespace

void ImageCache::Keep(const ImageResource& image, std::int64_t bytes) {
    Forget(image);
    while (m_held + bytes > kMaxBytes && !m_lru.empty()) {
        const ImageResource* oldest = m_lru.back();
        Forget(*oldest);
        oldest->Drop();
    }
    m_lru.push_front(&image);
    m_where[&image] = m_lru.begin();
    m_held += bytes;
}

void ImageCache::Touch(const ImageResource& image) {
    if (auto it = m_where.find(&image); it != m_where.end())
        m_lru.splice(m_lru.begin(), m_lru, it->second);
}

void ImageCache::Forget(const ImageResource& image) {
    auto it = m_where.find(&image);
    if (it == m_where.end()) return;
    if (const Pixels* px = image.m_pixels.get())
        m_held -= static_cast<std::int64_t>(px->argb.size() * sizeof(std::uint32_t));
    m_lru.erase(it->second);
    m_where.erase(it);
}

void ImageResource::SniffSize(std::string_view b, std::int64_t& w, std::int64_t& h) {
    w = h = 0;
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        w = Be32(b, 16), h = Be32(b, 20);
    } else if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        w = Le16(b, 6), h = Le16(b, 8);
    } else if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        auto le32 = [&](std::size_t at) {
            return static_cast<std::int32_t>(Le16(b, at) | (Le16(b, at + 2) << 16));
        };
        w = std::abs(static_cast<std::int64_t>(le32(18)));
        h = std::abs(static_cast<std::int64_t>(le32(22)));
    } else if (b.size() >= 8 && (b[0] == 'I' || b[0] == 'M') && b[0] == b[1]) {
        // TIFF: width and height from the first directory.
        bool le = b[0] == 'I';
        auto u16 = [&](std::size_t at) { return le ? Le16(b, at) : Be16(b, at); };
        auto u32 = [&](std::size_t at) {
            return le ? static_cast<std::uint32_t>(Le16(b, at)) |
                            static_cast<std::uint32_t>(Le16(b, at + 2)) << 16
                      : Be32(b, at);
        };
        std::size_t ifd = u32(4);
        if (ifd + 2 > b.size()) return;
        unsigned n = u16(ifd);
        for (unsigned i = 0; i < n && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
            std::size_t e = ifd + 2 + 12 * i;
            unsigned tag = u16(e), type = u16(e + 2);
            std::int64_t v = type == 3 ? u16(e + 8) : u32(e + 8);
            if (tag == 256) w = v;
            if (tag == 257) h = v;
        }
        // Unknown sizes count as too large: TIFF decoders allocate first.
        if (w == 0 || h == 0) w = h = std::int64_t{1} << 31;
    } else if (b.size() >= 4 && b.substr(0, 2) == "\xff\xd8") {
        std::size_t i = 2;
        while (i + 9 <= b.size()) {
            if (static_cast<unsigned char>(b[i]) != 0xFF) return;
            unsigned m = static_cast<unsigned char>(b[i + 1]);
            if (m == 0xFF) {
                ++i;
                continue;
            }
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                h = Be16(b, i + 5), w = Be16(b, i + 7);
                return;
            }
            if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
                i += 2;
                continue;
            }
            i += 2 + Be16(b, i + 2);
        }
    }
}

ImageResource::ImageResource(std::string key, std::string_view bytes, bool jbig2, ImageCache* cache)
    : m_key(std::move(key)), m_bytes(bytes), m_cache(cache) {
    if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n")
        m_kind = Kind::Png;
    else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xff\xd8\xff")
        m_kind = Kind::Jpeg;
    else if (IsJbig2File(bytes) || (jbig2 && !LoaderType(bytes)))
        m_kind = Kind::Jbig2;
    else
        m_kind = Kind::Other;
    std::int64_t w, h;
    DeclaredSize(w, h);
    m_tooLarge = static_cast<double>(w) * static_cast<double>(h) > kMaxPixels ||
                 ((m_kind == Kind::Png || m_kind == Kind::Jpeg) && (w == 0 || h == 0));
}

void ImageResource::DeclaredSize(std::int64_t& w, std::int64_t& h) const {
    if (m_kind == Kind::Jbig2)
        Jbig2PageSize(m_bytes, w, h);
    else
        SniffSize(m_bytes, w, h);
}

ImageResource::~ImageResource() {
    if (m_cache) m_cache->Forget(*this);
}

bool ImageResource::WebData(std::string_view& mime, std::string_view& data) const {
    if (m_tooLarge) return false;
    if (m_kind == Kind::Png || m_kind == Kind::Jpeg) {
        mime = m_kind == Kind::Png ? "image/png" : "image/jpeg";
        data = m_bytes;
        return true;
    }
    if (!m_converted) {
        m_converted = true;
        // Pixels made here (JBIG2, a masked picture) go back to PNG; other
        // formats are converted by gdk-pixbuf directly.
        std::shared_ptr<const Pixels> own = m_kind == Kind::Jbig2 || m_image ? Decoded() : nullptr;
        if (!own && !m_image) {
            std::int64_t w, h;
            SniffSize(m_bytes, w, h);
            if (RenderBudget* budget = m_cache ? m_cache->Budget() : nullptr)
                budget->ChargeImagePixels(std::max<std::int64_t>(w * h, 1));
        }
        GdkPixbuf* pb = own ? ToPixbuf(*own) : m_image ? nullptr : Decode(m_bytes);
        if (pb) {
            gchar* buf = nullptr;
            gsize len = 0;
            if (gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr)) {
                m_png.assign(buf, len);
                g_free(buf);
            }
            g_object_unref(pb);
        }
    }
    if (m_png.empty()) return false;
    mime = "image/png";
    data = m_png;
    return true;
}

std::shared_ptr<const Pixels> ImageResource::Decoded() const {
    if (m_tooLarge) return nullptr;
    if (m_decodeTried) {
        if (m_pixels && m_cache) m_cache->Touch(*this);
        return m_pixels;
    }
    m_decodeTried = true;
    m_pixels = m_image ? ApplyMask() : DecodeBytes();
    if (m_pixels && m_cache)
        m_cache->Keep(*this,
                      static_cast<std::int64_t>(m_pixels->argb.size() * sizeof(std::uint32_t)));
    return m_pixels;
}

bool ImageResource::Opaque() const {
    if (!m_opaque) {
        const std::shared_ptr<const Pixels> px = Decoded();
        m_opaque = px && std::all_of(px->argb.begin(), px->argb.end(),
                                     [](std::uint32_t p) { return (p >> 24) == 0xFF; });
    }
    return *m_opaque;
}

std::shared_ptr<const Pixels> ImageResource::DecodeBytes() const {
    std::int64_t w = 0, h = 0;
    DeclaredSize(w, h);
    RenderBudget* budget = m_cache ? m_cache->Budget() : nullptr;
    // Decoding costs what the header declares, whatever size comes out, and
    // is charged before anything is decoded.
    const std::int64_t left = budget ? budget->ImagePixelsLeft() : kMaxPixels;
    if (budget && w > 0 && h > 0) budget->ChargeImagePixels(w * h);
    std::shared_ptr<const Pixels> px;
    if (m_kind == Kind::Jbig2) {
        // Two bits a pixel the budget still allows (the page and a region as
        // large), at least room for symbol dictionaries, at most the cap.
        const std::size_t cap = static_cast<std::size_t>(std::clamp<std::int64_t>(
            left / 4, 8 << 20, static_cast<std::int64_t>(kJbig2MaxMemory)));
        px = DecodeJbig2(m_bytes, kDecodePixels, m_decodeError, cap);
    } else if (GdkPixbuf* pb = Decode(m_bytes)) {
        px = ToPixels(pb);
        g_object_unref(pb);
    }
    if (budget && px && (w <= 0 || h <= 0))
        budget->ChargeImagePixels(std::int64_t{px->width} * px->height);
    return px;
}

std::string ImageResource::Problem() const {
    if (m_image) return m_image->Problem();
    if (m_tooLarge) return "图片尺寸过大";
    if (m_kind == Kind::Jbig2) return Decoded() ? std::string() : m_decodeError;
    if (m_kind == Kind::Other && !m_bytes.empty() && !LoaderType(m_bytes))
        return "图片格式无法识别";
    return {};
}

std::string ImageResource::Warning() const {
    return m_kind == Kind::Jbig2 && Decoded() ? m_decodeError : std::string();
}

}  // namespace ofd

namespace ofd {

std::unique_ptr<ImageResource> ImageResource::Masked(std::string key, const ImageResource& image,
                                                     const ImageResource& mask, ImageCache* cache) {
    auto out = std::unique_ptr<ImageResource>(new ImageResource);
    out->m_key = std::move(key);
    out->m_cache = cache;
    out->m_image = &image;
    out->m_mask = &mask;
    return out;
}

std::shared_ptr<const Pixels> ImageResource::ApplyMask() const {
    // Held here: making room for one may drop the other from the cache.
    std::shared_ptr<const Pixels> px = m_image->Decoded();
    if (!px) return nullptr;
    std::shared_ptr<const Pixels> mk = m_mask->Decoded();
    if (!mk) return px;  // an unreadable mask hides nothing
    if (RenderBudget* budget = m_cache ? m_cache->Budget() : nullptr)
        budget->ChargeImagePixels(std::int64_t{px->width} * px->height);
    auto pixels = std::make_shared<Pixels>(*px);
    for (int y = 0; y < px->height; ++y) {
        const int my = static_cast<int>(static_cast<std::int64_t>(y) * mk->height / px->height);
        for (int x = 0; x < px->width; ++x) {
            const int mx = static_cast<int>(static_cast<std::int64_t>(x) * mk->width / px->width);
            std::uint32_t m = mk->argb[static_cast<std::size_t>(my) * mk->width + mx];
            // Luminance of the (premultiplied) mask pixel over black.
            unsigned lum =
                (((m >> 16) & 0xFF) * 77 + ((m >> 8) & 0xFF) * 151 + (m & 0xFF) * 28) >> 8;
            std::uint32_t& v = pixels->argb[static_cast<std::size_t>(y) * px->width + x];
            unsigned a = (v >> 24) * lum / 255;
            unsigned r = ((v >> 16) & 0xFF) * lum / 255, g = ((v >> 8) & 0xFF) * lum / 255,
                     b = (v & 0xFF) * lum / 255;
            v = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return pixels;
}

}  // namespace ofd
