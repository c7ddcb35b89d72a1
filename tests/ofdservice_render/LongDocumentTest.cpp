// `convert` of long documents: every page written whatever the page count,
// and a conversion that fails part-way leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "ConvertCommand.h"
#include "LargeOfd.h"
#include "OfdRender.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

// Names in `dir`, sorted; empty when it does not exist.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// 900 pages make more SVG than a service answer may hold; the command line
// writes them one by one, each page as the document draws it alone.
TEST(LongDocument, ConvertWritesEveryPage) {
    coretest::TempFolder temp;
    const fs::path work = temp.Path() / "work";
    fs::create_directories(work);
    const std::string bytes = ofdtest::MakeLongOfd(900);
    coretest::WriteFile(work / "long.ofd", bytes);
    std::ostringstream out, err;
    ASSERT_EQ(ofd::cli::RunConvert(
                  {(work / "long.ofd").string(), (work / "out").string(), "--no-seals"}, out, err),
              0)
        << err.str();
    EXPECT_NE(out.str().find(": 900 页"), std::string::npos) << out.str();
    EXPECT_EQ(Listing(work / "out").size(), 900u);
    auto doc = ofd::Document::Open(bytes);
    for (int page : {1, 2, 3, 899, 900})
        EXPECT_EQ(coretest::ReadFile(work / "out" / ("page-" + std::to_string(page) + ".svg")),
                  doc->RenderSvg(page - 1))
            << page;
    // Only the output folder: no staging folder left beside it.
    EXPECT_EQ(Listing(work), (std::vector<std::string>{"long.ofd", "out"}));
}

// Pages drawn one after another hold one page's entries at a time: once a
// page is drawn, what the package holds inflated is back to the fonts and
// pictures, however many pages came before.
TEST(LongDocument, EntriesAreLetGoPageByPage) {
    const int count = 90;
    auto doc = ofd::Document::Open(ofdtest::MakeLongOfd(count));
    const ofd::Package& pkg = doc->GetPackage();
    int drawn = 0;
    std::size_t heldByResources = 0, mostHeldAfter = 0;
    for (int i = 0; i < doc->PageCount(); ++i) {
        if (doc->RenderSvg(i).find("<svg") != std::string::npos) ++drawn;
        if (i == 2) heldByResources = pkg.BytesHeld();  // the three kinds of page seen
        if (i > 2) mostHeldAfter = std::max(mostHeldAfter, pkg.BytesHeld());
    }
    EXPECT_EQ(drawn, count);
    EXPECT_GT(heldByResources, 0u);
    EXPECT_EQ(mostHeldAfter, heldByResources);
    // Every page's content was read, and let go.
    EXPECT_GT(pkg.BytesInflated(), heldByResources + count * std::size_t{10000});
}

// Entries are inflated as they are read: one that turns out damaged after
// the pages are drawn (here the signature list the seal check reads) still
// fails the conversion before any page is in place.
TEST(LongDocument, AnEntryDamagedPastThePagesWritesNothing) {
    const std::string ns = ofdtest::kNs;
    std::string bytes = ofdtest::MakeZip({
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                        "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>"
                        "</ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml", "<ofd:Document " + ns +
                                   "><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"P1.xml\"/>"
                                   "</ofd:Pages></ofd:Document>"},
        {"Doc_0/P1.xml", "<ofd:Page " + ns + "><ofd:Content/></ofd:Page>"},
        {"Doc_0/Signs/Signatures.xml", "<ofd:Signatures " + ns +
                                           "><ofd:Signature ID=\"1\" "
                                           "BaseLoc=\"Sign_0/Signature.xml\"/></ofd:Signatures>"},
    });
    // Spoil the list's deflated data, just past its local header's name.
    const std::size_t data = bytes.find("Doc_0/Signs/Signatures.xml") + 26;
    for (std::size_t i = data; i < data + 6; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    coretest::TempFolder temp;
    const fs::path work = temp.Path() / "work";
    fs::create_directories(work);
    coretest::WriteFile(work / "damaged.ofd", bytes);
    std::ostringstream out, err;
    // Without seal pictures nothing reads the list until the pages are drawn.
    EXPECT_EQ(
        ofd::cli::RunConvert(
            {(work / "damaged.ofd").string(), (work / "out").string(), "--no-seals"}, out, err),
        1);
    EXPECT_NE(err.str().find("Doc_0/Signs/Signatures.xml 已损坏"), std::string::npos) << err.str();
    EXPECT_EQ(Listing(work), std::vector<std::string>{"damaged.ofd"});
}

