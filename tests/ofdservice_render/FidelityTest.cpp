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

}  // namespace
