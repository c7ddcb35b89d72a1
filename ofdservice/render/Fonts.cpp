#include "Fonts.h"

#include <fontconfig/fontconfig.h>

#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>

namespace ofd {
namespace {

std::mutex g_fcMutex;

// Returns (file, face index) of the installed font fontconfig picks for
// `family` in a Chinese context. Results are cached for the process.
std::pair<std::string, int> FindInstalledFont(const std::string& family, bool bold) {
    static std::map<std::pair<std::string, bool>, std::pair<std::string, int>> cache;
    std::lock_guard lock(g_fcMutex);
    if (auto it = cache.find({family, bold}); it != cache.end()) return it->second;
    static const bool initialised = FcInit();  // the library's own current configuration
    FcConfig* config = initialised ? FcConfigGetCurrent() : nullptr;
    std::pair<std::string, int> found;
    if (FcPattern* pat = FcPatternCreate()) {
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
        if (bold) FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
        FcConfigSubstitute(config, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        if (FcPattern* match = FcFontMatch(config, pat, &res)) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                found = {reinterpret_cast<const char*>(file), index};
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    cache.emplace(std::make_pair(family, bold), found);
    return found;
}

bool ContainsAny(const std::string& hay, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (hay.find(n) != std::string::npos) return true;
    return false;
}

// Keeps a font name safe inside a quoted CSS string inside XML.
std::string CssSafe(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!std::strchr("'\"<>&\\;{}()\n\r\t", c)) out += c;
    return out;
}

struct DecomposeCtx {
    PathData* path;
    double scale;
    double lastX, lastY;
};

int MoveFn(const FT_Vector* to, void* user) {
    auto* c = static_cast<DecomposeCtx*>(user);
    if (!c->path->Empty()) c->path->ClosePath();
    c->lastX = to->x * c->scale, c->lastY = -to->y * c->scale;
    c->path->MoveTo(c->lastX, c->lastY);
    return 0;
}
int LineFn(const FT_Vector* to, void* user) {
    auto* c = static_cast<DecomposeCtx*>(user);
    c->lastX = to->x * c->scale, c->lastY = -to->y * c->scale;
    c->path->LineTo(c->lastX, c->lastY);
    return 0;
}
int ConicFn(const FT_Vector* ctl, const FT_Vector* to, void* user) {
    auto* c = static_cast<DecomposeCtx*>(user);
    double qx = ctl->x * c->scale, qy = -ctl->y * c->scale;
    double x = to->x * c->scale, y = -to->y * c->scale;
    c->path->CubicTo(c->lastX + 2.0 / 3 * (qx - c->lastX), c->lastY + 2.0 / 3 * (qy - c->lastY),
                     x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), x, y);
    c->lastX = x, c->lastY = y;
    return 0;
}
int CubicFn(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* c = static_cast<DecomposeCtx*>(user);
    c->lastX = to->x * c->scale, c->lastY = -to->y * c->scale;
    c->path->CubicTo(c1->x * c->scale, -c1->y * c->scale, c2->x * c->scale, -c2->y * c->scale,
                     c->lastX, c->lastY);
    return 0;
}

}  // namespace

FontCache::FontCache(std::string cssPrefix) : m_prefix(std::move(cssPrefix)) {
    FT_Init_FreeType(&m_lib);
}

FontCache::~FontCache() {
    for (auto& [id, f] : m_fonts)
        if (f->m_face) FT_Done_Face(f->m_face);
    for (auto& [name, face] : m_systemFaces)
        if (face) FT_Done_Face(face);
    if (m_lib) FT_Done_FreeType(m_lib);
}

std::string FontCache::SystemFamilyFor(std::string_view name, std::string_view family) {
    std::string n(name);
    n += ' ';
    n += family;
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
    if (ContainsAny(n, {"courier", "mono", "consolas", "ocr", "等宽"}))
        return "Noto Sans Mono CJK SC";
    if (ContainsAny(n, {"黑", "hei", "雅黑", "yahei", "等线", "dengxian", "sans", "arial",
                        "helvetica", "calibri", "verdana", "tahoma", "gothic", "幼圆", "youyuan"}))
        return "Noto Sans CJK SC";
    return "Noto Serif CJK SC";  // 宋体, 仿宋, 楷体, Times and anything unknown
}

FontEntry& FontCache::Add(std::string id, std::string name, std::string family, bool bold,
                          bool italic, std::string_view embedded) {
    auto f = std::make_unique<FontEntry>();
    f->id = std::move(id);
    f->name = std::move(name);
    f->family = std::move(family);
    f->bold = bold;
    f->italic = italic;
    f->embedded = embedded;
    f->owner = this;
    f->key = m_prefix + "-f" + CssSafe(f->id);
    f->systemFamily = SystemFamilyFor(f->name, f->family);
    for (const std::string* n : {&f->name, &f->family}) {
        std::string lower = *n;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.find("courier") != std::string::npos) f->courier = true;
        if (ContainsAny(lower,
                        {"宋体", "黑体", "楷体", "仿宋", "simsun", "simhei", "kaiti", "fangsong"}))
            f->halfWidth = true;
    }
    auto& slot = m_fonts[f->id];
    if (slot && slot->m_face) {
        // Outlines are cached by face address, which FreeType may hand out again.
        std::erase_if(m_outlines, [&](const auto& o) { return o.first.first == slot->m_face; });
        FT_Done_Face(slot->m_face);
    }
    slot = std::move(f);
    return *slot;
}

