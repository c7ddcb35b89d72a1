// Fonts of one OFD document: the embedded font programs, the installed fonts
// that stand in for fonts named but not embedded, and glyph outlines.
//
// A FontCache belongs to one document and is used by one thread at a time
// (its FreeType library handle and faces are not shared); the fontconfig
// lookups it makes go through a process-wide lock.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Geometry.h"

namespace ofd {

class FontCache;

class FontEntry {
  public:
    std::string id;
    std::string name;    // FontName
    std::string family;  // FamilyName, may be empty
    bool bold = false;
    bool italic = false;
    bool courier = false;  // fixed pitch of 0.6 em when not embedded
    // One of the classic Chinese fonts (宋体, 黑体, 楷体, 仿宋), whose Latin
    // characters are all half an em wide, unlike their installed stand-ins'.
    bool halfWidth = false;
    std::string_view embedded;  // font program bytes (kept by the DocModel), empty if none
    FontCache* owner = nullptr;
    // Unique among all documents drawn into one output (prefix + ID): names
    // this font's definitions in an SVG.
    std::string key;

    // The installed family that draws this font's characters when it is not
    // embedded (or the embedded program lacks a character).
    std::string systemFamily;
    // CSS font-family list for SVG text: the embedded web font (if any), the
    // font's own name, the installed stand-in and a generic family. Safe to
    // write inside an attribute or a <style> element.
    std::string cssFamily;
    // The same list without the embedded web font.
    std::string cssFallback;
    // Name of the @font-face rule carrying `embedded`, or empty when the
    // embedded program cannot be used by a browser as is (no Unicode map,
    // bare CFF, damaged): such text is drawn as glyph outlines.
    std::string webFamily;
    std::string_view webMime;

  private:
    friend class FontCache;
    FT_Face m_face = nullptr;
    bool m_faceTried = false;
    bool m_prepared = false;
};

class FontCache {
  public:
    // `cssPrefix` makes the @font-face names of this document unique among
    // the pages a reader shows side by side.
    explicit FontCache(std::string cssPrefix);
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // Records a font; nothing is loaded until Prepare.
    FontEntry& Add(std::string id, std::string name, std::string family, bool bold, bool italic,
                   std::string_view embedded);
    // Loads the embedded program (if any) and fills in the CSS names. Must be
    // called before a font's entry is handed to a device; cheap when repeated.
    void Prepare(const FontEntry& f);
    // Embedded programs loaded per document at most; fonts beyond are drawn
    // with their installed stand-ins, so a hostile resource list cannot make
    // FreeType parse thousands of programs.
    static constexpr int kMaxEmbeddedFaces = 256;
    const FontEntry* Find(std::string_view id) const;
    // The font for text objects naming no (or an unknown) font.
    const FontEntry& Default();

    // The embedded program's face, or nullptr when there is none or it is unreadable.
    FT_Face EmbeddedFace(const FontEntry& f);
    // Glyph index of `cp` in the embedded program (Unicode map, else a
    // symbol map), 0 when it has none.
    std::uint32_t EmbeddedGlyph(const FontEntry& f, char32_t cp);
    // Horizontal advance of `cp` in ems, used where the document gives no
    // DeltaX: the embedded program's width, else the width of the installed
    // stand-in that draws it (remembered for the process), else half or full
    // width. Courier and the classic Chinese fonts keep their fixed pitch.
    double Advance(const FontEntry& f, char32_t cp);
    double GlyphAdvance(const FontEntry& f, std::uint32_t gid);

    struct Glyph {
        FT_Face face = nullptr;
        std::uint32_t gid = 0;
    };
    // The face and glyph that draw character `cp` of font `f`: the embedded
    // program, else the installed stand-in, else a CJK fallback.
    Glyph Resolve(const FontEntry& f, char32_t cp, bool bold = false);
    // Outline of a glyph in ems, y pointing down, origin on the baseline.
    // Returns nullptr for an empty or unloadable glyph. Cached.
    const PathData* Outline(FT_Face face, std::uint32_t gid);

    // Maps a font name to the installed family standing in for it.
    static std::string SystemFamilyFor(std::string_view name, std::string_view family);

  private:
    FT_Face SystemFace(const std::string& family, bool bold = false);

    std::string m_prefix;
    FT_Library m_lib = nullptr;
    int m_loadedFaces = 0;
    std::map<std::string, std::unique_ptr<FontEntry>, std::less<>> m_fonts;
    std::unique_ptr<FontEntry> m_default;
    std::map<std::string, FT_Face> m_systemFaces;
    struct KeyHash {
        std::size_t operator()(const std::pair<FT_Face, std::uint32_t>& k) const {
            return std::hash<const void*>()(k.first) * 31 + k.second;
        }
    };
    std::unordered_map<std::pair<FT_Face, std::uint32_t>, std::unique_ptr<PathData>, KeyHash>
        m_outlines;
};

}  // namespace ofd
