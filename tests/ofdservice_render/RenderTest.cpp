/*
 * Tests the OFD renderer end to end: packages, mostly built in memory with MakeOfd and MakeZip or
 * read from sample files, are opened as documents and drawn to SVG and PNG. SVG output is checked
 * by searching for expected markup, and PNG output by decoding it with DecodePng and sampling
 * pixels, often at 25.4 dpi so that one pixel is one millimetre. Further groups cover fonts and
 * glyph maps, seal stamps, hostile or oversized input and the budgets that stop it, documents
 * drawn from several threads, the convert command's exit codes and the formatting of SVG numbers.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "ConvertCommand.h"
#include "Fonts.h"
#include "Images.h"
#include "OfdRender.h"
#include "OfdXml.h"
#include "PageImages.h"
#include "PageRenderer.h"
#include "SvgDevice.h"
#include "TestData.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using ofdtest::MakeOfd;
using ofdtest::MakeZip;
using pagetest::DecodePng;
using pagetest::MakePng;
using pagetest::PngInfo;

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, because the
// iterators over a failed stream meet at once.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Sorted so that samples are checked in a stable order; directory_iterator throws when the test
// data folder does not exist.
std::vector<fs::path> Samples() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(testdata::Path("")))
        if (e.path().extension() == ".ofd") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Counts overlapping occurrences, as each search resumes one character after the last hit: "aaa"
// holds "aa" twice.
std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// The structure every page's SVG must have for the reader.
void ExpectReaderSvg(const std::string& svg, const ofd::Rect& box, const std::string& where) {
    // Every failure below is reported with the page it came from.
    SCOPED_TRACE(where);
    // rfind with position 0 can only match at the start, so this checks that the SVG begins with
    // the root tag and its namespace.
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" ", 0), 0u);
    EXPECT_EQ(Count(svg, "<svg"), 1u) << "the reader rewrites every <svg tag of a page";
    EXPECT_EQ(svg.find("<?xml"), std::string::npos);
    EXPECT_EQ(svg.find("<!DOCTYPE"), std::string::npos);
    std::smatch m;
    // The first width/height/viewBox triple is taken, which is the root tag's because the SVG
    // starts with it.
    ASSERT_TRUE(std::regex_search(
        svg, m, std::regex(R"re(width="([\d.]+)" height="([\d.]+)" viewBox="([-\d. ]+)")re")));
    // The size is given in CSS pixels at 96 per inch: a 100 mm wide page gives 100 / 25.4 * 96 =
    // 377.95.
    EXPECT_NEAR(std::stod(m[1]), box.w / 25.4 * 96, 0.01);
    EXPECT_NEAR(std::stod(m[2]), box.h / 25.4 * 96, 0.01);
    std::istringstream vb(m[3]);
    double x, y, w, h;
    vb >> x >> y >> w >> h;
    // The viewBox is the page box itself, so one user unit inside the SVG is one millimetre.
    EXPECT_DOUBLE_EQ(w, box.w);
    EXPECT_DOUBLE_EQ(h, box.h);
    // Parsed with the package's own XML parser, which rejects anything not well-formed.
    EXPECT_TRUE(ofd::xml::Doc::Parse(svg)) << "not well-formed XML";
}

// Every page of every sample is drawn both ways, so a new sample file in the data folder is
// covered without changing the test.
TEST(Samples, EveryPageConvertsToSvgAndPng) {
    auto samples = Samples();
    ASSERT_FALSE(samples.empty()) << testdata::Path("");
    for (const auto& path : samples) {
        auto doc = ofd::Document::Open(ReadFile(path));
        ASSERT_GT(doc->PageCount(), 0) << path;
        for (int i = 0; i < doc->PageCount(); ++i) {
            std::string where = path.filename().string() + " page " + std::to_string(i + 1);
            ofd::Rect box = doc->PageBox(i);
            ExpectReaderSvg(doc->RenderSvg(i), box, where);
            // At 24 dpi the expected width is round(w * 24 / 25.4): an A4 page of 210 mm gives
            // 198.4, so 198 pixels.
            PngInfo png = DecodePng(doc->RenderPngAtDpi(i, 24));
            EXPECT_EQ(png.width, std::lround(box.w * 24 / 25.4)) << where;
            std::size_t ink = 0;
            // A pixel counts as ink when it is anything but pure white; a page with no ink at all
            // means nothing was drawn.
            for (auto p : png.pixels) ink += (p & 0xFFFFFF) != 0xFFFFFF;
            EXPECT_GT(ink, 0u) << where << " is blank";
        }
    }
}

TEST(Samples, InvoiceTextIsTextWithPerGlyphPositions) {
    auto doc = ofd::Document::Open(testdata::Read("invoice.ofd"));
    std::string svg = doc->RenderSvg(0);
    // DeltaX="g 19 1.5875": 20 digits, 1.5875 mm apart, in one <text>.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        svg, m, std::regex(R"re(<text [^>]*x="([^"]*)"[^>]*>24112000000048542163</text>)re")));
    std::istringstream xs(m[1]);
    std::vector<double> x{std::istream_iterator<double>(xs), std::istream_iterator<double>()};
    ASSERT_EQ(x.size(), 20u);
    // Twenty positions leave nineteen gaps of 1.5875 mm, so the first and last are 30.1625 mm
    // apart.
    EXPECT_NEAR(x[19] - x[0], 19 * 1.5875, 1e-3);
    // A run of CJK characters must also stay a single text element, not one per character.
    EXPECT_NE(svg.find(">海南麒麟云服科技有限公司</text>"), std::string::npos);
    // 宋体 is not embedded: an installed CJK font stands in.
    EXPECT_NE(svg.find("Noto Serif CJK SC"), std::string::npos);
}

TEST(Samples, EmbeddedFontsGoIntoTheSvgAndGlyphIndexTextBecomesOutlines) {
    auto doc = ofd::Document::Open(testdata::Read("fonts-images-3pages.ofd"));
    std::string svg = doc->RenderSvg(0);
    // Text given by glyph index (CGTransform) is drawn from shared outlines...
    EXPECT_NE(svg.find("<use href=\"#"), std::string::npos);
    EXPECT_NE(svg.find("<path id=\""), std::string::npos);
    // ...and stays copyable as invisible text.
    EXPECT_NE(svg.find("fill-opacity=\"0\">可信安全浏览器<"), std::string::npos);
    // Each character where it is placed: no collapsed spaces, ligatures or kerning.
    EXPECT_NE(svg.find("text{white-space:pre;font-variant-ligatures:none;font-kerning:none}"),
              std::string::npos);
}

// Embedded programs taken from a sample, by kind and by how text uses them.
TEST(Svg, EmbeddedFontsByKind) {
    // The package is opened directly to take font programs out of the sample; `*Read` assumes the
    // entries exist, as Read gives an empty handle for a missing one.
    auto sample = ofd::Package::Open(testdata::Read("fonts-images-3pages.ofd"));
    std::string ttf(*sample->Read("Doc_0/Res/font_13132.ttf"));
    std::string cjk(*sample->Read("Doc_0/Res/font_91_91.ttf"));
    // The same program with its character map hidden (table tag renamed).
    std::string nomap = cjk;
    nomap.replace(nomap.find("cmap"), 4, "xmap");
    // Fonts 8 and 7 name files relative to the resource folder; font 9 gives an absolute path,
    // which resolves from the package root to the renamed copy without a character map.
    const std::string fonts =
        R"(<ofd:Fonts><ofd:Font ID="8" FontName="Times New Roman"><ofd:FontFile>t.ttf</ofd:FontFile></ofd:Font>)"
        R"(<ofd:Font ID="7" FontName="宋体"><ofd:FontFile>k.ttf</ofd:FontFile></ofd:Font>)"
        R"(<ofd:Font ID="9" FontName="宋体"><ofd:FontFile>/Doc_0/Res/c.cff</ofd:FontFile></ofd:Font></ofd:Fonts>)";
    // For each case: the font ID used, optional CGTransform markup placed before the TextCode, the
    // text, and substrings that must and must not appear in the SVG.
    struct Case {
        const char* name;
        const char* font;
        const char* cg;
        const char* text;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"TrueType with a Unicode map: @font-face and visible text",
         "8",
         "",
         "Web",
         {"@font-face{font-family:'", "src:url(data:font/ttf;base64,", "-f8','Times New Roman'"},
         {"<use", "fill-opacity=\"0\""}},
        {"glyph indices (CGTransform): outlines plus invisible text",
         "7",
         R"(<ofd:CGTransform CodePosition="0" CodeCount="2" GlyphCount="2"><ofd:Glyphs>2591 1553</ofd:Glyphs></ofd:CGTransform>)",
         "可信",
         {"<use href=\"#", "fill-opacity=\"0\""},
         {"@font-face"}},
        {"a program without a Unicode map: installed stand-in",
         "9",
         "",
         "Web",
         {"font-family=\"'宋体','Noto Serif CJK SC',serif\""},
         {"@font-face", "<use"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One text object per case at Size 10, its characters 10 mm apart, using the case's font
        // and glyph map.
        auto doc = ofd::Document::Open(MakeOfd(
            std::string(R"(<ofd:TextObject ID="3" Boundary="10 10 80 20" Size="10" Font=")") +
                c.font + "\">" + c.cg + R"(<ofd:TextCode X="0" Y="10" DeltaX="10">)" + c.text +
                "</ofd:TextCode></ofd:TextObject>",
            fonts,
            {{"Doc_0/Res/t.ttf", ttf}, {"Doc_0/Res/k.ttf", cjk}, {"Doc_0/Res/c.cff", nomap}}));
        std::string svg = doc->RenderSvg(0);
        for (const char* p : c.present) EXPECT_NE(svg.find(p), std::string::npos) << p;
        for (const char* a : c.absent) EXPECT_EQ(svg.find(a), std::string::npos) << a;
        // Whatever route the glyphs take, the characters themselves stay in a text element.
        EXPECT_NE(svg.find(std::string(">") + c.text + "</text>"), std::string::npos);
        // At 96 dpi the 10 mm glyphs cover far more than 50 pixels, so this fails only when
        // nothing was drawn.
        PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 96));
        std::size_t ink = 0;
        for (auto p : img.pixels) ink += (p & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(ink, 50u) << "glyphs drawn in the PNG";
    }
}

// A font ID defined again (a page's resources reusing an ID of the public
// ones) draws with the new program: nothing cached for the program it
// replaced may stand in for it, even when FreeType hands out the same address.
TEST(Svg, RedefinedFontUsesItsNewProgram) {
    auto sample = ofd::Package::Open(testdata::Read("fonts-images-3pages.ofd"));
    std::string ttf(*sample->Read("Doc_0/Res/font_13132.ttf"));
    std::string cjk(*sample->Read("Doc_0/Res/font_91_91.ttf"));
    const std::uint32_t gid = 2591;  // a glyph of the CJK program
    // A cache holding just the CJK program gives the outline glyph 2591 must have.
    ofd::FontCache fresh("u");
    const ofd::PathData* expected =
        fresh.Outline(fresh.EmbeddedFace(fresh.Add("1", "B", "", false, false, cjk)), gid);
    ASSERT_NE(expected, nullptr);

    // A second cache first loads the TrueType program under ID "1" and outlines the same glyph
    // index, then loads the CJK program under ID "1"; the outline it then returns must have the
    // fresh cache's points, not those kept from the first program.
    ofd::FontCache fonts("t");
    fonts.Outline(fonts.EmbeddedFace(fonts.Add("1", "A", "", false, false, ttf)), gid);
    const ofd::PathData* got =
        fonts.Outline(fonts.EmbeddedFace(fonts.Add("1", "B", "", false, false, cjk)), gid);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->pts, expected->pts);
}

// Glyph maps are looked up per character: a text object with as many maps
// as characters must not cost their product. The map written last wins
// where two cover the same character.
TEST(Svg, ManyGlyphMapsInOneTextObject) {
    auto sample = ofd::Package::Open(testdata::Read("fonts-images-3pages.ofd"));
    std::string cjk(*sample->Read("Doc_0/Res/font_91_91.ttf"));
    // One map for each of the 100,000 characters, each mapping a single character to glyph 1553.
    const int n = 100000;
    std::string maps, text;
    for (int i = 0; i < n; ++i) {
        maps += "<ofd:CGTransform CodePosition=\"" + std::to_string(i) +
                "\" CodeCount=\"1\"><ofd:Glyphs>1553</ofd:Glyphs></ofd:CGTransform>";
        text += "x";
    }
    // Appended after all the others, this map covers characters 0 and 1 with glyph 2591, so it
    // overrides the first two single maps.
    maps +=
        R"(<ofd:CGTransform CodePosition="0" CodeCount="2"><ofd:Glyphs>2591 2591</ofd:Glyphs></ofd:CGTransform>)";
    auto doc = ofd::Document::Open(MakeOfd(
        R"(<ofd:TextObject ID="3" Boundary="10 10 80 20" Size="10" Font="7">)" + maps +
            R"(<ofd:TextCode X="0" Y="10" DeltaX="g 100000 0.001">)" + text +
            "</ofd:TextCode></ofd:TextObject>",
        R"(<ofd:Fonts><ofd:Font ID="7" FontName="宋体"><ofd:FontFile>k.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>)",
        {{"Doc_0/Res/k.ttf", cjk}}));
    std::string svg = doc->RenderSvg(0);
    // Glyph 2591 is met first, then 1553: each is defined once and used by ID.
    std::smatch first, second;
    // The first path defined is the glyph met first, 2591; the second definition after it is 1553.
    ASSERT_TRUE(std::regex_search(svg, first, std::regex(R"re(<path id="([^"]+)")re")));
    const std::string rest = first.suffix();
    ASSERT_TRUE(std::regex_search(rest, second, std::regex(R"re(<path id="([^"]+)")re")));
    EXPECT_EQ(Count(svg, "<path id="), 2u);
    EXPECT_EQ(Count(svg, "href=\"#" + first[1].str() + "\""), 2u)
        << "the last map covers the first two characters";
    // The 100,000 characters minus the two taken by the last map leave 99,998 uses of glyph 1553.
    EXPECT_EQ(Count(svg, "href=\"#" + second[1].str() + "\""), static_cast<std::size_t>(n - 2));
}

// One page-content case: the layer's objects, public resources added to the document, and
// substrings the SVG must contain and must not contain.
struct SvgCase {
    const char* name;
    std::string layer;
    std::string publicRes;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

// Page content semantics, as seen in the SVG.
TEST(Svg, ContentCases) {
    // The length is given because the bytes contain NULs, which would otherwise end the string
    // early.
    const std::string png1x1 = std::string(
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDAT"
        "x\x9c\x63\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae\x42\x60\x82",
        69);
    // A 1x1 24-bit BMP, which browsers would show but we hand over as PNG.
    const std::string bmp1x1 = std::string(
        "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
        "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0",
        58);
    // Little-endian TIFF, one directory: ImageWidth and ImageLength (LONG) 100000.
    const std::string bigTiff = std::string(
        "II*\0\x08\0\0\0\x02\0"
        "\x00\x01\x04\0\x01\0\0\0\xa0\x86\x01\0"
        "\x01\x01\x04\0\x01\0\0\0\xa0\x86\x01\0"
        "\0\0\0\0",
        38);
    // Resource 20 names a.bmp, which the loop adds to every document; the BMP case draws it.
    const std::string media =
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"20\" "
        "Type=\"Image\"><ofd:MediaFile>a.bmp</ofd:MediaFile>"
        "</ofd:MultiMedia></ofd:MultiMedias>";
    // Worked numbers behind the expectations: "g 2 2 5" from X 1 gives steps 2, 2, 5 and so x 1 3
    // 5 10; DeltaY "6 6" from Y 3 gives 3 9 15; a CTM of 2 0 0 2 1 1 inside a Boundary at 10 20
    // becomes a translation of 11 21; object and colour Alpha of 128 each give 128/255 * 128/255 =
    // 0.252; a composite's Alpha 128 alone gives 0.502; the A command's half circle becomes two
    // cubic curves.
    std::
        vector<SvgCase>
            cases =
                {
                    {"g shorthand in DeltaX",
                     R"(<ofd:TextObject ID="3" Boundary="10 10 50 10" Font="9" Size="4"><ofd:TextCode X="1" Y="3" DeltaX="g 2 2 5">abcd</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"x=\"1 3 5 10\" y=\"3\"", ">abcd</text>"},
                     {}},
                    {"DeltaY without DeltaX writes a column",
                     R"(<ofd:TextObject ID="3" Boundary="10 10 5 30" Font="9" Size="4"><ofd:TextCode X="0" Y="3" DeltaY="6 6">购买方</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"x=\"0 0 0\" y=\"3 9 15\""},
                     {}},
                    {"Courier without DeltaX advances by its fixed pitch",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="5" Font="10"><ofd:TextCode X="0" Y="3">abc</ofd:TextCode></ofd:TextObject>)",
                     R"(<ofd:Fonts><ofd:Font ID="10" FontName="Courier New"/></ofd:Fonts>)",
                     {"x=\"0 3 6\""},
                     {}},
                    {"TextCode without X continues after the previous one",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4"><ofd:TextCode X="1" Y="3" DeltaX="2">ab</ofd:TextCode><ofd:TextCode DeltaX="2">cd</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"x=\"1 3\"", "x=\"3 5\""},
                     {}},
                    {"CTM inside the Boundary origin",
                     R"(<ofd:PathObject ID="3" Boundary="10 20 5 5" CTM="2 0 0 2 1 1"><ofd:AbbreviatedData>M 0 0 L 1 1</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {"transform=\"matrix(2 0 0 2 11 21)\"", "d=\"M0 0L1 1\""},
                     {}},
                    {"AbbreviatedData commands",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 50 50"><ofd:AbbreviatedData>S 0 0 L 3 0 Q 6 0 6 3 B 6 4 5 5 4 5 C M 10 10 A 5 5 0 0 1 20 10</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {"d=\"M0 0L3 0C5 0 6 1 6 3C6 4 5 5 4 5ZM10 10C10 7.2386 12.2386 5 15 "
                      "5C17.7614 5 20 7.2386 20 10\""},
                     {}},
                    {"path defaults: stroked black, not filled; Fill without a colour paints "
                     "nothing",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5" Fill="true"><ofd:AbbreviatedData>M 0 0 L 1 1</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {"fill=\"none\" stroke=\"#000000\" stroke-width=\"0.353\""},
                     {"fill=\"#000000\""}},
                    {"line width, cap, join, dash and colour",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5" LineWidth="0.5" Cap="Round" Join="Bevel" DashPattern="1 0.5"><ofd:StrokeColor Value="255 0 0"/><ofd:AbbreviatedData>M 0 0 L 5 0</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {"stroke=\"#ff0000\" stroke-width=\"0.5\" stroke-linecap=\"round\" "
                      "stroke-linejoin=\"bevel\" stroke-dasharray=\"1 0.5\""},
                     {}},
                    {"DrawParam Relative chain fills in what the child leaves out",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5" DrawParam="31" Fill="true"><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 C</ofd:AbbreviatedData></ofd:PathObject>)",
                     R"(<ofd:DrawParams><ofd:DrawParam ID="30" LineWidth="0.7"><ofd:StrokeColor Value="0 0 255"/></ofd:DrawParam><ofd:DrawParam ID="31" Relative="30"><ofd:FillColor Value="0 255 0"/></ofd:DrawParam></ofd:DrawParams>)",
                     {"fill=\"#00ff00\"", "stroke=\"#0000ff\" stroke-width=\"0.7\""},
                     {}},
                    {"Relative chains that loop end",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5" DrawParam="41"><ofd:AbbreviatedData>M 0 0 L 5 0</ofd:AbbreviatedData></ofd:PathObject>)",
                     R"(<ofd:DrawParams><ofd:DrawParam ID="40" Relative="41" LineWidth="0.9"/><ofd:DrawParam ID="41" Relative="40"/></ofd:DrawParams>)",
                     {"stroke-width=\"0.9\""},
                     {}},
                    {"colour spaces: gray, CMYK, palette index, 16 bits",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5"><ofd:StrokeColor Value="128" ColorSpace="50"/><ofd:AbbreviatedData>M 0 0 L 1 0</ofd:AbbreviatedData></ofd:PathObject><ofd:PathObject ID="4" Boundary="0 0 5 5"><ofd:StrokeColor Value="0 255 255 0" ColorSpace="51"/><ofd:AbbreviatedData>M 0 0 L 1 0</ofd:AbbreviatedData></ofd:PathObject><ofd:PathObject ID="5" Boundary="0 0 5 5"><ofd:StrokeColor Index="1" ColorSpace="52"/><ofd:AbbreviatedData>M 0 0 L 1 0</ofd:AbbreviatedData></ofd:PathObject>)",
                     R"(<ofd:ColorSpaces><ofd:ColorSpace ID="50" Type="GRAY"/><ofd:ColorSpace ID="51" Type="CMYK"/><ofd:ColorSpace ID="52" Type="RGB"><ofd:Palette><ofd:CV>1 2 3</ofd:CV><ofd:CV>#FF #80 #00</ofd:CV></ofd:Palette></ofd:ColorSpace></ofd:ColorSpaces>)",
                     {"stroke=\"#808080\"", "stroke=\"#ff0000\"", "stroke=\"#ff8000\""},
                     {}},
                    {"Alpha on the object and on the colour",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4" Alpha="128"><ofd:FillColor Value="0 0 0" Alpha="128"/><ofd:TextCode X="0" Y="3">x</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"fill-opacity=\"0.252\""},
                     {}},
                    {"invisible objects are not drawn",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4" Visible="false"><ofd:TextCode X="0" Y="3">hidden</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {},
                     {"hidden"}},
                    {"PageBlock and CompositeObject",
                     R"(<ofd:PageBlock ID="3"><ofd:CompositeObject ID="4" Boundary="10 10 5 5" ResourceID="60" Alpha="128"/></ofd:PageBlock>)",
                     R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="60" Width="5" Height="5"><ofd:Content><ofd:TextObject ID="61" Boundary="0 0 5 5" Size="2"><ofd:TextCode X="0" Y="2">inner</ofd:TextCode></ofd:TextObject></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)",
                     {"<g opacity=\"0.502\">", ">inner</text>", "matrix(1 0 0 1 10 10)"},
                     {}},
                    {"clips become clipPath groups",
                     R"(<ofd:PathObject ID="3" Boundary="10 10 20 20"><ofd:Clips><ofd:Clip><ofd:Area><ofd:Path Boundary="0 0 5 5"><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 C</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip></ofd:Clips><ofd:AbbreviatedData>M 0 0 L 20 20</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {"<clipPath id=\"", "<g clip-path=\"url(#"},
                     {}},
                    {"BMP pictures are handed over as PNG",
                     R"(<ofd:ImageObject ID="3" Boundary="10 10 20 10" CTM="20 0 0 10 0 0" ResourceID="20"/>)",
                     media,
                     {"href=\"data:image/png;base64,iVBOR", "<use href=\"#",
                      "matrix(20 0 0 10 10 10)"},
                     {}},
                    {"HScale squeezes the glyphs, not their positions",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4" HScale="0.5"><ofd:TextCode X="0" Y="3" DeltaX="2">ab</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"matrix(0.5 0 0 1 0 0)", "x=\"0 4\""},
                     {}},
                    {"Weight and Italic",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4" Weight="700" Italic="true"><ofd:TextCode X="0" Y="3">b</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"font-weight=\"bold\" font-style=\"italic\""},
                     {}},
                    {"CharDirection turns each glyph",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4" CharDirection="90"><ofd:TextCode X="0" Y="3" DeltaY="4">竖排</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"rotate=\"90\""},
                     {}},
                    // Untrusted input: each broken object is left out, the rest drawn.
                    {"pictures in formats OFD does not use (here SVG) are not decoded",
                     R"(<ofd:ImageObject ID="3" Boundary="0 0 5 5" CTM="5 0 0 5 0 0" ResourceID="22"/>)",
                     R"(<ofd:MultiMedias><ofd:MultiMedia ID="22" Type="Image"><ofd:MediaFile>x.svg</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)",
                     {},
                     {"<image"}},
                    {"a TIFF whose header claims 100000 x 100000 pixels",
                     R"(<ofd:ImageObject ID="3" Boundary="0 0 5 5" CTM="5 0 0 5 0 0" ResourceID="23"/>)",
                     R"(<ofd:MultiMedias><ofd:MultiMedia ID="23" Type="Image"><ofd:MediaFile>big.tif</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)",
                     {},
                     {"<image"}},
                    {"unusable CTMs",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5" CTM="0 0 0 0 0 0"><ofd:AbbreviatedData>M 0 0 L 1 1</ofd:AbbreviatedData></ofd:PathObject><ofd:PathObject ID="4" Boundary="0 0 5 5" CTM="1e300 0 0 1e300 0 0"><ofd:AbbreviatedData>M 0 0 L 1 1</ofd:AbbreviatedData></ofd:PathObject><ofd:PathObject ID="5" Boundary="0 0 5 5" CTM="1 0 0"><ofd:AbbreviatedData>M 0 0 L 1 1</ofd:AbbreviatedData></ofd:PathObject><ofd:TextObject ID="6" Boundary="0 0 5 5" Size="3"><ofd:TextCode X="0" Y="3">kept</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {">kept</text>"},
                     {"<path"}},
                    {"missing resources",
                     R"(<ofd:ImageObject ID="3" Boundary="0 0 5 5" CTM="5 0 0 5 0 0" ResourceID="404"/><ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="405"/><ofd:TextObject ID="5" Boundary="0 0 5 5" Font="406" Size="3"><ofd:TextCode X="0" Y="3">kept</ofd:TextCode></ofd:TextObject><ofd:PathObject ID="6" Boundary="0 0 5 5" DrawParam="407"><ofd:AbbreviatedData>M 0 0 L 1 1</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {">kept</text>", "<path"},
                     {"<image", "<use"}},
                    {"a picture path that climbs out of the package",
                     R"(<ofd:ImageObject ID="3" Boundary="0 0 5 5" CTM="5 0 0 5 0 0" ResourceID="21"/>)",
                     R"(<ofd:MultiMedias><ofd:MultiMedia ID="21" Type="Image"><ofd:MediaFile>../../../../../etc/passwd</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)",
                     {},
                     {"<image"}},
                    {"a huge g count is bounded by the characters",
                     R"(<ofd:TextObject ID="3" Boundary="0 0 50 10" Size="4"><ofd:TextCode X="0" Y="3" DeltaX="g 4000000000 1">ab</ofd:TextCode></ofd:TextObject>)",
                     "",
                     {"x=\"0 1\""},
                     {}},
                    {"a self-referencing composite unit ends",
                     R"(<ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="70"/>)",
                     R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="70" Width="5" Height="5"><ofd:Content><ofd:CompositeObject ID="71" Boundary="0.1 0 5 5" ResourceID="70"/><ofd:TextObject ID="72" Boundary="0 0 5 5" Size="2"><ofd:TextCode X="0" Y="2">r</ofd:TextCode></ofd:TextObject></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)",
                     {">r</text>"},
                     {}},
                    {"numbers too large for an integer where one is expected",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5"><ofd:StrokeColor Value="128" ColorSpace="53"/><ofd:AbbreviatedData>M 0 0 L 1 0</ofd:AbbreviatedData></ofd:PathObject><ofd:PathObject ID="4" Boundary="0 0 5 5"><ofd:StrokeColor Index="1e300" ColorSpace="52" Alpha="128"/><ofd:AbbreviatedData>M 0 0 L 1 0</ofd:AbbreviatedData></ofd:PathObject><ofd:TextObject ID="5" Boundary="0 0 50 10" Size="4" CharDirection="1e300"><ofd:TextCode X="0" Y="3">upright</ofd:TextCode></ofd:TextObject>)",
                     R"(<ofd:ColorSpaces><ofd:ColorSpace ID="52" Type="RGB"><ofd:Palette><ofd:CV>1 2 3</ofd:CV></ofd:Palette></ofd:ColorSpace><ofd:ColorSpace ID="53" Type="GRAY" BitsPerComponent="1e300"/></ofd:ColorSpaces>)",
                     {"stroke=\"#808080\"", "stroke=\"#000000\" stroke-opacity=\"0.502\"",
                      ">upright</text>"},
                     {"rotate="}},
                    {"malformed path data keeps what came before",
                     R"(<ofd:PathObject ID="3" Boundary="0 0 5 5"><ofd:AbbreviatedData>M 0 0 L 1 1 L x y B 1</ofd:AbbreviatedData></ofd:PathObject>)",
                     "",
                     {"d=\"M0 0L1 1\""},
                     {}},
                };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same three pictures, whether or not its content refers to them.
        auto doc = ofd::Document::Open(
            MakeOfd(c.layer, c.publicRes,
                    {{"Doc_0/Res/a.bmp", bmp1x1},
                     {"Doc_0/Res/x.svg",
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>"},
                     {"Doc_0/Res/big.tif", bigTiff}}));
        std::string svg = doc->RenderSvg(0);
        // Each case's page is 100 by 50 mm, the size these MakeOfd calls produce, and must keep
        // the reader's SVG structure even when objects are left out.
        ExpectReaderSvg(svg, {0, 0, 100, 50}, c.name);
        // On failure the whole SVG is printed to show what was written instead.
        for (const char* p : c.present)
            EXPECT_NE(svg.find(p), std::string::npos) << p << "\n" << svg;
        for (const char* a : c.absent)
            EXPECT_EQ(svg.find(a), std::string::npos) << a << "\n" << svg;
    }
    (void)png1x1;
}

// A document with a template (background and foreground), annotations and a
// page without its own Area.
std::string TemplatedDocument(const std::string& annotVisible) {
    // TemplatedDocument builds its package by hand, so OFD.xml uses a default namespace and an
    // absolute DocRoot, while the annotation index carries no namespace at all.
    std::string ns = ofdtest::kNs;
    // Each text object carries a distinct word, so the drawing order can be read from where each
    // word lands in the SVG.
    auto text = [](const char* id, const char* s) {
        return std::string("<ofd:TextObject ID=\"") + id +
               "\" Boundary=\"0 0 50 10\" Size=\"3\"><ofd:TextCode X=\"0\" Y=\"3\">" + s +
               "</ofd:TextCode></ofd:TextObject>";
    };
    // Page 7 names template 2 (Foreground) before template 1 (background by default) and has a
    // Foreground layer before its body layer; it has no Area of its own, so it takes the 80 by 40
    // PhysicalBox from the document's PageArea.
    return MakeZip({
        {"OFD.xml",
         "<OFD "
         "xmlns=\"http://www.ofdspec.org/2016\"><DocBody><DocRoot>/Doc_0/Document.xml</DocRoot></"
         "DocBody></OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 80 "
             "40</ofd:PhysicalBox></ofd:PageArea>"
             "<ofd:TemplatePage ID=\"1\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/>"
             "<ofd:TemplatePage ID=\"2\" BaseLoc=\"Tpls/Tpl_1/Content.xml\" "
             "ZOrder=\"Foreground\"/></ofd:CommonData>"
             "<ofd:Pages><ofd:Page ID=\"7\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>"
             "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations></ofd:Document>"},
        {"Doc_0/Tpls/Tpl_0/Content.xml", "<ofd:Page " + ns + "><ofd:Content><ofd:Layer>" +
                                             text("3", "background") +
                                             "</ofd:Layer></ofd:Content></ofd:Page>"},
        {"Doc_0/Tpls/Tpl_1/Content.xml", "<ofd:Page " + ns + "><ofd:Content><ofd:Layer>" +
                                             text("4", "foreground") +
                                             "</ofd:Layer></ofd:Content></ofd:Page>"},
        {"Doc_0/Pages/Page_0/Content.xml",
         "<ofd:Page " + ns +
             "><ofd:Template TemplateID=\"2\"/><ofd:Template TemplateID=\"1\"/><ofd:Content>"
             "<ofd:Layer Type=\"Foreground\">" +
             text("5", "top-layer") +
             "</ofd:Layer>"
             "<ofd:Layer>" +
             text("6", "body") + "</ofd:Layer></ofd:Content></ofd:Page>"},
        {"Doc_0/Annots/Annotations.xml",
         "<Annotations><Page "
         "PageID=\"7\"><FileLoc>Page_0/Annotation.xml</FileLoc></Page></Annotations>"},
        {"Doc_0/Annots/Page_0/Annotation.xml",
         "<ofd:PageAnnot " + ns +
             "><ofd:Annot Type=\"Watermark\" ID=\"8\"><ofd:Appearance Boundary=\"30 20 20 10\">" +
             text("9", "watermark") +
             "</ofd:Appearance></ofd:Annot><ofd:Annot Type=\"Stamp\" ID=\"10\" Visible=\"" +
             annotVisible + "\"><ofd:Appearance Boundary=\"0 0 20 10\">" + text("11", "maybe") +
             "</ofd:Appearance></ofd:Annot></ofd:PageAnnot>"},
    });
}

TEST(Svg, TemplatesLayersAndAnnotationsInDrawingOrder) {
    auto doc = ofd::Document::Open(TemplatedDocument("false"));
    EXPECT_DOUBLE_EQ(doc->PageBox(0).w, 80);
    std::string svg = doc->RenderSvg(0);
    // The expected order is background template, body layer, Foreground layer, Foreground
    // template, then annotations, whatever order the page lists them in.
    std::vector<std::string> order = {">background<", ">body<", ">top-layer<", ">foreground<",
                                      ">watermark<"};
    // Each word must be found after the previous one; starting at 0 is safe because the SVG begins
    // with its root tag.
    std::size_t last = 0;
    for (const auto& s : order) {
        auto p = svg.find(s);
        ASSERT_NE(p, std::string::npos) << s;
        EXPECT_GT(p, last) << s << " out of order";
        last = p;
    }
    // The watermark's Appearance Boundary starts at 30 20, so its content is moved there.
    EXPECT_NE(svg.find("matrix(1 0 0 1 30 20)"), std::string::npos)
        << "annotation at its Appearance";
    EXPECT_EQ(svg.find(">maybe<"), std::string::npos) << "Visible=false annotation drawn";
    // The same document with the stamp annotation's Visible set to "true" does draw it.
    EXPECT_NE(ofd::Document::Open(TemplatedDocument("true"))->RenderSvg(0).find(">maybe<"),
              std::string::npos);
}

TEST(Svg, PageResourcesOfPagesAndTemplates) {
    std::string ns = ofdtest::kNs;
    // Neither resource is public: the template's PageRes is absolute (/Doc_0/tplres.xml) and
    // defines font 91, while the page's PageRes resolves from Pages/P.xml to Doc_0/Pages/res.xml
    // and defines DrawParam 90.
    std::string zip = MakeZip({
        {"OFD.xml", "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>"},
        {"Doc_0/Document.xml",
         "<Document><CommonData><TemplatePage ID=\"1\" BaseLoc=\"T.xml\"/></CommonData>"
         "<Pages><Page ID=\"2\" BaseLoc=\"Pages/P.xml\"/></Pages></Document>"},
        {"Doc_0/T.xml",
         "<Page><PageRes>/Doc_0/tplres.xml</PageRes><Content><Layer><TextObject ID=\"3\" "
         "Boundary=\"0 0 9 9\" Font=\"91\" Size=\"3\"><TextCode X=\"0\" "
         "Y=\"3\">t</TextCode></TextObject></Layer></Content></Page>"},
        {"Doc_0/tplres.xml", "<Res><Fonts><Font ID=\"91\" FontName=\"黑体\"/></Fonts></Res>"},
        {"Doc_0/Pages/P.xml",
         "<ofd:Page " + ns +
             "><ofd:Template "
             "TemplateID=\"1\"/><ofd:PageRes>res.xml</ofd:PageRes><ofd:Content><ofd:Layer>"
             "<ofd:PathObject ID=\"4\" Boundary=\"0 0 9 9\" "
             "DrawParam=\"90\"><ofd:AbbreviatedData>M 0 0 L 1 "
             "1</ofd:AbbreviatedData></ofd:PathObject></ofd:Layer></ofd:Content></ofd:Page>"},
        {"Doc_0/Pages/res.xml",
         "<Res><DrawParams><DrawParam ID=\"90\"><StrokeColor Value=\"255 0 "
         "0\"/></DrawParam></DrawParams></Res>"},
    });
    auto doc = ofd::Document::Open(zip);
    std::string svg = doc->RenderSvg(0);
    // The red stroke can only come from DrawParam 90 in the page's own resources.
    EXPECT_NE(svg.find("stroke=\"#ff0000\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("'黑体','Noto Sans CJK SC',sans-serif"), std::string::npos) << svg;
    // Drawing the page a second time, with its resources looked up again, must give the same SVG.
    EXPECT_EQ(doc->RenderSvg(0), svg) << "a second render differs";
}

TEST(Stamps, PicturesAndEmbeddedDocumentsAreDrawnOnTheirPage) {
    auto doc = ofd::Document::Open(TemplatedDocument("true"));
    std::string png = MakePng(2, 2, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
    });
    std::string inner = MakeOfd(
        R"(<ofd:TextObject ID="3" Boundary="0 0 40 40" Size="8"><ofd:TextCode X="0" Y="8">SEAL</ofd:TextCode></ofd:TextObject>)",
        "", {}, "0 0 40 40");
    // SetSealStamps takes the picture bytes as shared pointers to const strings.
    auto bytes = [](std::string b) { return std::make_shared<const std::string>(std::move(b)); };
    // From the expectations below, the leading fields are the page ID, then x, y, width and height
    // in millimetres, then the format. Page 7 is the ID TemplatedDocument gives its page; the
    // stamp for page 99 matches no page, and "junk" is not a package, so both are left out.
    doc->SetSealStamps({{7, 10, 5, 20, 20, "png", bytes(png), {}},
                        {7, 50, 5, 20, 20, "ofd", bytes(inner), {}},
                        {99, 0, 0, 10, 10, "png", bytes(png), {}},      // another page
                        {7, 0, 0, 10, 10, "ofd", bytes("junk"), {}}});  // not a package: left out
    std::string svg = doc->RenderSvg(0);
    ExpectReaderSvg(svg, {0, 0, 80, 40}, "stamped");
    EXPECT_NE(svg.find("matrix(20 0 0 20 10 5)"), std::string::npos)
        << "picture stamp at its Boundary";
    // Only the one PNG stamp on page 7 reaches the SVG.
    EXPECT_EQ(Count(svg, "data:image/png"), 1u);
    EXPECT_NE(svg.find(">SEAL</text>"), std::string::npos) << "embedded document drawn";
    // The embedded document's 40 mm page is fitted into a 20 mm Boundary, hence a scale of 0.5
    // placed at 50 5.
    EXPECT_NE(svg.find("matrix(0.5 0 0 0.5 50 5)"), std::string::npos)
        << "scaled into the Boundary";

    PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 25.4));  // 1 px per mm
    ASSERT_EQ(img.width, 80);
    // The picture stamp covers 10..30 by 5..25 mm, so pixel (20, 15) lies inside it.
    EXPECT_EQ(img.At(20, 15), 0xFF0000u) << "stamp picture in the PNG";
}

// A 24-bit BMP of `w` x `h` pixels, each from `rgb(x, y)` (top row first).
std::string MakeBmp(int w, int h, const std::function<std::uint32_t(int, int)>& rgb) {
    // BMP rows are padded to a multiple of 4 bytes: 2 pixels of 3 bytes make 6, padded to 8.
    const int row = (w * 3 + 3) / 4 * 4;
    // The pixel data starts after the 14-byte file header and the 40-byte info header, 54 bytes in
    // all.
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
    std::string b(size, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    // The BMP format's file size, pixel data offset, info header size, width and height; a
    // positive height means rows are stored bottom-up.
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, w, 4), put(22, h, 4);
    // One plane, 24 bits per pixel.
    put(26, 1, 2), put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = rgb(x, h - 1 - y);  // rows are stored bottom-up
            // `c` written as three little-endian bytes puts blue, green and red in that order,
            // which is the BMP order for 0xRRGGBB.
            put(54 + static_cast<std::size_t>(y * row + x * 3),
                (c & 0xFF) | (c & 0xFF00) | ((c >> 16) & 0xFF) << 16, 3);
        }
    return b;
}

// A seal picture without transparency (a BMP on white, as banks' stamps come)
// is ink on paper: the date printed in its box stays readable. One with
// transparency is laid over the page as before.
TEST(Stamps, PicturesWithoutTransparencyAreInkOnPaper) {
    // A black bar across the middle; the seal's left half white, right half red.
    const std::string bar =
        R"(<ofd:PathObject ID="3" Boundary="10 10 20 10" Fill="true" Stroke="false"><ofd:FillColor Value="0 0 0"/><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 10 L 0 10 C</ofd:AbbreviatedData></ofd:PathObject>)";
    // A 2 by 1 BMP whose left pixel is white and right pixel red, with no transparency.
    const std::string bmp =
        MakeBmp(2, 1, [](int x, int) { return x == 0 ? 0xFFFFFFu : 0xFF0000u; });
    // A 2 by 1 ARGB32 PNG whose right pixel is red; the left pixel stays transparent because it is
    // never painted.
    const std::string png = MakePng(
        2, 1,
        [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_rectangle(cr, 1, 0, 1, 1);
            cairo_fill(cr);
        },
        true);
    // underWhite and underRed are the colours expected where the bar lies under the seal's left
    // and right halves.
    struct Case {
        const char* name;
        std::string format, picture;
        bool ink;
        std::uint32_t underWhite, underRed;  // where the seal covers the bar
    } cases[] = {
        {"BMP on white", "bmp", bmp, true, 0x000000u, 0x000000u},
        {"PNG with transparency", "png", png, false, 0x000000u, 0xFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ofd::Document::Open(MakeOfd(bar));
        // The seal covers 0..40 mm on page 1, its halves splitting at x = 20 mm, over the bar at
        // 10..30 by 10..20 mm.
        doc->SetSealStamps(
            {{1, 0, 0, 40, 40, c.format, std::make_shared<const std::string>(c.picture), {}}});
        PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 25.4));  // 1 px per mm
        // Pixel (15, 15) is under the seal's left half and on the bar: white multiplied with black
        // stays black, and a transparent pixel shows the bar.
        EXPECT_EQ(img.At(15, 15), c.underWhite);
        // Pixel (25, 15) is under the red half and on the bar: as ink, red multiplied with black
        // is black; laid over the page, red covers the bar.
        EXPECT_EQ(img.At(25, 15), c.underRed);
        EXPECT_EQ(img.At(25, 30), 0xFF0000u) << "the seal's red on the page";
        // The left half away from the bar leaves paper white in both cases, as white ink and
        // transparency both keep the paper.
        EXPECT_EQ(img.At(5, 30), 0xFFFFFFu);
        // The SVG marks ink-on-paper seals with a multiply blend and leaves it out for pictures
        // with transparency.
        EXPECT_EQ(doc->RenderSvg(0).find("mix-blend-mode:multiply") != std::string::npos, c.ink);
    }
}

TEST(Png, FitsTheRequestedBoxKeepingTheAspectRatio) {
    // MakeOfd's page here is 100 by 50 mm, an aspect ratio of 2:1.
    auto doc = ofd::Document::Open(MakeOfd(
        R"(<ofd:PathObject ID="3" Boundary="10 10 20 10" Fill="true" Stroke="false"><ofd:FillColor Value="0 0 255"/><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 10 L 0 10 C</ofd:AbbreviatedData></ofd:PathObject>)"));
    struct Case {
        int maxW, maxH, w, h;
    } cases[] = {{4960, 6968, 4960, 2480}, {200, 200, 200, 100}, {100, 10, 20, 10}};
    for (const auto& c : cases) {
        PngInfo img = DecodePng(doc->RenderPng(0, c.maxW, c.maxH));
        EXPECT_EQ(img.width, c.w) << c.maxW << "x" << c.maxH;
        EXPECT_EQ(img.height, c.h) << c.maxW << "x" << c.maxH;
        // At 200 pixels wide there are 2 pixels per mm: (40, 30) is 20 by 15 mm, inside the
        // rectangle, and (10, 10) is 5 by 5 mm, outside it.
        if (img.width == 200) {
            EXPECT_EQ(img.At(40, 30), 0x0000FFu);  // inside the rectangle (10..30, 10..20 mm)
            EXPECT_EQ(img.At(10, 10), 0xFFFFFFu);
        }
    }
    // A zero size for the box is refused, as are page indexes outside the single page.
    EXPECT_THROW(doc->RenderPng(0, 0, 10), ofd::RenderError);
    EXPECT_THROW(doc->RenderSvg(1), ofd::RenderError);
    EXPECT_THROW(doc->RenderSvg(-1), ofd::RenderError);
    EXPECT_EQ(doc->RenderPdf().rfind("%PDF", 0), 0u);
}

TEST(Png, ImageMaskMakesWhatIsBlackInTheMaskTransparent) {
    std::string red = MakePng(2, 1, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
    });
    // The mask is black, with its left pixel painted white.
    std::string mask = MakePng(2, 1, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, 1, 1);
        cairo_fill(cr);
    });
    auto doc = ofd::Document::Open(MakeOfd(
        R"(<ofd:ImageObject ID="3" Boundary="0 0 20 10" CTM="20 0 0 10 0 0" ResourceID="20" ImageMask="21"/>)",
        R"(<ofd:MultiMedias><ofd:MultiMedia ID="20" Type="Image"><ofd:MediaFile>r.png</ofd:MediaFile></ofd:MultiMedia>)"
        R"(<ofd:MultiMedia ID="21" Type="Image"><ofd:MediaFile>m.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)",
        {{"Doc_0/Res/r.png", red}, {"Doc_0/Res/m.png", mask}}));
    PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 25.4));
    // A 100 mm page at 1 px per mm; the picture covers 0..20 by 0..10 mm, so its left half ends at
    // x = 10.
    ASSERT_EQ(img.width, 100);
    EXPECT_EQ(img.At(5, 5), 0xFF0000u) << "white in the mask: the picture shows";
    EXPECT_EQ(img.At(15, 5), 0xFFFFFFu) << "black in the mask: paper shows";
    std::string svg = doc->RenderSvg(0);
    // Only one picture reaches the SVG, the red one with the mask applied, so the plain red PNG's
    // base64 must not appear.
    EXPECT_EQ(Count(svg, "data:image/png;base64,"), 1u);
    std::string unmasked;
    ofd::AppendBase64(unmasked, red);
    EXPECT_EQ(svg.find(unmasked), std::string::npos) << "the unmasked picture was handed over";
}

TEST(Png, AxialShadingFillsWithAColourRamp) {
    auto doc = ofd::Document::Open(MakeOfd(
        R"(<ofd:PathObject ID="3" Boundary="0 0 100 10" Fill="true" Stroke="false"><ofd:FillColor>)"
        R"(<ofd:AxialShd StartPoint="0 0" EndPoint="100 0" Extend="3"><ofd:Segment Position="0"><ofd:Color Value="255 0 0"/></ofd:Segment>)"
        R"(<ofd:Segment Position="1"><ofd:Color Value="0 0 255"/></ofd:Segment></ofd:AxialShd></ofd:FillColor>)"
        R"(<ofd:AbbreviatedData>M 0 0 L 100 0 L 100 10 L 0 10 C</ofd:AbbreviatedData></ofd:PathObject>)"));
    std::string svg = doc->RenderSvg(0);
    EXPECT_NE(svg.find("<linearGradient"), std::string::npos);
    // The ramp runs along the StartPoint and EndPoint given in the OFD.
    EXPECT_NE(svg.find("x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\""), std::string::npos);
    EXPECT_NE(svg.find("<stop offset=\"1\" stop-color=\"#0000ff\"/>"), std::string::npos);
    PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 25.4));
    // The channels of a 0xRRGGBB value as At returns it.
    auto red = [](std::uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); };
    auto blue = [](std::uint32_t p) { return static_cast<int>(p & 0xFF); };
    EXPECT_GT(red(img.At(2, 5)), 240);
    EXPECT_GT(blue(img.At(97, 5)), 240);
    // Halfway along the 100 mm ramp, red has fallen to about half of 255.
    EXPECT_NEAR(red(img.At(50, 5)), 128, 12);
}

TEST(Robustness, HostilePackages) {
    std::string deep;
    // Forty nested page blocks go deeper than the renderer draws, so "deep" is expected to stay
    // out of the SVG.
    for (int i = 0; i < 40; ++i) deep += "<ofd:PageBlock ID=\"1\">";
    deep +=
        R"(<ofd:TextObject ID="3" Boundary="0 0 5 5" Size="3"><ofd:TextCode X="0" Y="3">deep</ofd:TextCode></ofd:TextObject>)";
    for (int i = 0; i < 40; ++i) deep += "</ofd:PageBlock>";
    std::string deeper;
    // Five thousand unclosed blocks go past the XML parser's depth limit; the page still opens and
    // draws.
    for (int i = 0; i < 5000; ++i) deeper += "<ofd:PageBlock>";
    struct Case {
        const char* name;
        std::string bytes;
        // The expected widths: 100 for MakeOfd's default page, 5000 for the cap, and 210 for the
        // A4 fallback.
        double boxW;  // expected page width in mm
    } cases[] = {
        {"blocks nested beyond the renderer's depth", MakeOfd(deep), 100},
        {"XML nested beyond the parser's depth", MakeOfd(deeper), 100},
        {"huge PhysicalBox is capped", MakeOfd("", "", {}, "0 0 1e12 1e12"), 5000},
        {"broken PhysicalBox falls back to A4", MakeOfd("", "", {}, "0 0 -5 nan"), 210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ofd::Document::Open(c.bytes);
        EXPECT_DOUBLE_EQ(doc->PageBox(0).w, c.boxW);
        std::string svg = doc->RenderSvg(0);
        // Whatever is dropped, the SVG keeps a single root element.
        EXPECT_EQ(Count(svg, "<svg"), 1u);
        EXPECT_EQ(svg.find(">deep<"), std::string::npos);
        PngInfo img = DecodePng(doc->RenderPng(0, 400, 400));
        // A 400 by 400 box bounds the longest side, whatever the page's proportions.
        EXPECT_EQ(std::max(img.width, img.height), 400);
    }
}

TEST(Robustness, RasterSizeIsCapped) {
    struct Case {
        ofd::Rect box;
        double dpi;
        int w, h;  // 0: capped, only the pixel budget is checked
    } cases[] = {
        {{0, 0, 210, 297}, 600, 4961, 7016},
        {{0, 0, 210, 140}, 96, 794, 529},
        {{0, 0, 5000, 5000}, 96, 0, 0},
        {{0, 0, 5000, 0.02}, 2400, 0, 0},
    };
    for (const auto& c : cases) {
        // SizeFor takes pixels per mm and rounds to the nearest pixel: A4 at 600 dpi is 210 / 25.4
        // * 600 = 4960.6, so 4961, and 297 mm gives 7015.7, so 7016.
        auto r = ofd::Document::SizeFor(c.box, c.dpi / 25.4);
        if (c.w) {
            EXPECT_EQ(r.width, c.w);
            EXPECT_EQ(r.height, c.h);
        }
        // For the capped cases, 5000 mm at 96 dpi would be about 18,898 pixels square, and 5000 by
        // 0.02 mm at 2400 dpi about 472,441 by 1.9; both must come within kMaxPixels and keep at
        // least one row.
        EXPECT_LE(static_cast<double>(r.width) * r.height, ofd::Document::kMaxPixels);
        EXPECT_GE(r.height, 1);
    }
}

// Many fonts naming embedded programs: only so many are loaded, the rest
// still draw their text with installed stand-ins.
TEST(Robustness, EmbeddedProgramsPerDocumentAreCapped) {
    auto sample = ofd::Package::Open(testdata::Read("fonts-images-3pages.ofd"));
    std::string arial(*sample->Read("Doc_0/Res/font_13132_2.ttf"));
    std::string fonts = "<ofd:Fonts>", layer;
    // Twenty more fonts than may be loaded, each with its own ID but all naming the same program
    // file.
    const int n = ofd::FontCache::kMaxEmbeddedFaces + 20;
    for (int i = 0; i < n; ++i) {
        std::string id = std::to_string(1000 + i);
        fonts += "<ofd:Font ID=\"" + id +
                 "\" FontName=\"Arial\"><ofd:FontFile>f.ttf</ofd:FontFile></ofd:Font>";
        layer += "<ofd:TextObject ID=\"3\" Boundary=\"0 0 5 5\" Size=\"3\" Font=\"" + id +
                 "\"><ofd:TextCode X=\"0\" Y=\"3\">t" + id + "</ofd:TextCode></ofd:TextObject>";
    }
    fonts += "</ofd:Fonts>";
    auto doc = ofd::Document::Open(MakeOfd(layer, fonts, {{"Doc_0/Res/f.ttf", arial}}));
    std::string svg = doc->RenderSvg(0);
    // Exactly kMaxEmbeddedFaces programs go into the SVG as @font-face rules, yet every one of the
    // n text objects is still written.
    EXPECT_EQ(Count(svg, "@font-face"),
              static_cast<std::size_t>(ofd::FontCache::kMaxEmbeddedFaces));
    EXPECT_EQ(Count(svg, "<text"), static_cast<std::size_t>(n));
}

// Picture sizes are read from headers before any decoder allocates.
TEST(Robustness, PictureHeadersGiveTheirSize) {
    // w and h are the sizes each header should report; a TIFF without size tags reports 2^31 each
    // way so that it counts as too large, and unknown bytes report 0 by 0.
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t w, h;
    } cases[] = {
        {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\x00\x00\0\0\x02\x00", 24), 65536,
         512},
        {"GIF", std::string("GIF89a\x10\x00\x20\x00", 10), 16, 32},
        {"BMP, bottom-up",
         std::string("BM") + std::string(16, '\0') + std::string("\x05\0\0\0\xfd\xff\xff\xff", 8),
         5, 3},
        {"JPEG after an APP0 segment",
         std::string("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x01\x00\x02\x00", 17),
         512, 256},
        {"TIFF, big-endian, SHORT sizes",
         std::string("MM\0*"
                     "\0\0\0\x08\0\x02\x01\x00\0\x03\0\0\0\x01\x00\x07\0\0\x01\x01\0\x03\0\0\0\x01"
                     "\x00\x09\0\0",
                     34),
         7, 9},
        {"TIFF without sizes counts as huge", std::string("II*\0\x08\0\0\0\0\0", 10),
         std::int64_t{1} << 31, std::int64_t{1} << 31},
        {"unknown", "hello world", 0, 0},
    };
    for (const auto& c : cases) {
        std::int64_t w, h;
        // SniffSize fills w and h from the header bytes alone.
        ofd::ImageResource::SniffSize(c.bytes, w, h);
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

// A page of endlessly overlapping fills: painting stops after a fixed amount
// of work, so the last (blue) fill never reaches the image.
TEST(Robustness, PaintingWorkPerPageImageIsCapped) {
    // Each fill covers the whole 100 by 50 mm page, so each is a full page of painting work.
    const std::string fill =
        R"(<ofd:PathObject ID="3" Boundary="0 0 100 50" Fill="true" Stroke="false"><ofd:FillColor Value="255 0 0"/><ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C</ofd:AbbreviatedData></ofd:PathObject>)";
    std::string layer;
    // kPagesOfWork fills plus 50 more exceed the painting budget before the blue fill is reached.
    for (int i = 0; i < ofd::Document::kPagesOfWork + 50; ++i) layer += fill;
    layer +=
        R"(<ofd:PathObject ID="4" Boundary="0 0 100 50" Fill="true" Stroke="false"><ofd:FillColor Value="0 0 255"/><ofd:AbbreviatedData>M 0 0 L 100 0 L 100 50 L 0 50 C</ofd:AbbreviatedData></ofd:PathObject>)";
    auto doc = ofd::Document::Open(MakeOfd(layer));
    PngInfo img = DecodePng(doc->RenderPng(0, 200, 100));
    // The centre pixel is still red, showing that painting stopped before the last fill.
    EXPECT_EQ(img.At(100, 50), 0xFF0000u);
    EXPECT_NE(doc->RenderSvg(0).find("fill=\"#0000ff\""), std::string::npos)
        << "the SVG keeps every object";
}

// A composite unit that uses itself twice and draws a 10 KB path: the object
// budget alone would let about 700,000 copies of the path into the SVG (some
// 7 GB); the drawing work of the copies ends the page with the budget's error.
TEST(Robustness, PathDataRepeatedByCompositeUnitsIsCapped) {
    // About 10,000 characters of path data, added to in steps of " L 1 1".
    std::string data = "M 0 0";
    while (data.size() < 10000) data += " L 1 1";
    // Unit 80 holds two references to itself besides the path, so each level of nesting doubles
    // the copies of the path.
    const std::string unit =
        R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="80" Width="5" Height="5"><ofd:Content><ofd:CompositeObject ID="81" Boundary="0 0 5 5" ResourceID="80"/><ofd:CompositeObject ID="82" Boundary="0 0 5 5" ResourceID="80"/><ofd:PathObject ID="83" Boundary="0 0 5 5"><ofd:AbbreviatedData>)" +
        data +
        R"(</ofd:AbbreviatedData></ofd:PathObject></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)";
    auto doc = ofd::Document::Open(
        MakeOfd(R"(<ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="80"/>)", unit));
    // Rendering must end with BudgetError, whose message names the drawn objects, rather than
    // return an SVG.
    try {
        doc->RenderSvg(0);
        ADD_FAILURE() << "converted";
    } catch (const ofd::BudgetError& e) {
        // The message must name the budget that ran out.
        EXPECT_NE(std::string(e.what()).find("绘制的对象"), std::string::npos) << e.what();
    }
}

// Each broken structure must fail at Open with a PackageError whose message says which part is
// wrong.
TEST(Robustness, DocumentStructureErrorsSayWhatIsWrong) {
    std::string ns = ofdtest::kNs;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"OFD.xml not XML", MakeZip({{"OFD.xml", "<OFD"}}), "OFD.xml不是有效的XML"},
        {"no DocRoot", MakeZip({{"OFD.xml", "<OFD><DocBody/></OFD>"}}), "缺少DocRoot"},
        {"DocRoot names nothing",
         MakeZip(
             {{"OFD.xml", "<OFD><DocBody><DocRoot>Doc_9/Document.xml</DocRoot></DocBody></OFD>"}}),
         "缺少文档"},
        {"no pages",
         MakeZip({{"OFD.xml", "<OFD><DocBody><DocRoot>D.xml</DocRoot></DocBody></OFD>"},
                  {"D.xml", "<Document><Pages/></Document>"}}),
         "没有页面"},
    };
    for (const auto& c : cases) {
        try {
            // Open itself must throw; getting a document counts as a failure.
            ofd::Document::Open(c.bytes);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const ofd::PackageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(Concurrency, DocumentsRenderInParallel) {
    // Each thread reads from the same byte strings, loaded once before the threads start.
    auto bytes = testdata::Read("fonts-images-3pages.ofd");
    auto invoice = testdata::Read("invoice.ofd");
    auto shared = ofd::Document::Open(bytes);
    // The reference SVG for page 2, drawn before any thread runs.
    std::string expected = shared->RenderSvg(1);
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    // Odd threads open their own copy of the document, even ones use the shared one; each draws a
    // PNG of page 1, then the SVG of page 2, then opens and draws the invoice.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Two threads share one document, two open their own.
            std::unique_ptr<ofd::Document> own = t % 2 ? ofd::Document::Open(bytes) : nullptr;
            const ofd::Document& d = own ? *own : *shared;
            d.RenderPngAtDpi(0, 20);
            results[t] = d.RenderSvg(1);
            // Pictures (gdk-pixbuf) and installed fonts in parallel too.
            ofd::Document::Open(invoice)->RenderPngAtDpi(0, 30);
        });
    for (auto& th : threads) th.join();
    // Every thread's page 2 must match the reference, whether its document was shared or its own.
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(Cli, ConvertWritesPagesOrFailsWithAMessage) {
    // The process ID keeps the output folder apart from that of another test run at the same time;
    // it is removed at the end.
    fs::path out = fs::temp_directory_path() / ("ofdconvert-" + std::to_string(::getpid()));
    std::ostringstream so, se;
    // Convert with --png writes an SVG and a PNG for each of the five pages and returns 0.
    EXPECT_EQ(
        ofd::cli::RunConvert(
            {testdata::Path("invoice-5pages-sealed.ofd").string(), out.string(), "--png"}, so, se),
        0)
        << se.str();
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(fs::exists(out / ("page-" + std::to_string(i) + ".svg"))) << i;
        EXPECT_TRUE(fs::exists(out / ("page-" + std::to_string(i) + ".png"))) << i;
    }
    fs::path junk = out / "junk.ofd";
    std::ofstream(junk) << "not a zip";
    std::ostringstream so2, se2;
    // A file that is not a zip fails the conversion with exit code 1 and the message explaining
    // why.
    EXPECT_EQ(ofd::cli::RunConvert({junk.string(), (out / "x").string()}, so2, se2), 1);
    EXPECT_NE(se2.str().find("OFD文件不是有效的压缩包"), std::string::npos) << se2.str();
    std::ostringstream so3, se3;
    // A single argument gives exit code 2.
    EXPECT_EQ(ofd::cli::RunConvert({junk.string()}, so3, se3), 2);
    fs::remove_all(out);
}

// Numbers in SVG: rounded to the decimals asked for, trailing zeros and "-0"
// dropped; the short path for ordinary values writes what to_chars writes,
// and a value too long to write at all is written "0".
TEST(SvgNumbers, RoundedWithoutTrailingZeros) {
    // Each case gives a value, the decimals it is written with, and the exact text expected.
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 4, "0"},
        {-0.0, 4, "0"},
        {-0.00004, 4, "0"},
        {1.5, 4, "1.5"},
        {-1.5, 4, "-1.5"},
        {2.00001, 4, "2"},
        {0.12345, 4, "0.1235"},
        {0.0001, 4, "0.0001"},
        {-0.0499, 1, "0"},
        {-0.05, 1, "-0.1"},
        {9.99996, 4, "10"},
        {123.456, 0, "123"},
        {210.5, 2, "210.5"},
        {1e17, 4, "100000000000000000"},
        {1e300, 4, "0"},
        {NAN, 4, "0"},
        {INFINITY, 2, "0"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        ofd::AppendNumber(out, c.v, c.decimals);
        EXPECT_EQ(out, std::string("x") + c.text) << c.v << " " << c.decimals;
    }
    // Many values against to_chars of the rounded value.
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds use values up to a million, even ones values under ten, so both integer
        // digits and every decimal place get exercised.
        const double v = i % 2 ? spread(random) : spread(random) / 1e5;
        for (int decimals = 0; decimals <= 4; ++decimals) {
            const double scale = std::pow(10, decimals);
            // The expected text comes from rounding to the decimals first and then writing in
            // fixed notation.
            double r = std::round(v * scale) / scale;
            // Assigning 0 turns -0.0 into +0, matching the "-0" that AppendNumber drops.
            if (r == 0) r = 0;
            char buf[64];
            char* end =
                std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, decimals).ptr;
            // Trailing zeros, then a bare point, are stripped as AppendNumber strips them; with 0
            // decimals there is no point, so nothing is stripped.
            if (decimals > 0) {
                while (end[-1] == '0') --end;
                if (end[-1] == '.') --end;
            }
            std::string out;
            ofd::AppendNumber(out, v, decimals);
            // ASSERT stops at the first mismatch instead of reporting up to 100,000 of them.
            ASSERT_EQ(out, std::string(buf, end)) << v << " " << decimals;
        }
    }
}

}  // namespace
