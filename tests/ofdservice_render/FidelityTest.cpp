// Standard features real documents use and pages that cannot be read: clip
// areas under the object's CTM, riding seals cut to their page's strip, text
// advanced by the stand-in font's widths, gradients on text, and a visible
// notice (with a reason for the log) for a page whose content is broken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "ConvertCommand.h"
#include "OfdRender.h"
#include "PageImages.h"
#include "TestData.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using ofdtest::kNs;
using pagetest::DecodePng;
using pagetest::PngInfo;

std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

std::string TextPage(const std::string& text) {
    return "<ofd:Page " + std::string(kNs) +
           "><ofd:Content><ofd:Layer ID=\"2\"><ofd:TextObject ID=\"3\" Boundary=\"0 0 100 20\" "
           "Size=\"5\"><ofd:TextCode X=\"5\" Y=\"10\">" +
           text + "</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content></ofd:Page>";
}

// Pages 1 and 3 are fine; page 2's content is `page2` (nullopt: missing).
std::string ThreePages(const std::optional<std::string>& page2) {
    std::string ns = kNs;
    std::vector<std::pair<std::string, std::string>> files = {
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></"
                        "ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></"
             "ofd:PageArea></ofd:CommonData><ofd:Pages>"
             "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
             "<ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/>"
             "<ofd:Page ID=\"3\" BaseLoc=\"Pages/Page_2/Content.xml\"/>"
             "</ofd:Pages></ofd:Document>"},
        {"Doc_0/Pages/Page_0/Content.xml", TextPage("first")},
        {"Doc_0/Pages/Page_2/Content.xml", TextPage("third")},
    };
    if (page2) files.push_back({"Doc_0/Pages/Page_1/Content.xml", *page2});
    return ofdtest::MakeZip(files);
}

TEST(UnreadablePage, ShowsANoticeAndIsReportedWhileTheOthersConvert) {
    std::string tooDeep = "<ofd:Page " + std::string(kNs) + ">";
    for (int i = 0; i < 300; ++i) tooDeep += "<ofd:PageBlock>";
    struct Case {
        const char* name;
        std::optional<std::string> page2;
        const char* reason;  // in the report
    } cases[] = {
        {"not XML", std::string("<ofd:Page><ofd:Content>"), "不是有效的XML"},
        {"nested too deep", tooDeep, "不是有效的XML"},
        {"missing", std::nullopt, "缺少文件 /Doc_0/Pages/Page_1/Content.xml"},
    };
    const fs::path dir = fs::temp_directory_path() / ("ofdfail-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ofd::Document::Open(ThreePages(c.page2));
        std::vector<ofd::PageIssue> issues;
        doc->SetIssueSink([&](const ofd::PageIssue& i) { issues.push_back(i); });
        const std::string svg = doc->RenderSvg(1);
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].pageIndex, 1);
        EXPECT_TRUE(issues[0].pageFailed);
        EXPECT_NE(issues[0].message.find(c.reason), std::string::npos) << issues[0].message;
        // The notice names the reason on the page itself, in both outputs.
        EXPECT_NE(svg.find("本页内容无法读取"), std::string::npos) << svg;
        EXPECT_NE(svg.find(c.reason), std::string::npos) << svg;
        PngInfo img = DecodePng(doc->RenderPngAtDpi(1, 25.4 * 4));
        int red = 0;
        for (int y = 0; y < img.height / 3; ++y)
            for (int x = 0; x < img.width; ++x) {
                const std::uint32_t p = img.At(x, y);
                red += (p >> 16) > 0x99 && (p >> 8 & 0xFF) < 0x66 && (p & 0xFF) < 0x66;
            }
        EXPECT_GT(red, 100) << "the notice's frame and text";

        issues.clear();
        EXPECT_EQ(doc->RenderSvg(0).find("本页内容无法读取"), std::string::npos);
        EXPECT_TRUE(issues.empty()) << "page 1 is fine";

        fs::path in = dir / "in.ofd";
        std::ofstream(in, std::ios::binary) << ThreePages(c.page2);
        std::ostringstream out, err;
        EXPECT_EQ(ofd::cli::RunConvert({in.string(), (dir / "out").string(), "--png"}, out, err),
                  3);
        EXPECT_EQ(Count(err.str(), "\n"), 1u) << "once, though SVG and PNG both draw it:\n"
                                              << err.str();
        EXPECT_NE(err.str().find("第2页："), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        for (int p = 1; p <= 3; ++p)
            EXPECT_TRUE(fs::exists(dir / "out" / ("page-" + std::to_string(p) + ".png")));
        fs::remove_all(dir / "out");
    }
    fs::remove_all(dir);
}

