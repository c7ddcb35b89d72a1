// A document whose seal pictures cannot be read is still drawn by every
// action and command that draws it, and each says the same reason once on
// its own channel: the service's log, the command's standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "OfdServer.h"
#include "SheetCommand.h"
#include "TestSupport.h"
#include "TestZip.h"
#include "ThumbnailCommand.h"
#include "support/Base64.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSignatures = "Doc_0/Signs/Signatures.xml";
// The exact reason each channel must carry once, naming the damaged list's path inside the
// package.
const std::string kReason = std::string("印章图片读取失败：OFD文件中的 ") + kSignatures + " 已损坏";

// One blank page and a signature list whose stored checksum is wrong: the
// pages open, reading the seals finds the list damaged.
std::string DamagedSignatureList() {
    const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    // The pages are valid and only the signature list is spoiled, so drawing can succeed while
    // reading the seals fails.
    std::string zip = ofdtest::MakeZip({
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                        "<ofd:Signatures>" +
                        kSignatures + "</ofd:Signatures></ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox>"
             "</ofd:PageArea></ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" "
             "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>"},
        {"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page " + ns + "/>"},
        {kSignatures, "<ofd:Signatures " + ns +
                          "><ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                          "</ofd:Signatures>"},
    });
    // The central directory's record of the list: its CRC-32 at offset 16.
    const std::string name = kSignatures;
    // Walks each central directory header, which starts with "PK\x01\x02". In that header the file
    // name begins at byte 46 and the CRC-32 at byte 16.
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 1)) {
        if (zip.compare(at + 46, name.size(), name) == 0) {
            // XOR with the nonzero 0x5a always changes the checksum's first byte; only this
            // central directory record is touched.
            zip[at + 16] = static_cast<char>(zip[at + 16] ^ 0x5a);
            return zip;
        }
    }
    // Reached only if no central directory record carries the list's name.
    throw std::runtime_error("no central directory record of " + name);
}

std::size_t Count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    // Each search restarts one byte past the last hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// What the service logs while `act` runs, into a folder of its own.
std::string LoggedDuring(const fs::path& folder, const std::function<void()>& act) {
    // The old value is kept so it can be restored afterwards, or the variable unset if it was
    // absent, leaving later tests unaffected.
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const std::string restore = oldState ? oldState : "";
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    act();
    oldState ? ::setenv("XDG_STATE_HOME", restore.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    std::string all;
    // Every file in folder/lqreader/lqreaderlog is concatenated; if the folder is absent, the
    // result is "".
    const fs::path logs = folder / "lqreader" / "lqreaderlog";
    if (fs::exists(logs))
        for (const auto& e : fs::directory_iterator(logs)) {
            std::ifstream f(e.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    return all;
}

TEST(SealPictureFault, EveryActionAndCommandDrawsThePagesAndSaysWhyOnce) {
    coretest::TempFolder tmp;
    const std::string ofd = DamagedSignatureList();
    const std::string file = (tmp.Path() / "damaged.ofd").string();
    coretest::WriteFile(file, ofd);
    const std::string b64 = Base64Encode(ofd);

    struct Case {
        const char* name;
        // Runs it; its result code and what it said on its channel.
        std::function<std::pair<int, std::string>(const fs::path& dir)> run;
        std::string said;  // how the reason reads there
    };
    // params is captured by value because the returned runner outlives this call; b64 is captured
    // by reference and lives through the loop.
    const auto action = [&](const std::string& params) {
        return [&, params](const fs::path& dir) {
            ofd::server::Outcome out;
            const std::string log = LoggedDuring(dir, [&] {
                out = ofd::server::HandleRequestXml("<REQUEST><REQUEST_PARAM>" + params +
                                                    "<OFD_BYTES>" + b64 +
                                                    "</OFD_BYTES></REQUEST_PARAM></REQUEST>");
            });
            // The action must still return drawn output despite the unreadable seals.
            EXPECT_FALSE(out.data.empty()) << out.message;
            return std::make_pair(out.code, log);
        };
    };
    const std::vector<Case> cases = {
        {"OFDImgSvg", action("<ACTION>OFDImgSvg</ACTION><IMG_TYPE>0</IMG_TYPE>"),
         "ofdservice " + kReason},
        {"OFDImgSvg page images",
         action("<ACTION>OFDImgSvg</ACTION><IMG_TYPE>1</IMG_TYPE><WIDTH>100</WIDTH>"
                "<HEIGHT>100</HEIGHT>"),
         "ofdservice " + kReason},
        {"OFDToPdf", action("<ACTION>OFDToPdf</ACTION>"), "ofdservice " + kReason},
        {"thumbnail",
         [&](const fs::path& dir) {
             std::ostringstream err;
             const fs::path png = dir / "thumb.png";
             const int rc = ofd::cli::RunThumbnail({file, png.string(), "64"}, err);
             EXPECT_TRUE(fs::exists(png));
             return std::make_pair(rc, err.str());
         },
         file + ": " + kReason + "\n"},
        {"sheet",
         [&](const fs::path& dir) {
             std::ostringstream out, err;
             const fs::path pdf = dir / "sheet.pdf";
             const int rc = ofd::cli::RunSheet({file, "--pdf", pdf.string()}, out, err);
             EXPECT_TRUE(fs::exists(pdf));
             return std::make_pair(rc, err.str());
         },
         file + ": " + kReason + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate folder per case keeps one case's log out of the next case's count.
        const fs::path dir = tmp.Path() / c.name;
        fs::create_directories(dir);
        const auto [code, said] = c.run(dir);
        EXPECT_EQ(code, 0);
        // Exactly one occurrence: a missing reason fails the test, and so does a repeated one.
        EXPECT_EQ(Count(said, c.said), 1u) << said;
    }
}

}  // namespace
