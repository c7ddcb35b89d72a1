// Text in the SVG pages: glyph outlines drawn where the page image draws
// them, and selectable text in reading order without changing the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "OfdRender.h"
#include "PageImages.h"
#include "TestData.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// Dark pixels of a page image.
std::vector<bool> Ink(const pagetest::PngInfo& png) {
    std::vector<bool> ink(png.pixels.size());
    for (std::size_t i = 0; i < ink.size(); ++i) {
        const std::uint32_t p = png.pixels[i];
        ink[i] = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 160;
    }
    return ink;
}

// The share of `a`'s ink that has ink of `b` within two pixels.
double Covered(const std::vector<bool>& a, const std::vector<bool>& b, int w, int h) {
    std::size_t total = 0, near = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a[y * w + x]) continue;
            ++total;
            bool found = false;
            for (int dy = -2; dy <= 2 && !found; ++dy)
                for (int dx = -2; dx <= 2 && !found; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    found = nx >= 0 && ny >= 0 && nx < w && ny < h && b[ny * w + nx];
                }
            near += found;
        }
    return total ? static_cast<double>(near) / total : 1;
}

// A text-heavy page whose glyphs are all outlines: the SVG, drawn by librsvg,
// has its ink where cairo's page image has it, within a pixel or two at 300
// dpi (a glyph scale off by a part in a hundred shows).
TEST(SvgText, GlyphOutlinesDrawWhereThePageImageDrawsThem) {
    auto doc = ofd::Document::Open(testdata::Read("fonts-images-3pages.ofd"));
    coretest::TempFolder temp;
    const fs::path svg = temp.Path() / "page.svg", png = temp.Path() / "page.png";
    coretest::WriteFile(svg, doc->RenderSvg(1));
    const pagetest::PngInfo cairo = pagetest::DecodePng(doc->RenderPngAtDpi(1, 300));
    const std::string command = "rsvg-convert -b white -w " + std::to_string(cairo.width) + " -h " +
                                std::to_string(cairo.height) + " '" + svg.string() + "' -o '" +
                                png.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const pagetest::PngInfo rsvg = pagetest::DecodePng(coretest::ReadFile(png));
    ASSERT_EQ(rsvg.width, cairo.width);
    ASSERT_EQ(rsvg.height, cairo.height);
    const auto a = Ink(cairo), b = Ink(rsvg);
    EXPECT_GT(std::count(a.begin(), a.end(), true), 100000);
    EXPECT_GT(Covered(a, b, cairo.width, cairo.height), 0.99);
    EXPECT_GT(Covered(b, a, cairo.width, cairo.height), 0.99);
}

// The texts of an SVG page in document order.
std::vector<std::string> Texts(const std::string& svg) {
    std::vector<std::string> texts;
    const std::regex text(R"re(<text[^>]*>([^<]*)</text>)re");
    for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
        texts.push_back((*it)[1]);
    return texts;
}

// Selecting from a label into its value, or copying the whole page, reads
// each label followed by its value: the invoice draws all labels first.
TEST(SvgText, InvoiceLabelsAreFollowedByTheirValues) {
    auto doc = ofd::Document::Open(testdata::Read("invoice.ofd"));
    const std::vector<std::string> texts = Texts(doc->RenderSvg(0));
    const std::pair<const char*, const char*> pairs[] = {
        {"发票号码：", "24112000000048542163"},
        {"开票日期：", "2024年05月28日"},
        {"名称：", "海南麒麟云服科技有限公司"},
        {"统一社会信用代码/纳税人识别号：", "91460300MAA92DJN95"},
        {"开票人：", "于俪"},
    };
    for (const auto& [label, value] : pairs) {
        SCOPED_TRACE(label);
        auto at = std::find(texts.begin(), texts.end(), label);
        ASSERT_NE(at, texts.end());
        ASSERT_NE(at + 1, texts.end());
        EXPECT_EQ(at[1], value);
    }
    // The title's line first, the seller's name after the buyer's on their line.
    EXPECT_EQ(texts.front(), "电子发票（增值税专用发票）");
    EXPECT_LT(std::find(texts.begin(), texts.end(), "海南麒麟云服科技有限公司"),
              std::find(texts.begin(), texts.end(), "北京互联三六五科技有限公司"));
}

// Text drawn in the wrong order moves into reading order past what it does
// not overlap, but never past what is painted over or under it.
TEST(SvgText, TextKeepsItsPlaceAgainstWhatItOverlaps) {
    auto rect = [](int id, const char* box, const char* colour) {
        return "<ofd:PathObject ID=\"" + std::to_string(id) + "\" Boundary=\"" + box +
               "\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"" + colour +
               "\"/><ofd:AbbreviatedData>M 0 0 L 80 0 L 80 10 L 0 10 C</ofd:AbbreviatedData>"
               "</ofd:PathObject>";
    };
    auto text = [](int id, int y, const char* chars) {
        return "<ofd:TextObject ID=\"" + std::to_string(id) + "\" Boundary=\"0 " +
               std::to_string(y - 8) + " 100 10\" Size=\"5\"><ofd:TextCode X=\"5\" Y=\"7\">" +
               chars + "</ofd:TextCode></ofd:TextObject>";
    };
    // Under the top line, the bottom line, over the bottom line, the top line.
    auto doc = ofd::Document::Open(
        ofdtest::MakeOfd(rect(3, "5 3 80 10", "255 255 0") + text(4, 40, "下行") +
                             rect(5, "5 33 80 10", "255 0 0") + text(6, 10, "上行"),
                         "", {}, "0 0 100 50"));
    const std::string svg = doc->RenderSvg(0);
    const std::size_t under = svg.find("fill=\"#ffff00\""), top = svg.find(">上行<"),
                      bottom = svg.find(">下行<"), over = svg.find("fill=\"#ff0000\"");
    ASSERT_NE(over, std::string::npos);
    EXPECT_LT(under, top);
    EXPECT_LT(top, bottom);
    EXPECT_LT(bottom, over);
}

}  // namespace
