// PDF pages as the service draws them: the page form of the SVG, the text
// laid over it, page images by pixel, and the files that cannot be opened.
#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <set>

#include "ConvertCommand.h"
#include "PageImages.h"
#include "PdfDocument.h"
#include "PdfFixtures.h"
#include "PdfSvg.h"

using ofd::pdf::PdfDocument;
using ofd::pdf::PdfError;

namespace {

// Millimetres per PDF point: 25.4 mm per inch over 72 points per inch, about 0.3528. An A4 width
// of 595 pt becomes 209.9 mm.
constexpr double kMmPerPt = 25.4 / 72;

// Searches only the opening tag, cut at the first '>', so attributes of child elements cannot
// match. The leading space in the pattern stops "width" from matching inside a longer name such as
// "stroke-width". When the attribute is missing the result is "", and std::stod then throws
// instead of reading a number.
std::string Attribute(const std::string& svg, const std::string& name) {
    std::smatch m;
    const std::string head = svg.substr(0, svg.find('>'));
    return std::regex_search(head, m, std::regex(" " + name + "=\"([^\"]*)\"")) ? m[1].str() : "";
}

// Pixels are compared as 0xRRGGBB with no alpha, so only exact pure red passes. Blended edge
// pixels fail, which is why the probes below sit away from the edges of shapes.
bool IsRed(std::uint32_t px) {
    return px == 0xFF0000;
}
bool IsWhite(std::uint32_t px) {
    return px == 0xFFFFFF;
}

// Turns each pair of hex digits into one byte; "ff", for example, becomes 0xFF. The i + 1 < size
// bound drops an odd trailing digit, and a pair that is not hex makes std::stoi throw while the
// constants below are built.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// A 16 x 8 red picture as a progressive JPEG, and as a JP2 file (3 components).
const std::string kProgressiveJpeg = FromHex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a1816"
    "16183123251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c6567"
    "63ffdb0043011112121815182f1a1a2f63423842636363636363636363636363636363636363636363636363"
    "6363636363636363636363636363636363636363636363636363ffc200110800080010030122000211010311"
    "01ffc4001500010100000000000000000000000000000004ffc4001501010100000000000000000000000000"
    "000405ffda000c030100021003100000018816f7ffc40014100100000000000000000000000000000010ffda"
    "00080101000105023fffc40014110100000000000000000000000000000000ffda0008010301013f017fffc4"
    "0014110100000000000000000000000000000000ffda0008010201013f017fffc40014100100000000000000"
    "000000000000000010ffda0008010100063f023fffc40014100100000000000000000000000000000010ffda"
    "0008010100013f213fffda000c0301000200030000001003ffc4001411010000000000000000000000000000"
    "0000ffda0008010301013f107fffc40014110100000000000000000000000000000000ffda0008010201013f"
    "107fffc40014100100000000000000000000000000000010ffda0008010100013f103fffd9");
// Both pictures decode as given in the ordinary cases at the end of the budget test. The budget
// cases patch them so they declare far larger sizes than their dictionaries do.
const std::string kJp2 = FromHex(
    "0000000c6a5020200d0a870a00000014667479706a703220000000006a7032200000002d6a70326800000016"
    "69686472000000080000001000030f0700000000000f636f6c7201000000000010000000a66a703263ff4fff"
    "51002f0000000000100000000800000000000000000000001000000008000000000000000000030f01010f01"
    "010f0101ff52000c00000001010304040001ff5c000d4080888890888890888890ff64002500014372656174"
    "6564206279204f70656e4a5045472076657273696f6e20322e352e30ff90000a0000000000250001ff93cffc"
    "300c093f4f80dff8901001b3808080808080808080ffd9");

