// Small documents that would cost gigabytes or minutes end with the budget's
// error, naming the limit; real documents stay far inside every limit.
#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "OfdRender.h"
#include "OfdXml.h"
#include "Outline.h"
#include "PageImages.h"
#include "TestData.h"
#include "ZipBuilder.h"

namespace {

using ofdtest::MakeOfd;
using ofdtest::MakeZip;

// A document of `pages` pages that all show one Content.xml holding `layerXml`.
std::string ManyPages(int pages, const std::string& layerXml, const std::string& box,
                      const std::string& publicRes = "",
                      std::vector<std::pair<std::string, std::string>> extra = {}) {
    const std::string ns = ofdtest::kNs;
    std::string list;
    for (int i = 0; i < pages; ++i)
        list += "<ofd:Page ID=\"" + std::to_string(i + 1) + "\" BaseLoc=\"Pages/P/Content.xml\"/>";
    std::vector<std::pair<std::string, std::string>> files = {
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></"
                        "ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml", "<ofd:Document " + ns +
                                   "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>" + box +
                                   "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml<"
                                   "/ofd:PublicRes></ofd:CommonData><ofd:Pages>" +
                                   list + "</ofd:Pages></ofd:Document>"},
        {"Doc_0/PublicRes.xml", "<ofd:Res " + ns + " BaseLoc=\"Res\">" + publicRes + "</ofd:Res>"},
        {"Doc_0/Pages/P/Content.xml", "<ofd:Page " + ns + "><ofd:Content><ofd:Layer ID=\"9\">" +
                                          layerXml + "</ofd:Layer></ofd:Content></ofd:Page>"},
    };
    for (auto& e : extra) files.push_back(std::move(e));
    return MakeZip(files);
}

std::string RandomPath(int points, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, 210), y(0, 297);
    std::string d = "M " + std::to_string(x(rng)) + " " + std::to_string(y(rng));
    for (int i = 1; i < points; ++i)
        d += " L " + std::to_string(x(rng)) + " " + std::to_string(y(rng));
    return d;
}

std::string Path(const std::string& data, const std::string& attrs) {
    return R"(<ofd:PathObject ID="3" Boundary="0 0 210 297" )" + attrs +
           R"(><ofd:FillColor Value="0 0 255"/><ofd:AbbreviatedData>)" + data +
           "</ofd:AbbreviatedData></ofd:PathObject>";
}

std::string Png(int w, int h) {
    return pagetest::MakePng(w, h, [](cairo_t*) {});
}

// Pictures Res/0.png .. Res/<count-1>.png, all holding `png`, as MultiMedia
// resources 100.. of a PublicRes, and ImageObjects showing them.
struct Pictures {
    std::string res, layer;
    std::vector<std::pair<std::string, std::string>> files;
};
Pictures DistinctPictures(int count, const std::string& png) {
    Pictures p;
    for (int i = 0; i < count; ++i) {
        std::string id = std::to_string(100 + i), file = std::to_string(i) + ".png";
        p.res += "<ofd:MultiMedia ID=\"" + id + "\" Type=\"Image\"><ofd:MediaFile>" + file +
                 "</ofd:MediaFile></ofd:MultiMedia>";
        p.layer += "<ofd:ImageObject ID=\"" + std::to_string(1000 + i) +
                   "\" Boundary=\"0 0 10 10\" CTM=\"10 0 0 10 0 0\" ResourceID=\"" + id + "\"/>";
        p.files.emplace_back("Doc_0/Res/" + file, png);
    }
    p.res = "<ofd:MultiMedias>" + p.res + "</ofd:MultiMedias>";
    return p;
}

// Runs `convert` on the document and returns the BudgetError's message, or
// "" when it converted.
std::string BudgetMessage(ofd::Document& doc, const std::function<void(ofd::Document&)>& convert) {
    try {
        convert(doc);
    } catch (const ofd::BudgetError& e) {
        return e.what();
    }
    return "";
}

void AllSvg(ofd::Document& d) {
    for (int i = 0; i < d.PageCount(); ++i) d.RenderSvg(i);
}
void AllPng(ofd::Document& d) {
    d.CheckPngPages(4960, 6968);
    for (int i = 0; i < d.PageCount(); ++i) d.RenderPng(i, 4960, 6968);
}

}  // namespace

