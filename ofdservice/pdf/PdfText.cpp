#include "PdfText.h"

#include <algorithm>
#include <cmath>

#include "PopplerPtr.h"
#include "support/Codepage.h"

namespace ofd::pdf {
namespace {

// Windows-1252's characters in 0x80..0x9F, by byte; 0 where it has none.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte a single-byte font's code came from, when `c` is what Latin-1 or
// Windows-1252 makes of one; -1 otherwise.
int ByteOf(char32_t c) {
    if (c < 0x100) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

bool IsChinese(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

std::u32string Decode(const std::string& utf8) {
    std::u32string out;
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end) {
        out += static_cast<char32_t>(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
    }
    return out;
}

// Words break at white space, at a change of line and at a gap wider than
// half a character.
bool StartsNewWord(const PopplerRectangle& prev, const PopplerRectangle& r) {
    const double h = std::max(prev.y2 - prev.y1, 1.0);
    const double prevMid = (prev.y1 + prev.y2) / 2, mid = (r.y1 + r.y2) / 2;
    return std::fabs(mid - prevMid) > h / 2 || r.x1 - prev.x2 > h / 2 || r.x2 < prev.x1;
}

PageText ReadPage(PopplerPage* page) {
    PageText out;
    poppler_page_get_size(page, &out.width, &out.height);
    GCharPtr text(poppler_page_get_text(page));
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    if (!text || !poppler_page_get_text_layout(page, &boxes, &count)) return out;
    RectanglesPtr owned(boxes);
    TextWord word;
    PopplerRectangle last{};
    auto flush = [&] {
        if (!word.text.empty()) out.words.push_back(std::move(word));
        word = {};
    };
    const char* p = text.get();
    for (guint i = 0; i < count && *p && i < kMaxTextChars; ++i) {
        const char* next = g_utf8_next_char(p);
        const gunichar c = g_utf8_get_char(p);
        PopplerRectangle r = boxes[i];
        if (r.x1 > r.x2) std::swap(r.x1, r.x2);
        if (r.y1 > r.y2) std::swap(r.y1, r.y2);
        if (g_unichar_isspace(c) || c == 0x3000) {
            flush();
        } else {
            if (!word.text.empty() && StartsNewWord(last, r)) flush();
            if (word.text.empty()) word.x0 = r.x1, word.y0 = r.y1, word.x1 = r.x2, word.y1 = r.y2;
            word.text.append(p, static_cast<std::size_t>(next - p));
            word.x0 = std::min(word.x0, r.x1), word.y0 = std::min(word.y0, r.y1);
            word.x1 = std::max(word.x1, r.x2), word.y1 = std::max(word.y1, r.y2);
            last = r;
        }
        p = next;
    }
    flush();
    for (TextWord& w : out.words) w.text = RecoverGbk(w.text);
    return out;
}

}  // namespace

std::string RecoverGbk(const std::string& word) {
    std::string bytes;
    bool high = false;
    for (char32_t c : Decode(word)) {
        const int b = ByteOf(c);
        if (b < 0) return word;  // a character no single byte makes: real text
        high = high || b >= 0x80;
        bytes += static_cast<char>(b);
    }
    if (!high) return word;
    const std::string decoded = GbkToUtf8(bytes);
    for (char32_t c : Decode(decoded))
        if (IsChinese(c)) return decoded;
    return word;
}

std::vector<PageText> ReadPageTexts(std::string_view bytes, int maxPages) {
    if (!IsPdf(bytes)) throw PdfError("不是PDF文件");
    // Declared first, so the document and its pages are freed under it too.
    const auto lock = PopplerLock();
    BytesPtr data(g_bytes_new(bytes.data(), bytes.size()));
    GError* error = nullptr;
    DocumentPtr doc(poppler_document_new_from_bytes(data.get(), nullptr, &error));
    ErrorPtr owned(error);
    if (!doc) {
        if (owned && owned->domain == POPPLER_ERROR && owned->code == POPPLER_ERROR_ENCRYPTED)
            throw PdfError("文件已加密，需要密码才能打开");
        throw PdfError("文件已损坏，无法读取");
    }
    std::vector<PageText> pages;
    const int count = std::min(poppler_document_get_n_pages(doc.get()), maxPages);
    for (int i = 0; i < count; ++i) {
        PagePtr page(poppler_document_get_page(doc.get(), i));
        pages.push_back(page ? ReadPage(page.get()) : PageText{});
    }
    return pages;
}

}  // namespace ofd::pdf