// The x positions of the first <text> of `svg`.
std::vector<double> TextXs(const std::string& svg) {
    std::vector<double> xs;
    auto at = svg.find("<text");
    at = svg.find(" x=\"", at);
    if (at == std::string::npos) return xs;
    std::istringstream in(svg.substr(at + 4, svg.find('"', at + 4) - at - 4));
    for (double x; in >> x;) xs.push_back(x);
    return xs;
}

TEST(Text, WithoutDeltaXAdvancesByTheStandInFontsWidths) {
    auto xs = [](const std::string& font, const std::string& text) {
        return TextXs(
            ofd::Document::Open(
                ofdtest::MakeOfd(
                    R"(<ofd:TextObject ID="3" Boundary="0 0 90 10" Size="10" Font="4"><ofd:TextCode X="0" Y="8">)" +
                        text + "</ofd:TextCode></ofd:TextObject>",
                    "<ofd:Fonts><ofd:Font ID=\"4\" FontName=\"" + font + "\"/></ofd:Fonts>"))
                ->RenderSvg(0));
    };
    const auto narrow = xs("Arial", "iii"), wide = xs("Arial", "mmm");
    ASSERT_EQ(narrow.size(), 3u);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_LT(narrow[1], 4) << "an i is narrower than half an em";
    EXPECT_GT(wide[1], 6) << "an m is wider than half an em";
    EXPECT_NEAR(wide[2], 2 * wide[1], 1e-9);
    // The classic Chinese fonts set Latin half-width, CJK full-width.
    EXPECT_EQ(xs("宋体", "iii"), (std::vector<double>{0, 5, 10}));
    EXPECT_EQ(xs("楷体_GB2312", "m发票"), (std::vector<double>{0, 5, 15}));
    const auto cjk = xs("Arial", "发票号");
    ASSERT_EQ(cjk.size(), 3u);
    EXPECT_NEAR(cjk[1], 10, 0.01);
}

// Ink (non-paper pixels) of a page image: how much redder than blue it is
// on average in its left and in its right quarter.
std::pair<double, double> RedOverBlueAtTheEnds(const PngInfo& img) {
    int x0 = img.width, x1 = -1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y) != 0xFFFFFFu) x0 = std::min(x0, x), x1 = std::max(x1, x);
    double sum[2] = {0, 0};
    int n[2] = {0, 0};
    const int quarter = (x1 - x0) / 4;
    for (int y = 0; y < img.height; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const std::uint32_t p = img.At(x, y);
            const int end = x <= x0 + quarter ? 0 : x >= x1 - quarter ? 1 : -1;
            if (p == 0xFFFFFFu || end < 0 || (p >> 16) + (p & 0xFF) < 200) continue;
            sum[end] += static_cast<double>(p >> 16) - static_cast<double>(p & 0xFF);
            ++n[end];
        }
    }
    return {n[0] ? sum[0] / n[0] : 0, n[1] ? sum[1] / n[1] : 0};
}