// A page drawn again (its parsed content let go in between) comes out the same.
TEST(LongDocument, PagesDrawnAgainAreTheSame) {
    auto doc = ofd::Document::Open(testdata::Read("fonts-images-3pages.ofd"));
    const std::string first = doc->RenderSvg(1);
    doc->RenderSvg(2);
    EXPECT_EQ(doc->RenderSvg(1), first);
    EXPECT_FALSE(doc->RenderPngAtDpi(1, 10).empty());
}

// Page 3 of 3 is past the drawing budget: the conversion ends with the limit
// named, and neither a new output folder nor an existing one gets any page.
TEST(LongDocument, AFailedConversionWritesNothing) {
    const std::string selfTwice =
        R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="80" Width="5" Height="5"><ofd:Content><ofd:CompositeObject ID="81" Boundary="0 0 5 5" ResourceID="80"/><ofd:CompositeObject ID="82" Boundary="0 0 5 5" ResourceID="80"/><ofd:PathObject ID="83" Boundary="0 0 5 5" Fill="true"><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 C</ofd:AbbreviatedData></ofd:PathObject></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)";
    const std::string ns = ofdtest::kNs;
    auto page = [&](const std::string& layer) {
        return "<ofd:Page " + ns + "><ofd:Content><ofd:Layer ID=\"2\">" + layer +
               "</ofd:Layer></ofd:Content></ofd:Page>";
    };
    const std::string bytes = ofdtest::MakeZip({
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></"
                        "ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></"
             "ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData><ofd:Pages>"
             "<ofd:Page ID=\"1\" BaseLoc=\"P1.xml\"/><ofd:Page ID=\"2\" BaseLoc=\"P1.xml\"/>"
             "<ofd:Page ID=\"3\" BaseLoc=\"P3.xml\"/></ofd:Pages></ofd:Document>"},
        {"Doc_0/PublicRes.xml", "<ofd:Res " + ns + ">" + selfTwice + "</ofd:Res>"},
        {"Doc_0/P1.xml",
         page(
             R"(<ofd:PathObject ID="5" Boundary="0 0 5 5" Fill="true"><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 C</ofd:AbbreviatedData></ofd:PathObject>)")},
        {"Doc_0/P3.xml",
         page(R"(<ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="80"/>)")},
    });
    coretest::TempFolder temp;
    const fs::path work = temp.Path() / "work";
    fs::create_directories(work);
    coretest::WriteFile(work / "bad.ofd", bytes);
    fs::create_directories(work / "existing");
    coretest::WriteFile(work / "existing" / "page-1.svg", "earlier");
    for (const char* target : {"new", "existing", "nested/new/"}) {
        SCOPED_TRACE(target);
        std::ostringstream out, err;
        EXPECT_EQ(ofd::cli::RunConvert(
                      {(work / "bad.ofd").string(), (work / target).string(), "--png"}, out, err),
                  1);
        EXPECT_NE(err.str().find("文档过大：绘制的对象"), std::string::npos) << err.str();
    }
    EXPECT_EQ(Listing(work), (std::vector<std::string>{"bad.ofd", "existing", "nested"}));
    EXPECT_EQ(Listing(work / "nested"), std::vector<std::string>{});
    EXPECT_EQ(Listing(work / "existing"), std::vector<std::string>{"page-1.svg"});
    EXPECT_EQ(coretest::ReadFile(work / "existing" / "page-1.svg"), "earlier");
}

}  // namespace
