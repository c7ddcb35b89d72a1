// JBIG2 pictures: every organisation producers write decodes to the picture
// encoded, and an invoice whose QR code is JBIG2 shows a code that still scans
// in the page image and in the SVG.
#include <gtest/gtest.h>
#include <qrencode.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "ConvertCommand.h"
#include "Images.h"
#include "Jbig2.h"
#include "Jbig2Writer.h"
#include "OfdRender.h"
#include "PageImages.h"
#include "ZipBuilder.h"
#include "support/Base64.h"

namespace {

namespace fs = std::filesystem;
using jbig2test::Bitmap;

const char* kInvoiceCode = "01,10,044031900111,12345678,1024.00,20240528,7531,E2A8";

// A QR code of `text`, `modulePx` pixels a module with the usual quiet zone
// of 4 modules; `modules` receives the top-left corner of every black module.
Bitmap QrCode(const std::string& text, int modulePx, std::vector<std::pair<int, int>>* modules) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    EXPECT_TRUE(qr) << "qrencode failed";
    Bitmap b;
    if (!qr) return b;
    const int quiet = 4, n = qr->width;
    b.width = b.height = (n + 2 * quiet) * modulePx;
    b.bits.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    for (int my = 0; my < n; ++my) {
        for (int mx = 0; mx < n; ++mx) {
            if (!(qr->data[my * n + mx] & 1)) continue;
            const int x0 = (mx + quiet) * modulePx, y0 = (my + quiet) * modulePx;
            if (modules) modules->push_back({x0, y0});
            for (int y = y0; y < y0 + modulePx; ++y)
                for (int x = x0; x < x0 + modulePx; ++x) b.bits[y * b.width + x] = 1;
        }
    }
    return b;
}

Bitmap Square(int side) {
    return {side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side, 1)};
}

struct Form {
    const char* name;
    std::string bytes;
};

// The QR code in the three organisations producers write.
std::vector<Form> QrForms(const Bitmap& qr, const std::vector<std::pair<int, int>>& modules,
                          int modulePx) {
    auto symbols = jbig2test::SymbolText(qr, Square(modulePx), modules);
    return {{"file", jbig2test::FileGeneric(qr)},
            {"embedded", jbig2test::EmbeddedGeneric(qr)},
            {"embedded with global symbol dictionary", symbols.globals + symbols.page}};
}

std::string ZbarScan(const fs::path& png) {
    std::string cmd = "zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) return "popen failed";
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p.get())) out += buf;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(Jbig2, EveryOrganisationDecodesToThePictureEncoded) {
    std::vector<std::pair<int, int>> modules;
    const Bitmap qr = QrCode(kInvoiceCode, 3, &modules);
    ASSERT_GT(qr.width, 0);
    for (const Form& form : QrForms(qr, modules, 3)) {
        SCOPED_TRACE(form.name);
        std::string why;
        auto px = ofd::DecodeJbig2(form.bytes, ofd::ImageResource::kDecodePixels, why);
        ASSERT_TRUE(px) << why;
        ASSERT_EQ(px->width, qr.width);
        ASSERT_EQ(px->height, qr.height);
        int wrong = 0;
        for (int y = 0; y < qr.height; ++y)
            for (int x = 0; x < qr.width; ++x)
                wrong += px->argb[y * qr.width + x] != (qr.At(x, y) ? 0xFF000000u : 0xFFFFFFFFu);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Jbig2, BrokenStreamsFailWithAReason) {
    const Bitmap qr = QrCode(kInvoiceCode, 2, nullptr);
    const std::string file = jbig2test::FileGeneric(qr);
    Bitmap huge{200000, 200000, {}};
    auto symbols = jbig2test::SymbolText(qr, Square(2), {{8, 8}});
    const Form cases[] = {
        {"empty", ""},
        {"not JBIG2", "GIF89a but not really"},
        {"file header only", file.substr(0, 13)},
        {"page size beyond the memory cap",
         jbig2test::Segment(0, 48, 1, {}, jbig2test::PageInfo(huge)) +
             jbig2test::Segment(1, 38, 1, {}, jbig2test::GenericRegionData(qr))},
    };
    for (const Form& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(ofd::DecodeJbig2(c.bytes, ofd::ImageResource::kDecodePixels, why));
        EXPECT_EQ(why.rfind("JBIG2图片无法解码", 0), 0u) << why;
    }
}

TEST(Jbig2, PageDecodedWithWarningsComesWithTheFirstWarning) {
    const Bitmap qr = QrCode(kInvoiceCode, 2, nullptr);
    auto symbols = jbig2test::SymbolText(qr, Square(2), {{8, 8}});
    std::string why;
    auto px = ofd::DecodeJbig2(symbols.page, ofd::ImageResource::kDecodePixels, why);
    ASSERT_TRUE(px) << "the global symbol dictionary is missing: the page stays blank";
    EXPECT_EQ(why.rfind("JBIG2图片解码时出现问题：", 0), 0u) << why;
}

TEST(Jbig2, LargePagesAreSampledDownToTheCap) {
    Bitmap page{400, 300, std::vector<std::uint8_t>(400 * 300, 0)};
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 300; ++y) page.bits[y * 400 + x] = 1;
    std::string why;
    auto px = ofd::DecodeJbig2(jbig2test::EmbeddedGeneric(page), 400 * 300 / 4, why);
    ASSERT_TRUE(px) << why;
    EXPECT_EQ(px->width, 200);
    EXPECT_EQ(px->height, 150);
    EXPECT_EQ(px->argb[0], 0xFF000000u);
    EXPECT_EQ(px->argb[199], 0xFFFFFFFFu);
}

