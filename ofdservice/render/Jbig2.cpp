#include "Jbig2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Images.h"

// jbig2.h defines `inline` away for old C compilers: it comes last and the
// keyword is restored.
#include <jbig2.h>
#undef inline

namespace ofd {
namespace {

constexpr std::string_view kFileId("\x97JB2\r\n\x1a\n", 8);

// Every allocation carries its size in front, so that the budget can be
// given back on free and realloc.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// A jbig2dec allocator that refuses to hand out more than `left` bytes in
// all. The Jbig2Allocator must come first: jbig2dec passes its address back.
struct BudgetAllocator {
    Jbig2Allocator base;
    std::size_t left;

    static BudgetAllocator* Self(Jbig2Allocator* a) {
        return reinterpret_cast<BudgetAllocator*>(a);
    }
    static std::size_t& SizeOf(void* block) { return *static_cast<std::size_t*>(block); }

    static void* Alloc(Jbig2Allocator* a, std::size_t size) {
        BudgetAllocator* self = Self(a);
        if (size > self->left) return nullptr;
        void* block = std::malloc(kHeader + size);
        if (!block) return nullptr;
        self->left -= size;
        SizeOf(block) = size;
        return static_cast<char*>(block) + kHeader;
    }
    static void Free(Jbig2Allocator* a, void* p) {
        if (!p) return;
        void* block = static_cast<char*>(p) - kHeader;
        Self(a)->left += SizeOf(block);
        std::free(block);
    }
    static void* Realloc(Jbig2Allocator* a, void* p, std::size_t size) {
        if (!p) return Alloc(a, size);
        BudgetAllocator* self = Self(a);
        void* block = static_cast<char*>(p) - kHeader;
        const std::size_t old = SizeOf(block);
        if (size > old && size - old > self->left) return nullptr;
        void* grown = std::realloc(block, kHeader + size);
        if (!grown) return nullptr;
        self->left = self->left + old - size;
        SizeOf(grown) = size;
        return static_cast<char*>(grown) + kHeader;
    }
};

// The first fatal error (else the first warning) jbig2dec reports.
struct ErrorLog {
    std::string fatal, warning;
};

void OnJbig2Error(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
    auto* log = static_cast<ErrorLog*>(data);
    if (!msg) return;
    if (severity == JBIG2_SEVERITY_FATAL && log->fatal.empty()) log->fatal = msg;
    if (severity == JBIG2_SEVERITY_WARNING && log->warning.empty()) log->warning = msg;
}

// Owns a decoding context and the page it hands out.
class Decoder {
  public:
    Decoder(Jbig2Allocator* allocator, Jbig2Options options, ErrorLog& log)
        : m_ctx(jbig2_ctx_new(allocator, options, nullptr, OnJbig2Error, &log)) {}
    ~Decoder() {
        if (m_page) jbig2_release_page(m_ctx, m_page);
        if (m_ctx) jbig2_ctx_free(m_ctx);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The first page, or nullptr. An embedded stream has no end-of-page
    // segment: its page is completed by hand.
    const Jbig2Image* Decode(std::string_view bytes) {
        if (!m_ctx) return nullptr;
        if (jbig2_data_in(m_ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size()) < 0)
            return nullptr;
        m_page = jbig2_page_out(m_ctx);
        if (!m_page && jbig2_complete_page(m_ctx) == 0) m_page = jbig2_page_out(m_ctx);
        return m_page;
    }

  private:
    Jbig2Ctx* m_ctx;
    Jbig2Image* m_page = nullptr;
};

std::unique_ptr<Pixels> ToPixels(const Jbig2Image& page, std::int64_t maxPixels) {
    const double area = static_cast<double>(page.width) * page.height;
    const std::uint32_t step = area > static_cast<double>(maxPixels)
                                   ? static_cast<std::uint32_t>(std::ceil(
                                         std::sqrt(area / static_cast<double>(maxPixels))))
                                   : 1;
    auto px = std::make_unique<Pixels>();
    px->width = static_cast<int>((page.width + step - 1) / step);
    px->height = static_cast<int>((page.height + step - 1) / step);
    px->argb.resize(static_cast<std::size_t>(px->width) * px->height);
    std::uint32_t* out = px->argb.data();
    for (std::uint32_t y = 0; y < page.height; y += step) {
        const std::uint8_t* row = page.data + static_cast<std::size_t>(y) * page.stride;
        for (std::uint32_t x = 0; x < page.width; x += step) {
            const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
            *out++ = black ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    return px;
}

}  // namespace

bool IsJbig2File(std::string_view bytes) {
    return bytes.substr(0, kFileId.size()) == kFileId;
}

bool Jbig2PageSize(std::string_view bytes, std::int64_t& w, std::int64_t& h) {
    w = h = 0;
    std::size_t at = 0;
    bool sequential = true;  // embedded segments are read as a sequential file
    if (IsJbig2File(bytes)) {
        if (bytes.size() < 9) return false;
        const auto flags = static_cast<std::uint8_t>(bytes[8]);
        sequential = flags & 1;
        at = 9 + ((flags & 2) ? 0 : 4);  // the page count, when known
    }
    auto be32 = [&](std::size_t p) -> std::uint32_t {
        if (p + 4 > bytes.size()) return 0;
        return std::uint32_t(std::uint8_t(bytes[p])) << 24 |
               std::uint32_t(std::uint8_t(bytes[p + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[p + 2])) << 8 | std::uint8_t(bytes[p + 3]);
    };
    // Segment headers (T.88 7.2); in a random-access file all of them come
    // first (up to the end-of-file segment) and the data after, in order.
    struct Header {
        int type;
        std::uint32_t length;
        std::size_t end;
    };
    std::vector<Header> headers;
    while (headers.size() < 256 && at + 11 <= bytes.size()) {
        const std::uint32_t number = be32(at);
        const auto flags = static_cast<std::uint8_t>(bytes[at + 4]);
        std::size_t p = at + 5;
        std::uint32_t refs = static_cast<std::uint8_t>(bytes[p]) >> 5;
        if (refs == 7) {
            refs = be32(p) & 0x1FFFFFFF;
            if (refs > 1024) return false;
            p += 4 + (refs + 8) / 8;
        } else {
            p += 1;
        }
        p += refs * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
        p += (flags & 0x40) ? 4 : 1;
        const std::uint32_t length = be32(p);
        p += 4;
        if (p > bytes.size()) return false;
        headers.push_back({flags & 0x3F, length, p});
        const bool pageInfo = headers.back().type == 48;
        if (sequential && pageInfo) break;
        if (!sequential && headers.back().type == 51) break;  // end of file: data follows
        if (length == 0xFFFFFFFFu) return false;              // only decoding finds the end
        at = sequential ? p + length : p;
    }
    std::size_t data = headers.empty() ? 0 : headers.back().end;
    for (const Header& header : headers) {
        if (sequential) data = header.end;
        if (header.type == 48) {  // page information: width, then height
            if (data + 8 > bytes.size()) return false;
            w = be32(data), h = be32(data + 4);
            if (h == 0xFFFFFFFFu || w == 0 || h == 0) w = h = 0;
            return w > 0;
        }
        if (!sequential) {
            if (header.length == 0xFFFFFFFFu) return false;
            data += header.length;
        }
    }
    return false;
}

std::unique_ptr<Pixels> DecodeJbig2(std::string_view bytes, std::int64_t maxPixels,
                                    std::string& why, std::size_t memoryCap) {
    BudgetAllocator allocator{
        {BudgetAllocator::Alloc, BudgetAllocator::Free, BudgetAllocator::Realloc}, memoryCap};
    ErrorLog log;
    const Jbig2Options options = IsJbig2File(bytes) ? Jbig2Options{} : JBIG2_OPTIONS_EMBEDDED;
    std::unique_ptr<Pixels> pixels;
    {
        Decoder decoder(&allocator.base, options, log);
        const Jbig2Image* page = decoder.Decode(bytes);
        // jbig2dec hands out the page even when a region of it failed
        // outright: a code with holes is no code.
        if (page && page->width > 0 && page->height > 0 && page->data && log.fatal.empty())
            pixels = ToPixels(*page, maxPixels);
    }
    if (pixels) {
        if (!log.warning.empty()) why = "JBIG2图片解码时出现问题：" + log.warning;
        return pixels;
    }
    const std::string& detail = !log.fatal.empty() ? log.fatal : log.warning;
    why = "JBIG2图片无法解码" + (detail.empty() ? std::string("：没有页面") : "：" + detail);
    return nullptr;
}

}  // namespace ofd