// `bytes` with the big-endian numbers of `values` (each `width` bytes)
// written at their offsets from the first `marker`.
std::string Patched(std::string bytes, const std::string& marker, int width,
                    std::initializer_list<std::pair<int, std::uint32_t>> values) {
    // The marker must be present in `bytes`, and each caller passes one that is. Offsets count
    // from the marker's first byte. With width 2 and value 20000 (0x4E20), the loop writes 0x4E
    // and then 0x20, most significant byte first.
    const std::size_t at = bytes.find(marker);
    for (auto [offset, value] : values)
        for (int i = 0; i < width; ++i)
            bytes[at + offset + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    return bytes;
}

// A page filled with a tiling pattern of `box`-point cells every `step`
// points, each cell drawn by `cell`.
std::string TiledPdf(const std::string& box, const std::string& step, const std::string& cell) {
    // Fills a 200 x 200 pt square with pattern P1; the resources name object 5, which is the
    // pattern passed here. /Length is taken from cell.size(), so the stream length always matches
    // the cell. For example, box "0.01" with step "0.02" gives 200 / 0.02 = 10000 cells each way.
    return pdftest::HandMadePdf(
        "/Pattern cs /P1 scn 0 0 200 200 re f", "<< /Pattern << /P1 5 0 R >> >>",
        {"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + box + " " +
         box + "] /XStep " + step + " /YStep " + step + " /Resources << >> /Length " +
         std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream"});
}

// One move plus 1500 rounds of two line points gives 3001 points per cell. With box "1" and step
// "2", the page holds 100 x 100 cells, about 30 million points in all.
std::string DenseCell() {
    std::string cell = "0 0 m";
    for (int i = 0; i < 1500; ++i) cell += " 1 1 l 0 1 l";
    return cell + " f";
}

}  // namespace

// Detection looks at the content. A header starting at byte 1000 counts and one starting at byte
// 1024 does not. The zip case contains "%PDF" early on and must still be refused, and empty input
// is not a PDF.
TEST(PdfDocument, KnowsAPdfByItsContentNotItsName) {
    struct Case {
        const char* name;
        std::string bytes;
        bool pdf;
    };
    for (const Case& c :
         std::vector<Case>{{"header first", "%PDF-1.7\n...", true},
                           {"header after a prefix", std::string(1000, ' ') + "%PDF-1.4", true},
                           {"header too late", std::string(1024, ' ') + "%PDF-1.4", false},
                           {"zip holding a PDF (an OFD)", "PK\x03\x04 a.pdf %PDF-1.4", false},
                           {"empty", "", false}}) {
        // The case name is streamed into the failure message, so a failing row identifies itself.
        EXPECT_EQ(ofd::pdf::IsPdf(c.bytes), c.pdf) << c.name;
    }
}

TEST(PdfDocument, PagesAreSizedFromTheirOwnBoxes) {
    // Three pages with different boxes check that each page is measured on its own, not from the
    // first page.
    auto doc = PdfDocument::Open(
        pdftest::MakePdf({{595, 842, "A4"}, {842, 595, "landscape"}, {200, 100, "small"}}));
    ASSERT_EQ(doc->PageCount(), 3);
    // Expected widths and heights in points, in the order the pages were passed to MakePdf.
    const double sizes[3][2] = {{595, 842}, {842, 595}, {200, 100}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ofd::Rect box = doc->PageBox(i);
        EXPECT_NEAR(box.w, sizes[i][0] * kMmPerPt, 1e-6);
        EXPECT_NEAR(box.h, sizes[i][1] * kMmPerPt, 1e-6);
        // The SVG is sized like an OFD page: CSS pixels at 96 dpi, viewBox in mm.
        const std::string svg = doc->RenderSvg(i);
        // At 96 CSS pixels per 72 points, a 595 pt width becomes 793.33 px.
        EXPECT_NEAR(std::stod(Attribute(svg, "width")), sizes[i][0] * 96 / 72, 0.01);
        EXPECT_NEAR(std::stod(Attribute(svg, "height")), sizes[i][1] * 96 / 72, 0.01);
        // The viewBox is read as four numbers separated by whitespace: x, y, width and height.
        std::istringstream viewBox(Attribute(svg, "viewBox"));
        double x, y, w, h;
        viewBox >> x >> y >> w >> h;
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_NEAR(w, box.w, 1e-3);
        EXPECT_NEAR(h, box.h, 1e-3);
    }
    // Page index 3 is one past the last page, and index -1 is below the first; both must throw
    // RenderError.
    EXPECT_THROW(doc->RenderSvg(3), ofd::RenderError);
    EXPECT_THROW(doc->PageBox(-1), ofd::RenderError);
}

// The reader puts the page inline into HTML and rewrites every "<svg": the
// page must be one bare element whose references stay inside the document.
TEST(PdfDocument, SvgIsOneInlineElementWithItsOwnIds) {
    // Two separate documents show that ids must differ across documents as well as across the
    // pages of one document.
    const std::string bytesA = pdftest::MakePdf({{300, 200, "甲"}, {300, 200, "乙"}});
    const std::string bytesB = pdftest::MakePdf({{300, 200, "丙"}});
    auto a = PdfDocument::Open(bytesA);
    auto b = PdfDocument::Open(bytesB);
    // Collects the ids of all three pages, so any id repeated on another page fails insert().
    std::set<std::string> seen;
    for (const std::string& svg : {a->RenderSvg(0), a->RenderSvg(1), b->RenderSvg(0)}) {
        // rfind with start 0 checks a prefix: the page must begin directly with an svg element
        // carrying the SVG namespace.
        EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
        // No second "<svg" may follow, since the reader rewrites every occurrence.
        EXPECT_EQ(svg.find("<svg", 1), std::string::npos);
        // An XML declaration is not allowed when the page is placed inline in HTML.
        EXPECT_EQ(svg.find("<?xml"), std::string::npos);
        std::set<std::string> ids;
        const std::regex id(" id=\"([^\"]+)\"");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), id);
             it != std::sregex_iterator(); ++it) {
            ids.insert((*it)[1]);
            EXPECT_TRUE(seen.insert((*it)[1]).second) << "id used on another page: " << (*it)[1];
        }
        // Each page needs at least one id, or the uniqueness check above would pass trivially.
        EXPECT_FALSE(ids.empty());
        // Captures the id after href="# or url(#, stopping at a quote or ')'. Every id captured
        // this way must be defined on the same page.
        const std::regex ref("(?:href=\"#|url\\(#)([^\")]+)");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), ref);
             it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(ids.count((*it)[1])) << "dangling reference " << (*it)[1];
    }
}