// An invoice-like page: the QR code as the MultiMedia `format` names it.
std::string QrInvoice(const std::string& jb2, const std::string& format, const std::string& name) {
    return ofdtest::MakeOfd(
        R"(<ofd:ImageObject ID="3" Boundary="10 10 30 30" CTM="30 0 0 30 0 0" ResourceID="20"/>)",
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"20\" Type=\"Image\"" + format + "><ofd:MediaFile>" +
            name + "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>",
        {{"Doc_0/Res/" + name, jb2}}, "0 0 100 50");
}

TEST(Jbig2, InvoiceQrCodeScansInThePageImageAndTheSvg) {
    std::vector<std::pair<int, int>> modules;
    const Bitmap qr = QrCode(kInvoiceCode, 1, &modules);
    ASSERT_GT(qr.width, 0);
    const auto forms = QrForms(qr, modules, 1);
    struct Case {
        const Form& form;
        std::string format, name;
    } cases[] = {{forms[0], R"( Format="JBIG2")", "qr.dat"},
                 {forms[1], R"( Format="GBIG2")", "qr.dat"},
                 {forms[2], "", "qr.jb2"}};
    const fs::path dir = fs::temp_directory_path() / ("ofdjbig2-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.name);
        WriteFile(dir / "in.ofd", QrInvoice(c.form.bytes, c.format, c.name));
        std::ostringstream out, err;
        ASSERT_EQ(ofd::cli::RunConvert(
                      {(dir / "in.ofd").string(), (dir / "out").string(), "--png", "--dpi", "200"},
                      out, err),
                  0)
            << err.str();
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(ZbarScan(dir / "out" / "page-1.png"), kInvoiceCode) << "page image";

        // The SVG carries the code as a PNG drawn with hard edges over the
        // object's box.
        const std::string svg = ReadFile(dir / "out" / "page-1.svg");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            svg, m,
            std::regex(
                R"re(<image id="([^"]+)" width="1" height="1" preserveAspectRatio="none" style="image-rendering:pixelated" href="data:image/png;base64,([^"]+)"/>)re")))
            << svg.substr(0, 400);
        EXPECT_NE(
            svg.find("<use href=\"#" + m[1].str() + "\" transform=\"matrix(30 0 0 30 10 10)\""),
            std::string::npos);
        WriteFile(dir / "svg-image.png", Base64Decode(m[2].str()));
        pagetest::PngInfo img = pagetest::DecodePng(ReadFile(dir / "svg-image.png"));
        EXPECT_EQ(img.width, qr.width);
        // zbar wants a few pixels a module: scan the picture enlarged.
        std::string big = pagetest::MakePng(img.width * 4, img.height * 4, [&](cairo_t* cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    if (img.At(x, y) == 0) cairo_rectangle(cr, x * 4, y * 4, 4, 4);
            cairo_fill(cr);
        });
        WriteFile(dir / "svg-image-4x.png", big);
        EXPECT_EQ(ZbarScan(dir / "svg-image-4x.png"), kInvoiceCode) << "SVG picture";
        fs::remove_all(dir / "out");
    }
    fs::remove_all(dir);
}