// Each hostile document ends with the limit it reaches, at the limits sized
// from its own bytes, before it costs more than a few seconds.
TEST(Budget, HostileDocumentsEndWithTheLimitTheyReach) {
    const std::string selfTwice =
        R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="80" Width="5" Height="5"><ofd:Content><ofd:CompositeObject ID="81" Boundary="0 0 5 5" ResourceID="80" Alpha="128"/><ofd:CompositeObject ID="82" Boundary="0 0 5 5" ResourceID="80" Alpha="128"/><ofd:PathObject ID="83" Boundary="0 0 5 5" Fill="true"><ofd:FillColor Value="0 0 255"/><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 C</ofd:AbbreviatedData></ofd:PathObject></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)";
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(ofd::Document&)> convert;
        const char* limit;  // part of the message
    } cases[] = {
        {"one stroked path of 30,000 random points",
         MakeOfd(Path(RandomPath(30000, 1), ""), "", {}, "0 0 210 297"), AllPng, "路径过于复杂"},
        {"one filled path of 700,000 random points",
         MakeOfd(Path(RandomPath(700000, 2), R"(Fill="true" Stroke="false")"), "", {},
                 "0 0 210 297"),
         AllPng, "路径过于复杂"},
        {"a composite unit with opacity that draws itself twice, as page images",
         MakeOfd(R"(<ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="80" Alpha="128"/>)",
                 selfTwice),
         AllPng, "绘制的对象"},
        {"a composite unit that draws itself twice, as SVG",
         MakeOfd(R"(<ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="80"/>)", selfTwice),
         AllSvg, "绘制的对象"},
        {"page images of 200 tiny pages", ManyPages(200, "", "0 0 1 1"), AllPng, "页面图像总像素"},
        {"1,001 pages as SVG", ManyPages(1001, "", "0 0 10 10"), AllSvg, "共1001页"},
        {"1,001 pages as page images", ManyPages(1001, "", "0 0 10 10"), AllPng, "共1001页"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ofd::Document::Open(c.bytes);
        std::string message = BudgetMessage(*doc, [&](ofd::Document& d) {
            d.Budget().CheckPageCount(d.PageCount());
            c.convert(d);
        });
        EXPECT_EQ(message.rfind("文档过大：", 0), 0u) << message;
        EXPECT_NE(message.find(c.limit), std::string::npos) << message;
    }
}

// A document's PDF is handed over as it is made, so that each piece is
// charged before the next page is drawn: past the budget the conversion ends
// there, with the limit's message, long before the whole would be made.
TEST(Budget, PdfIsChargedAsItIsWritten) {
    const auto doc = ofd::Document::Open(
        ManyPages(60, Path(RandomPath(3000, 3), R"(Fill="true")"), "0 0 210 297"));
    std::size_t whole = 0;
    doc->RenderPdf([&](std::string_view piece) { whole += piece.size(); });
    ofd::RenderBudget::Limits limits = ofd::RenderBudget::ForDocument(0, 60);
    limits.outputBytes = static_cast<std::int64_t>(whole / 4);
    doc->Budget() = ofd::RenderBudget(limits);
    std::size_t written = 0;
    const std::string message = BudgetMessage(*doc, [&](ofd::Document& d) {
        d.RenderPdf([&](std::string_view piece) {
            d.Budget().ChargeOutputBytes(static_cast<std::int64_t>(piece.size()));
            written += piece.size();
        });
    });
    EXPECT_EQ(message.rfind("文档过大：转换结果超过", 0), 0u) << message;
    EXPECT_LT(written, whole / 3);
}

