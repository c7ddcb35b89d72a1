// A page the service cannot read still goes out (with a notice on it), and
// the service log says which page and why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "OfdServer.h"
#include "TestZip.h"
#include "support/Base64.h"
#include "support/Log.h"

namespace {

// Everything logged into `folder`'s log files, whatever their day.
std::string LogText(const std::filesystem::path& folder) {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(folder / "lqreader" / "lqreaderlog")) {
        std::ifstream f(e.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return all;
}

std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

TEST(OfdServerPages, AnUnreadablePageIsLoggedAndStillConverted) {
    const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const std::string ofd = ofdtest::MakeZip({
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></"
                        "ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
             "<ofd:Page ID=\"2\" "
             "BaseLoc=\"Pages/Page_1/Missing.xml\"/></ofd:Pages></ofd:Document>"},
        {"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page " + ns + "/>"},
    });
    const std::string reason = "第2页：页面内容：缺少文件 /Doc_0/Pages/Page_1/Missing.xml";
    // The log goes to a folder of this test's own.
    const auto folder =
        std::filesystem::temp_directory_path() / ("ofdpagelog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const std::string restore = oldState ? oldState : "";
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    ofd::server::Outcome out = ofd::server::HandleRequestXml(
        "<REQUEST><REQUEST_PARAM><ACTION>OFDImgSvg</ACTION><OFD_BYTES>" + Base64Encode(ofd) +
        "</OFD_BYTES><IMG_TYPE>0</IMG_TYPE></REQUEST_PARAM></REQUEST>");
    EXPECT_EQ(out.code, 0) << out.message;
    EXPECT_EQ(Count(out.data, "<PAGE>"), 2u) << "both pages go out";
    oldState ? ::setenv("XDG_STATE_HOME", restore.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(Count(LogText(folder), reason), 1u) << LogText(folder);
    std::filesystem::remove_all(folder);
}

}  // namespace