void FontCache::Prepare(const FontEntry& cf) {
    if (cf.m_prepared) return;
    auto* f = const_cast<FontEntry*>(&cf);
    f->m_prepared = true;
    std::string_view embedded = f->embedded;
    std::string css;
    if (FT_Face face = EmbeddedFace(*f)) {
        bool sfnt = FT_IS_SFNT(face);
        bool unicode = false;
        for (int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->encoding == FT_ENCODING_UNICODE) unicode = true;
        if (sfnt && unicode) {
            f->webFamily = f->key;
            f->webMime =
                embedded.size() >= 4 && embedded.substr(0, 4) == "OTTO" ? "font/otf" : "font/ttf";
        }
    }
    for (const std::string* n : {&f->name, &f->family}) {
        std::string safe = CssSafe(*n);
        if (!safe.empty() && css.find("'" + safe + "'") == std::string::npos)
            css += "'" + safe + "',";
    }
    css += "'" + f->systemFamily + "',";
    css += f->systemFamily.find("Mono") != std::string::npos   ? "monospace"
           : f->systemFamily.find("Sans") != std::string::npos ? "sans-serif"
                                                               : "serif";
    f->cssFallback = css;
    f->cssFamily = f->webFamily.empty() ? css : "'" + f->webFamily + "'," + css;
}

const FontEntry* FontCache::Find(std::string_view id) const {
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? nullptr : it->second.get();
}

const FontEntry& FontCache::Default() {
    if (!m_default) {
        m_default = std::make_unique<FontEntry>();
        m_default->name = "宋体";
        m_default->owner = this;
        m_default->key = m_prefix + "-fdefault";
        m_default->systemFamily = SystemFamilyFor(m_default->name, "");
        m_default->halfWidth = true;
        m_default->cssFamily = "'宋体','" + m_default->systemFamily + "',serif";
        m_default->cssFallback = m_default->cssFamily;
        m_default->m_prepared = true;
    }
    return *m_default;
}

FT_Face FontCache::EmbeddedFace(const FontEntry& cf) {
    auto& f = const_cast<FontEntry&>(cf);
    if (f.m_faceTried || f.embedded.empty() || !m_lib) return f.m_face;
    f.m_faceTried = true;
    if (m_loadedFaces >= kMaxEmbeddedFaces) return nullptr;
    ++m_loadedFaces;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(m_lib, reinterpret_cast<const FT_Byte*>(f.embedded.data()),
                           static_cast<FT_Long>(f.embedded.size()), 0, &face) == 0) {
        if (face->units_per_EM == 0 && !FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            face = nullptr;
        }
        f.m_face = face;
    }
    return f.m_face;
}