// A page list past the document's page limit is refused as it is read, by
// every reader of it, before anything is built for each page.
TEST(Budget, APageListPastThePageLimitIsRefused) {
    const std::string doc = ManyPages(ofd::xml::kMaxDocumentPages + 1, "", "0 0 10 10");
    const std::string at = ManyPages(ofd::xml::kMaxDocumentPages, "", "0 0 10 10");
    const struct {
        const char* name;
        std::function<void(const std::string&)> read;
    } readers[] = {
        {"the drawing's model", [](const std::string& b) { ofd::Document::Open(b); }},
        {"the outline", [](const std::string& b) { ofd::ReadOfdOutline(*ofd::Package::Open(b)); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        try {
            r.read(doc);
            ADD_FAILURE() << "read";
        } catch (const ofd::PackageError& e) {
            EXPECT_STREQ(e.what(), "文档页数超过2万页的限制");
        }
        EXPECT_NO_THROW(r.read(at));
    }
}

// 200,000 stamps of one seal share its picture: it is decoded once, but
// placing each stamp is drawing work.
TEST(Budget, StampsShareTheirPictureAndAreCharged) {
    auto doc = ofd::Document::Open(MakeOfd("", "", {}, "0 0 210 297"));
    auto picture = std::make_shared<const std::string>(Png(40, 40));
    std::vector<ofd::SealStamp> stamps(200'000,
                                       ofd::SealStamp{1, 10, 10, 40, 40, "png", picture, {}});
    doc->SetSealStamps(stamps);
    std::string message = BudgetMessage(*doc, AllSvg);
    EXPECT_NE(message.find("绘制的对象"), std::string::npos) << message;

    stamps.resize(100);
    auto few = ofd::Document::Open(MakeOfd("", "", {}, "0 0 210 297"));
    few->SetSealStamps(stamps);
    std::string svg = few->RenderSvg(0);
    std::size_t pictures = 0;
    for (auto at = svg.find("<image "); at != std::string::npos; at = svg.find("<image ", at + 1))
        ++pictures;
    EXPECT_EQ(pictures, 1u) << "one picture, placed 100 times";
}

// Decoding is charged per picture decoded, not per use: one picture on every
// page decodes once; as many distinct pictures each decode.
TEST(Budget, PicturesAreDecodedOncePerDocumentAndCharged) {
    const std::string png = Png(1000, 1000);  // a million pixels
    ofd::RenderBudget::Limits limits = ofd::RenderBudget::ForDocument(0, 1);
    limits.imagePixels = 5'000'000;

    Pictures one = DistinctPictures(1, png);
    auto reused = ofd::Document::Open(ManyPages(20, one.layer, "0 0 20 20", one.res, one.files));
    reused->Budget() = ofd::RenderBudget(limits);
    for (int i = 0; i < reused->PageCount(); ++i) EXPECT_NO_THROW(reused->RenderPng(i, 50, 50));

    Pictures many = DistinctPictures(8, png);
    auto distinct =
        ofd::Document::Open(ManyPages(1, many.layer, "0 0 20 20", many.res, many.files));
    distinct->Budget() = ofd::RenderBudget(limits);
    std::string message =
        BudgetMessage(*distinct, [](ofd::Document& d) { d.RenderPng(0, 50, 50); });
    EXPECT_NE(message.find("图片解码像素"), std::string::npos) << message;
}

// One picture on 50 pages goes into every SVG page: the answer is what is capped.
TEST(Budget, AnswerBytesAreCappedAcrossPages) {
    Pictures one = DistinctPictures(1, Png(300, 300));
    auto doc = ofd::Document::Open(ManyPages(50, one.layer, "0 0 20 20", one.res, one.files));
    ofd::RenderBudget::Limits limits = doc->Budget().Max();
    limits.outputBytes = 10 * one.files[0].second.size();
    doc->Budget() = ofd::RenderBudget(limits);
    std::string message = BudgetMessage(*doc, AllSvg);
    EXPECT_NE(message.find("转换结果超过"), std::string::npos) << message;
}

// The sample documents, SVG and page images at the reader's size, convert
// within a tenth of every limit on what a page may hold (pixels and answer
// bytes grow with the page count by design).
TEST(Budget, RealDocumentsFitInATenthOfEveryContentLimit) {
    for (const char* name :
         {"invoice.ofd", "invoice-5pages-sealed.ofd", "fonts-images-3pages.ofd"}) {
        SCOPED_TRACE(name);
        const std::string bytes = testdata::Read(name);
        auto doc = ofd::Document::Open(bytes);
        ofd::RenderBudget::Limits l = doc->Budget().Max();
        for (std::int64_t* v : {&l.imagePixels, &l.drawWork, &l.edgeWork}) *v /= 10;
        doc->Budget() = ofd::RenderBudget(l);
        EXPECT_EQ(BudgetMessage(*doc, AllSvg), "");
        EXPECT_EQ(BudgetMessage(*doc, AllPng), "");
    }
}

TEST(Budget, StopFlagEndsARender) {
    auto doc = ofd::Document::Open(
        ManyPages(3, Path(RandomPath(2000, 3), R"(Fill="true")"), "0 0 210 297"));
    std::atomic<bool> stop{true};
    doc->Budget().SetStopFlag(&stop);
    std::string message = BudgetMessage(*doc, AllPng);
    EXPECT_NE(message.find("服务正在停止"), std::string::npos) << message;
}