TEST(PdfDocument, TextStaysSelectableOverTheDrawing) {
    // The text contains '<', '&' and '>' so the test also covers escaping.
    auto doc = PdfDocument::Open(pdftest::MakePdf({{595, 842, "发票号码 <12&34>"}}));
    const std::string svg = doc->RenderSvg(0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        svg, m, std::regex("<text x=\"([^\"]*)\" y=\"([^\"]*)\"[^>]*>([^<]*)</text>")))
        << svg.substr(svg.size() - 600);
    // Markup characters must appear as entities, or the text element would break the inline SVG.
    EXPECT_EQ(m[3].str(), "发票号码 &lt;12&amp;34&gt;");
    // Each character at its glyph: the run starts where the text was drawn,
    // its baseline near y = 100 pt.
    std::istringstream xs(m[1].str());
    double first = 0;
    xs >> first;
    EXPECT_NEAR(first, 40, 1);
    EXPECT_NEAR(std::stod(m[2].str()), 100, 3);
    // Zero fill opacity keeps the text invisible over the drawn page while it stays selectable.
    EXPECT_NE(svg.find("fill-opacity=\"0\""), std::string::npos);
}

TEST(PdfTextLayer, RunsFollowTheLinesOfThePage) {
    // Every character box is 10 wide and 13 tall from its (x, y), so boxes placed 10 apart sit
    // side by side on one line.
    auto box = [](const char* c, double x, double y) {
        return ofd::pdf::CharBox{c, x, y, x + 10, y + 13};
    };
    struct Case {
        const char* name;
        std::vector<ofd::pdf::CharBox> chars;
        std::vector<std::string> runs;
    };
    // A run continues along a line, including spaces. It breaks at a newline, at a drop of 20 in
    // y, at a jump back to the left, and at a control character. Runs of only spaces are dropped.
    const std::vector<Case> cases = {
        {"one line", {box("a", 0, 0), box("b", 10, 0), box(" ", 20, 0), box("c", 30, 0)}, {"ab c"}},
        {"line break", {box("a", 0, 0), box("\n", 10, 0), box("b", 0, 20)}, {"a", "b"}},
        {"next line without break", {box("a", 0, 0), box("b", 0, 20)}, {"a", "b"}},
        {"back to the left", {box("a", 50, 0), box("b", 0, 0)}, {"a", "b"}},
        {"only spaces", {box(" ", 0, 0), box(" ", 10, 0)}, {}},
        {"control character", {box("a", 0, 0), box("\x01", 10, 0), box("b", 20, 0)}, {"a", "b"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string layer = ofd::pdf::TextLayerSvg(c.chars);
        std::vector<std::string> runs;
        const std::regex text("<text [^>]*>([^<]*)</text>");
        for (auto it = std::sregex_iterator(layer.begin(), layer.end(), text);
             it != std::sregex_iterator(); ++it)
            runs.push_back((*it)[1]);
        EXPECT_EQ(runs, c.runs);
        // The layer is an empty string exactly when there are no runs.
        EXPECT_EQ(layer.empty(), c.runs.empty());
    }
}

TEST(PdfDocument, PageImagesFitTheBoxAndShowThePage) {
    auto doc = PdfDocument::Open(pdftest::MakePdf({{400, 200, "x"}}));
    // The 400 x 200 pt page must fit an 800 x 800 box. The scale is the smaller of 800/400 and
    // 800/200, which is 2, giving an image of 800 x 400.
    const pagetest::PngInfo png = pagetest::DecodePng(doc->RenderPng(0, 800, 800));
    ASSERT_EQ(png.width, 800);
    ASSERT_EQ(png.height, 400);
    // The red block is 100 x 50 pt in the top left: 200 x 100 px here.
    EXPECT_TRUE(IsRed(png.At(5, 5)));
    // (195, 95) lies just inside the block's bottom right corner at (200, 100); (205, 50) lies to
    // its right and (100, 105) lies below it.
    EXPECT_TRUE(IsRed(png.At(195, 95)));
    EXPECT_TRUE(IsWhite(png.At(205, 50)));
    EXPECT_TRUE(IsWhite(png.At(100, 105)));
    EXPECT_TRUE(IsWhite(png.At(790, 390)));
    // A width of zero is refused with RenderError instead of producing an empty image.
    EXPECT_THROW(doc->RenderPng(0, 0, 100), ofd::RenderError);
}

// /Rotate turns the page as shown: a 400 x 200 pt page turned a quarter
// clockwise is 200 x 400 with its top left corner now at the top right.
TEST(PdfDocument, RotatedPagesAreShownTurned) {
    // "+90:1" turns only page 1, so the second page is a control that keeps its 400 pt width.
    const std::string rotated = pdftest::Qpdf(
        pdftest::MakePdf({{400, 200, "turned"}, {400, 200, "not turned"}}), "--rotate=+90:1");
    // An empty result means qpdf failed, so the test stops instead of opening empty bytes.
    ASSERT_FALSE(rotated.empty()) << "qpdf failed";
    auto doc = PdfDocument::Open(rotated);
    EXPECT_NEAR(doc->PageBox(0).w, 200 * kMmPerPt, 1e-6);
    EXPECT_NEAR(doc->PageBox(0).h, 400 * kMmPerPt, 1e-6);
    EXPECT_NEAR(doc->PageBox(1).w, 400 * kMmPerPt, 1e-6);
    // At 72 dpi one pixel is one point. The block of 100 x 50 pt, once turned, covers x 150 to 200
    // and y 0 to 100.
    const pagetest::PngInfo png = pagetest::DecodePng(doc->RenderPngAtDpi(0, 72));
    ASSERT_EQ(png.width, 200);
    ASSERT_EQ(png.height, 400);
    EXPECT_TRUE(IsRed(png.At(195, 5)));
    EXPECT_TRUE(IsRed(png.At(155, 95)));
    EXPECT_TRUE(IsWhite(png.At(5, 5)));
    EXPECT_TRUE(IsWhite(png.At(195, 105)));
    // The SVG width follows the turned width: 200 pt times 96/72 gives 266.67 px.
    EXPECT_NEAR(std::stod(Attribute(doc->RenderSvg(0), "width")), 200.0 * 96 / 72, 0.01);
}

TEST(PdfDocument, FilesThatCannotBeOpenedSaySo) {
    const std::string good = pdftest::MakePdf({{300, 200, "内容"}});
    // userLocked needs the password "secret" to open. ownerLocked has an empty user password, so
    // only its rights are restricted.
    const std::string userLocked = pdftest::Qpdf(good, "--encrypt secret owner 256 --");
    const std::string ownerLocked = pdftest::Qpdf(good, "--encrypt \"\" owner 256 --");
    ASSERT_FALSE(userLocked.empty());
    ASSERT_FALSE(ownerLocked.empty());
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The expected messages read "file is encrypted, a password is needed to open it", "file is
    // damaged" and "not a PDF file". Each is matched as a substring of what().
    for (const Case& c : std::vector<Case>{
             {"password to open", userLocked, "文件已加密，需要密码才能打开"},
             {"cut in half", good.substr(0, good.size() / 2), "文件已损坏"},
             {"cut before the trailer", good.substr(0, good.size() - 60), "文件已损坏"},
             {"header only", "%PDF-1.7\n", "文件已损坏"},
             {"not a PDF", "PK\x03\x04", "不是PDF文件"}}) {
        SCOPED_TRACE(c.name);
        try {
            // Open must throw PdfError. Returning at all is a failure, and an exception of another
            // type escapes and fails the test.
            PdfDocument::Open(c.bytes);
            ADD_FAILURE() << "opened";
        } catch (const PdfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Only an owner password (printing, copying rights): opens as any PDF.
    EXPECT_EQ(PdfDocument::Open(ownerLocked)->PageCount(), 1);
}

TEST(PdfConvert, WritesThePagesOfAPdfLikeThoseOfAnOfd) {
    coretest::TempFolder tmp;
    const std::string bytes = pdftest::MakePdf({{300, 200, "一"}, {200, 300, "二"}});
    // The ".bin" name carries no hint, so RunConvert must recognise the PDF by its content.
    coretest::WriteFile(tmp.Path() / "invoice.bin", bytes);  // the name says nothing
    std::ostringstream out, err;
    const auto dir = tmp.Path() / "out";
    ASSERT_EQ(
        ofd::cli::RunConvert(
            {(tmp.Path() / "invoice.bin").string(), dir.string(), "--png", "--pdf"}, out, err),
        0)
        << err.str();
    // The summary must report "2 页", meaning 2 pages.
    EXPECT_NE(out.str().find("2 页"), std::string::npos);
    auto doc = PdfDocument::Open(bytes);
    for (int i = 0; i < 2; ++i) {
        const std::string stem = "page-" + std::to_string(i + 1);
        // Page files are numbered from 1. Their bytes must equal a direct rendering: SVG as is and
        // PNG at 96 dpi.
        EXPECT_EQ(coretest::ReadFile(dir / (stem + ".svg")), doc->RenderSvg(i));
        EXPECT_EQ(coretest::ReadFile(dir / (stem + ".png")), doc->RenderPngAtDpi(i, 96));
    }
    // --pdf copies the input unchanged as document.pdf.
    EXPECT_EQ(coretest::ReadFile(dir / "document.pdf"), bytes);

    coretest::WriteFile(tmp.Path() / "locked.pdf", pdftest::Qpdf(bytes, "--encrypt a b 256 --"));
    std::ostringstream out2, err2;
    EXPECT_EQ(
        ofd::cli::RunConvert({(tmp.Path() / "locked.pdf").string(), dir.string()}, out2, err2), 1);
    // A locked input gives exit status 1, and the error mentions "需要密码", meaning a password is
    // needed.
    EXPECT_NE(err2.str().find("需要密码"), std::string::npos) << err2.str();
}

// Pictures are charged by their declared size before Poppler draws a page:
// a few bytes declaring hundreds of millions of pixels are refused at once,
// whatever their filter and wherever they are drawn from.
TEST(PdfDocument, PicturesPastTheBudgetAreRefusedBeforeDrawing) {
    // Scales the image's unit square to 200 x 200 pt and draws Im1 once.
    const std::string draw = "q 200 0 0 200 0 0 cm /Im1 Do Q";
    // Im1 names object 5, the first image object passed to HandMadePdf in each case.
    const std::string images = "<< /XObject << /Im1 5 0 R >> >>";
    // The decode parameters declare 20000 columns and 20000 rows, while the data given with them
    // is only two bytes.
    const std::string ccitt =
        "/ImageMask true /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
        "/Columns 20000 /Rows 20000 >>";
    struct Case {
        const char* name;
        std::string pdf;
        const char* message;
    } cases[] = {
        {"CCITT mask of 20000 x 20000",
         pdftest::HandMadePdf(draw, images,
                              {pdftest::ImageObject(20000, 20000, ccitt, "\x26\xa0")}),
         "20000×20000"},
        {"JPEG of 30000 x 30000",
         pdftest::HandMadePdf(draw, images,
                              {pdftest::ImageObject(30000, 30000,
                                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                                    "/Filter /DCTDecode",
                                                    "\xff\xd8\xff\xd9")}),
         "30000×30000"},
        {"JBIG2 of 9000 x 9000 drawn four times: each within a picture's cap, together past "
         "the budget",
         pdftest::HandMadePdf(
             "q 200 0 0 200 0 0 cm /Im1 Do /Im1 Do /Im1 Do /Im1 Do Q", images,
             {pdftest::ImageObject(
                 9000, 9000, "/ImageMask true /BitsPerComponent 1 /Filter /JBIG2Decode", "\0")}),
         "图片解码像素超过"},
        {"inline picture",
         pdftest::HandMadePdf("q 200 0 0 200 0 0 cm BI /W 20000 /H 20000 /IM true /BPC 1 /F "
                              "/AHx ID 00> EI Q",
                              "<< >>"),
         "20000×20000"},
        {"progressive JPEG whose frame is 30000 x 20000 under a dictionary of 16 x 8",
         pdftest::HandMadePdf(draw, images,
                              {pdftest::ImageObject(16, 8,
                                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                                    "/Filter /DCTDecode",
                                                    Patched(kProgressiveJpeg, "\xff\xc2", 2,
                                                            {{5, 20000}, {7, 30000}}))}),
         "30000×20000"},
        {"JPEG 2000 of 9000 x 9000 in three components under a dictionary of 16 x 8",
         pdftest::HandMadePdf(
             draw, images,
             {pdftest::ImageObject(16, 8, "/Filter /JPXDecode",
                                   Patched(Patched(kJp2, "\xff\x4f\xff\x51", 4,
                                                   {{8, 9000}, {12, 9000}, {24, 9000}, {28, 9000}}),
                                           "ihdr", 4, {{4, 9000}, {8, 9000}}))}),
         "9000×9000像素、3个颜色分量"},
        {"a page tiled with ten thousand by ten thousand cells",
         TiledPdf("0.01", "0.02", "0 0 0.01 0.01 re f"), "绘制的对象和路径点超过"},
        {"ten thousand cells drawn one by one, each of three thousand points",
         TiledPdf("1", "2", DenseCell()), "绘制的对象和路径点超过"},
        {"picture in a tiling pattern",
         pdftest::HandMadePdf(
             "/Pattern cs /P1 scn 0 0 200 200 re f", "<< /Pattern << /P1 5 0 R >> >>",
             {"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
              "/XStep 10 /YStep 10 /Resources << /XObject << /Im1 6 0 R >> >> /Length 29 "
              ">>\nstream\nq 10 0 0 10 0 0 cm /Im1 Do Q\nendstream",
              pdftest::ImageObject(20000, 20000, ccitt, "\x26\xa0")}),
         "20000×20000"},
    };
    // Open succeeds; each of the three render paths must then throw BudgetError, and the message
    // must name the size or the limit that was passed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = PdfDocument::Open(c.pdf);
        for (int how = 0; how < 3; ++how) {
            try {
                if (how == 0) doc->RenderSvg(0);
                if (how == 1) doc->RenderPng(0, 1000, 1000);
                if (how == 2) doc->RenderPngAtDpi(0, 72);
                // Reaching this line means the page was drawn, so the render path taken is
                // reported.
                ADD_FAILURE() << "drawn: " << how;
            } catch (const ofd::BudgetError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
    // Pictures of ordinary size, told truly, and an ordinary pattern draw.
    const std::string ordinary[] = {
        pdftest::HandMadePdf(draw, images,
                             {pdftest::ImageObject(
                                 2, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x00\xff")}),
        pdftest::HandMadePdf(draw, images,
                             {pdftest::ImageObject(16, 8,
                                                   "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                                   "/Filter /DCTDecode",
                                                   kProgressiveJpeg)}),
        pdftest::HandMadePdf(draw, images,
                             {pdftest::ImageObject(16, 8, "/Filter /JPXDecode", kJp2)}),
        TiledPdf("10", "12", "0 0 m 10 10 l 0 10 l f"),
    };
    for (const std::string& pdf : ordinary) {
        const pagetest::PngInfo png =
            pagetest::DecodePng(PdfDocument::Open(pdf)->RenderPngAtDpi(0, 72));
        // At 72 dpi one pixel per point gives a width of 200 px.
        EXPECT_EQ(png.width, 200);
    }
}

// `convert` treats a PDF as an OFD document: its page issues are named and
// make the exit status 3, its budget holds, and --no-seals is taken.
TEST(PdfConvert, PageIssuesAndTheBudgetAsForOfd) {
    coretest::TempFolder tmp;
    const auto dir = tmp.Path() / "out";
    coretest::WriteFile(
        tmp.Path() / "broken.pdf",
        pdftest::HandMadePdf("BT /F9 12 Tf 10 10 Td (x) Tj ET 0 0 50 50 re f", "<< >>"));
    std::ostringstream out, err;
    EXPECT_EQ(
        ofd::cli::RunConvert(
            {(tmp.Path() / "broken.pdf").string(), dir.string(), "--png", "--no-seals"}, out, err),
        3);
    // The issue names the file and page: "第1页：PDF内容有误" means "page 1: the PDF content is faulty".
    EXPECT_NE(err.str().find("broken.pdf: 第1页：PDF内容有误"), std::string::npos) << err.str();
    EXPECT_TRUE(std::filesystem::exists(dir / "page-1.svg"));
    EXPECT_TRUE(std::filesystem::exists(dir / "page-1.png"));

    // A CCITT mask declared as 20000 x 20000 in the image dictionary pushes the document past the
    // budget.
    coretest::WriteFile(
        tmp.Path() / "huge.pdf",
        pdftest::HandMadePdf("q 200 0 0 200 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                             {pdftest::ImageObject(20000, 20000,
                                                   "/ImageMask true /BitsPerComponent 1 /Filter "
                                                   "/CCITTFaxDecode /DecodeParms << /K -1 "
                                                   "/Columns 20000 >>",
                                                   "\x26\xa0")}));
    std::ostringstream out2, err2;
    EXPECT_EQ(ofd::cli::RunConvert({(tmp.Path() / "huge.pdf").string(), dir.string()}, out2, err2),
              1);
    EXPECT_NE(err2.str().find("文档过大"), std::string::npos) << err2.str();
}

// A page Poppler reports broken carries a framed notice across its top, in
// its page images and its SVG alike, over what could be drawn; a sound page
// has none.
TEST(PdfDocument, ABrokenPageCarriesAVisibleNotice) {
    const std::string broken =
        pdftest::HandMadePdf("BT /F9 12 Tf 10 10 Td (x) Tj ET 0 0 50 50 re f", "<< >>");
    const std::string sound = pdftest::HandMadePdf("0 0 50 50 re f", "<< >>");
    // Pixels of the notice's pale red frame in the top third of the page.
    const auto noticePixels = [](const pagetest::PngInfo& png) {
        int n = 0;
        for (int y = 0; y < png.height / 3; ++y)
            for (int x = 0; x < png.width; ++x) n += png.At(x, y) == 0xFFF0F0;
        return n;
    };
    for (const std::string* pdf : {&broken, &sound}) {
        SCOPED_TRACE(pdf == &broken ? "broken" : "sound");
        auto doc = PdfDocument::Open(*pdf);
        std::vector<ofd::PageIssue> issues;
        // The sink is set before rendering, so issues raised during drawing are collected.
        doc->SetIssueSink([&](const ofd::PageIssue& issue) { issues.push_back(issue); });
        // At 144 dpi each point becomes two pixels.
        const pagetest::PngInfo png = pagetest::DecodePng(doc->RenderPngAtDpi(0, 144));
        // Zero is black: the square filled at the origin appears whether or not the page is
        // broken.
        EXPECT_EQ(png.At(40, 360), 0u);  // the page's own square, drawn either way
        const std::string svg = doc->RenderSvg(0);
        if (pdf == &broken) {
            EXPECT_GT(noticePixels(png), 400 * 10);
            // rgb(100%,94%,94%) is 0xFFF0F0, since 240/255 is 94%, so the SVG notice uses the same
            // frame colour as the image.
            EXPECT_NE(svg.find("rgb(100%,94%,94%)"), std::string::npos);  // the frame's fill
            ASSERT_FALSE(issues.empty());
            // The first issue must mark the page as failed.
            EXPECT_TRUE(issues[0].pageFailed);
        } else {
            // A sound page carries no notice and reports no issues.
            EXPECT_EQ(noticePixels(png), 0);
            EXPECT_TRUE(issues.empty());
        }
    }
}