TEST(Jbig2, UndecodablePictureLeavesItsPlaceEmptyAndSaysWhy) {
    const std::string junk = "\x97JB2\r\n\x1a\n\x01junk";
    auto doc = ofd::Document::Open(QrInvoice(junk, R"( Format="JBIG2")", "qr.jb2"));
    std::vector<ofd::PageIssue> issues;
    doc->SetIssueSink([&](const ofd::PageIssue& i) { issues.push_back(i); });
    const std::string svg = doc->RenderSvg(0);
    EXPECT_EQ(svg.find("<image"), std::string::npos);
    pagetest::PngInfo img = pagetest::DecodePng(doc->RenderPngAtDpi(0, 25.4));
    EXPECT_EQ(img.At(25, 25), 0xFFFFFFu) << "paper where the picture would be";
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues[0].pageIndex, 0);
    EXPECT_FALSE(issues[0].pageFailed) << "the rest of the page is fine";
    EXPECT_NE(issues[0].message.find("qr.jb2"), std::string::npos) << issues[0].message;
    EXPECT_NE(issues[0].message.find("JBIG2图片无法解码"), std::string::npos) << issues[0].message;
}

// The page-information segment is read before anything is decoded: in every
// organisation its size is found; a page past a picture's cap is refused
// undecoded, and smaller pages are charged their declared size first, so a
// few bytes declaring 6000 x 6000 cost what they declare, not what sampling
// hands back.
TEST(Jbig2, DeclaredPageSizeIsChargedBeforeDecoding) {
    std::vector<std::pair<int, int>> modules;
    const Bitmap qr = QrCode(kInvoiceCode, 2, &modules);
    for (const Form& form : QrForms(qr, modules, 2)) {
        SCOPED_TRACE(form.name);
        std::int64_t w = 0, h = 0;
        EXPECT_TRUE(ofd::Jbig2PageSize(form.bytes, w, h));
        EXPECT_EQ(w, qr.width);
        EXPECT_EQ(h, qr.height);
    }
    auto declaring = [&](int side) {
        return jbig2test::Segment(0, 48, 1, {}, jbig2test::PageInfo(Bitmap{side, side, {}})) +
               jbig2test::Segment(1, 38, 1, {}, jbig2test::GenericRegionData(qr));
    };
    auto pictures = [&](const std::string& jb2, int count) {
        std::string objects, media;
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(100 + i), name = "q" + id + ".jb2";
            objects += "<ofd:ImageObject ID=\"" + std::to_string(10 + i) +
                       "\" Boundary=\"10 10 30 30\" CTM=\"30 0 0 30 0 0\" ResourceID=\"" + id +
                       "\"/>";
            media += "<ofd:MultiMedia ID=\"" + id + "\" Type=\"Image\"><ofd:MediaFile>" + name +
                     "</ofd:MediaFile></ofd:MultiMedia>";
            files.push_back({"Doc_0/Res/" + name, jb2});
        }
        return ofdtest::MakeOfd(objects, "<ofd:MultiMedias>" + media + "</ofd:MultiMedias>", files,
                                "0 0 100 50");
    };

    auto tooLarge = ofd::Document::Open(pictures(declaring(15000), 10));
    std::vector<ofd::PageIssue> issues;
    tooLarge->SetIssueSink([&](const ofd::PageIssue& i) { issues.push_back(i); });
    tooLarge->RenderSvg(0);
    ASSERT_EQ(issues.size(), 10u);
    EXPECT_NE(issues[0].message.find("图片尺寸过大"), std::string::npos) << issues[0].message;

    auto pastBudget = ofd::Document::Open(pictures(declaring(6000), 2));
    ofd::RenderBudget::Limits limits = pastBudget->Budget().Max();
    limits.imagePixels = 50'000'000;
    pastBudget->Budget() = ofd::RenderBudget(limits);
    try {
        pastBudget->RenderSvg(0);
        ADD_FAILURE() << "two pictures of 36 million pixels were decoded within 50 million";
    } catch (const ofd::BudgetError& e) {
        EXPECT_NE(std::string(e.what()).find("图片解码像素超过"), std::string::npos) << e.what();
    }
}

}  // namespace