TEST(Text, AGradientFillColoursTheGlyphs) {
    auto sample = ofd::Package::Open(testdata::Read("fonts-images-3pages.ofd"));
    const std::string cjk(*sample->Read("Doc_0/Res/font_91_91.ttf"));
    const std::string ramp =
        R"(<ofd:FillColor><ofd:AxialShd StartPoint="0 0" EndPoint="END 0"><ofd:Segment Position="0"><ofd:Color Value="255 0 0"/></ofd:Segment>)"
        R"(<ofd:Segment Position="1"><ofd:Color Value="0 0 255"/></ofd:Segment></ofd:AxialShd></ofd:FillColor>)";
    struct Case {
        const char* name;
        std::string font, cg, text, end;
        const char* svgFill;  // the element the ramp fills in the SVG
    } cases[] = {
        {"text in an installed stand-in", "4", "", "■■■■■■", "60", "<text"},
        {"outlines by glyph index", "7",
         R"(<ofd:CGTransform CodePosition="0" CodeCount="2" GlyphCount="2"><ofd:Glyphs>2591 1553</ofd:Glyphs></ofd:CGTransform>)",
         "可信", "20", "<rect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fill = ramp;
        fill.replace(fill.find("END"), 3, c.end);
        auto doc = ofd::Document::Open(ofdtest::MakeOfd(
            R"(<ofd:TextObject ID="3" Boundary="10 10 80 20" Size="10" Font=")" + c.font + R"(">)" +
                fill + c.cg + R"(<ofd:TextCode X="0" Y="10" DeltaX="g 6 10">)" + c.text +
                "</ofd:TextCode></ofd:TextObject>",
            R"(<ofd:Fonts><ofd:Font ID="4" FontName="黑体"/><ofd:Font ID="7" FontName="宋体"><ofd:FontFile>k.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>)",
            {{"Doc_0/Res/k.ttf", cjk}}));
        const std::string svg = doc->RenderSvg(0);
        const auto grad = svg.find("<linearGradient id=\"");
        ASSERT_NE(grad, std::string::npos) << svg;
        const std::string id = svg.substr(grad + 20, svg.find('"', grad + 20) - grad - 20);
        const auto user = svg.find("fill=\"url(#" + id + ")\"");
        ASSERT_NE(user, std::string::npos) << svg;
        EXPECT_EQ(svg.rfind(c.svgFill, user), svg.rfind('<', user)) << svg;
        const auto [left, right] =
            RedOverBlueAtTheEnds(DecodePng(doc->RenderPngAtDpi(0, 25.4 * 4)));
        EXPECT_GT(left, 100) << "red at the start";
        EXPECT_LT(right, -100) << "blue at the end";
    }
}

TEST(Patterns, TheCellTilesTheFilledPath) {
    // A 40 x 20 mm rectangle at (10, 10) filled with 10 mm cells whose
    // top-left quarter is red.
    const std::string redQuarter =
        R"(<ofd:PathObject ID="9" Boundary="0 0 5 5" Fill="true" Stroke="false"><ofd:FillColor Value="255 0 0"/><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 L 0 5 C</ofd:AbbreviatedData></ofd:PathObject>)";
    struct Case {
        const char* name;
        std::string attrs;
        std::vector<std::pair<int, int>> red, paper;  // page pixels, 1 px a mm
    } cases[] = {
        {"cells side by side", "", {{11, 11}, {21, 11}, {41, 21}, {14, 24}}, {{16, 16}, {26, 11}}},
        {"cells 20 mm apart", R"( XStep="20")", {{11, 11}, {31, 21}}, {{21, 11}, {41, 21}}},
        {"every other cell of a row mirrored",
         R"( ReflectMethod="Row")",
         {{11, 11}, {26, 11}},
         {{21, 11}}},
        {"relative to the page",
         R"( RelativeTo="Page" CTM="1 0 0 1 5 0")",
         {{16, 11}, {26, 11}},
         {{11, 11}, {21, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ofd::Document::Open(ofdtest::MakeOfd(
            R"(<ofd:PathObject ID="3" Boundary="10 10 40 20" Fill="true" Stroke="false"><ofd:FillColor><ofd:Pattern Width="10" Height="10")" +
            c.attrs + "><ofd:CellContent>" + redQuarter +
            R"(</ofd:CellContent></ofd:Pattern></ofd:FillColor><ofd:AbbreviatedData>M 0 0 L 40 0 L 40 20 L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>)"));
        PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 25.4));
        for (auto [x, y] : c.red) EXPECT_EQ(img.At(x, y), 0xFF0000u) << x << "," << y;
        for (auto [x, y] : c.paper) EXPECT_EQ(img.At(x, y), 0xFFFFFFu) << x << "," << y;
        EXPECT_EQ(img.At(5, 5), 0xFFFFFFu) << "nothing outside the path";
        const std::string svg = doc->RenderSvg(0);
        EXPECT_GE(Count(svg, "fill=\"#ff0000\""), 4u);
        EXPECT_EQ(svg.find("fill=\"#000000\""), std::string::npos) << "no black stand-in";
        EXPECT_NE(svg.find("<clipPath"), std::string::npos);
    }
}

TEST(Clips, TransFlagPutsTheClipUnderTheObjectsCtm) {
    const std::string red = pagetest::MakePng(2, 2, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
    });
    const std::string unitSquare =
        R"(<ofd:Path Boundary="0 0 1 1"><ofd:AbbreviatedData>M 0 0 L 1 0 L 1 1 L 0 1 C</ofd:AbbreviatedData></ofd:Path>)";
    struct Case {
        const char* name;
        std::string clipsAttr, areaAttr;
        const char* clipPath;                  // the clip's path in the SVG (boundary space)
        std::vector<std::pair<int, int>> red;  // page pixels (1 px a mm) inside the clip
        std::vector<std::pair<int, int>> paper;
    } cases[] = {
        {"true: the unit square is the whole image",
         R"( TransFlag="true")",
         "",
         "M0 0L40 0L40 20L0 20Z",
         {{11, 11}, {45, 25}, {48, 28}},
         {{5, 5}}},
        {"false: a 1 mm square",
         R"( TransFlag="false")",
         "",
         "M0 0L1 0L1 1L0 1Z",
         {{10, 10}},
         {{12, 12}, {45, 25}}},
        {"absent: as false", "", "", "M0 0L1 0L1 1L0 1Z", {{10, 10}}, {{12, 12}}},
        {"the area's own CTM",
         "",
         R"( CTM="20 0 0 10 0 0")",
         "M0 0L20 0L20 10L0 10Z",
         {{15, 15}, {29, 19}},
         {{31, 15}, {15, 21}}},
        {"the area's CTM, then the object's",
         R"( TransFlag="true")",
         R"( CTM="0.5 0 0 1 0 0")",
         "M0 0L20 0L20 20L0 20Z",
         {{15, 25}, {29, 29}},
         {{31, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ofd::Document::Open(ofdtest::MakeOfd(
            R"(<ofd:ImageObject ID="3" Boundary="10 10 40 20" CTM="40 0 0 20 0 0" ResourceID="20"><ofd:Clips)" +
                c.clipsAttr + "><ofd:Clip><ofd:Area" + c.areaAttr + ">" + unitSquare +
                "</ofd:Area></ofd:Clip></ofd:Clips></ofd:ImageObject>",
            R"(<ofd:MultiMedias><ofd:MultiMedia ID="20" Type="Image"><ofd:MediaFile>r.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>)",
            {{"Doc_0/Res/r.png", red}}));
        const std::string svg = doc->RenderSvg(0);
        EXPECT_NE(svg.find("<clipPath id="), std::string::npos);
        EXPECT_NE(svg.find(std::string("matrix(1 0 0 1 10 10)\" d=\"") + c.clipPath + "\""),
                  std::string::npos)
            << svg;
        PngInfo img = DecodePng(doc->RenderPngAtDpi(0, 25.4));
        for (auto [x, y] : c.red) EXPECT_EQ(img.At(x, y), 0xFF0000u) << x << "," << y;
        for (auto [x, y] : c.paper) EXPECT_EQ(img.At(x, y), 0xFFFFFFu) << x << "," << y;
    }
}

TEST(Stamps, RidingSealShowsItsStripOnEachPage) {
    // Three bands, red, green and blue, 10 mm each across a 30 mm seal.
    const std::string bands = pagetest::MakePng(3, 1, [](cairo_t* cr) {
        const double colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; ++i) {
            cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
            cairo_rectangle(cr, i, 0, 1, 1);
            cairo_fill(cr);
        }
    });
    auto doc = ofd::Document::Open(ThreePages(TextPage("second")));
    // Page k shows band k at its right edge (90..100 mm), the rest of the
    // seal hanging off the page or cut away.
    std::vector<ofd::SealStamp> stamps;
    auto picture = std::make_shared<const std::string>(bands);
    for (int k = 0; k < 3; ++k)
        stamps.push_back({static_cast<std::uint64_t>(k + 1), 90.0 - 10 * k, 10, 30, 30, "png",
                          picture, ofd::Rect{10.0 * k, 0, 10, 30}});
    doc->SetSealStamps(stamps);
    const std::uint32_t colour[3] = {0xFF0000u, 0x00FF00u, 0x0000FFu};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        PngInfo img = DecodePng(doc->RenderPngAtDpi(k, 25.4));
        EXPECT_EQ(img.At(95, 25), colour[k]);
        EXPECT_EQ(img.At(91, 11), colour[k]);
        if (k > 0) {
            EXPECT_EQ(img.At(85, 25), 0xFFFFFFu) << "the strips before are cut away";
        }
        const std::string svg = doc->RenderSvg(k);
        const std::string strip = "d=\"M90 10L100 10L100 40L90 40Z\"";
        EXPECT_NE(svg.find(strip), std::string::npos) << svg;
        EXPECT_LT(svg.find("<clipPath"), svg.find(strip));
    }
}

}  // namespace