std::uint32_t FontCache::EmbeddedGlyph(const FontEntry& f, char32_t cp) {
    FT_Face face = EmbeddedFace(f);
    if (!face) return 0;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
        if (FT_UInt g = FT_Get_Char_Index(face, cp)) return g;
    if (FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0) {
        if (FT_UInt g = FT_Get_Char_Index(face, cp)) return g;
        if (cp < 0x100)
            if (FT_UInt g = FT_Get_Char_Index(face, 0xF000 + cp)) return g;
    }
    // Programs with only a byte encoding (Adobe standard/custom, Mac Roman):
    // producers that subset them usually keep ASCII codes.
    if (cp < 0x100) {
        for (int i = 0; i < face->num_charmaps; ++i) {
            FT_Encoding enc = face->charmaps[i]->encoding;
            if (enc == FT_ENCODING_UNICODE || enc == FT_ENCODING_MS_SYMBOL) continue;
            if (FT_Set_Charmap(face, face->charmaps[i]) == 0)
                if (FT_UInt g = FT_Get_Char_Index(face, cp)) return g;
        }
    }
    return 0;
}

double FontCache::GlyphAdvance(const FontEntry& f, std::uint32_t gid) {
    FT_Face face = EmbeddedFace(f);
    FT_Fixed adv = 0;
    if (face && face->units_per_EM &&
        FT_Get_Advance(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) == 0)
        return static_cast<double>(adv) / face->units_per_EM;
    return 1.0;
}

double FontCache::Advance(const FontEntry& f, char32_t cp) {
    if (std::uint32_t gid = EmbeddedGlyph(f, cp)) return GlyphAdvance(f, gid);
    // Fixed pitches hold whatever stands in for the font.
    const bool narrow = cp < 0x2E80 || (cp >= 0xFF61 && cp <= 0xFFDC);
    if (narrow && (f.courier || f.halfWidth)) return f.courier ? 0.6 : 0.5;
    // The width of the glyph that draws the character. The installed faces
    // are the same for every document, so their widths are kept for the
    // process and a document that only needs widths loads no face.
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, char32_t>, double> widths;
    const auto key = std::make_tuple(f.systemFamily, f.bold, cp);
    {
        std::lock_guard lock(mutex);
        if (auto it = widths.find(key); it != widths.end()) return it->second;
    }
    double width = narrow ? 0.5 : 1.0;  // when no installed font has the character
    Glyph g = Resolve(f, cp, f.bold);
    FT_Fixed adv = 0;
    if (g.face && g.gid && g.face->units_per_EM &&
        FT_Get_Advance(g.face, g.gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &adv) == 0)
        width = static_cast<double>(adv) / g.face->units_per_EM;
    std::lock_guard lock(mutex);
    widths.emplace(key, width);
    return width;
}

FT_Face FontCache::SystemFace(const std::string& family, bool bold) {
    std::string key = bold ? family + ":bold" : family;
    if (auto it = m_systemFaces.find(key); it != m_systemFaces.end()) return it->second;
    FT_Face face = nullptr;
    auto [file, index] = FindInstalledFont(family, bold);
    if (!file.empty() && m_lib && FT_New_Face(m_lib, file.c_str(), index, &face) != 0)
        face = nullptr;
    if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    m_systemFaces[key] = face;
    return face;
}

FontCache::Glyph FontCache::Resolve(const FontEntry& f, char32_t cp, bool bold) {
    if (std::uint32_t g = EmbeddedGlyph(f, cp)) return {EmbeddedFace(f), g};
    FT_Face face = SystemFace(f.systemFamily, bold);
    if (face)
        if (FT_UInt g = FT_Get_Char_Index(face, cp)) return {face, g};
    for (const char* fallback : {"Noto Sans CJK SC", "DejaVu Sans"}) {
        if (FT_Face fb = SystemFace(fallback))
            if (FT_UInt g = FT_Get_Char_Index(fb, cp)) return {fb, g};
    }
    return {face, 0};
}

const PathData* FontCache::Outline(FT_Face face, std::uint32_t gid) {
    if (!face) return nullptr;
    auto key = std::make_pair(face, gid);
    if (auto it = m_outlines.find(key); it != m_outlines.end()) return it->second.get();
    std::unique_ptr<PathData> path;
    if (face->units_per_EM &&
        FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        path = std::make_unique<PathData>();
        DecomposeCtx ctx{path.get(), 1.0 / face->units_per_EM, 0, 0};
        FT_Outline_Funcs funcs{MoveFn, LineFn, ConicFn, CubicFn, 0, 0};
        if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &ctx) != 0) path->ops.clear();
        if (!path->Empty()) path->ClosePath();
        if (path->Empty()) path.reset();
    }
    return (m_outlines[key] = std::move(path)).get();
}

}  // namespace ofd
