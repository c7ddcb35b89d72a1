// `ofdservice thumbnail`: the first page fitted into SIZE x SIZE, OFD and PDF
// known by content; a file that cannot be drawn, hostile or broken, ends with
// an error and leaves the folder as it was, an earlier thumbnail included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "PdfInvoiceFixture.h"
#include "TestData.h"
#include "TestSupport.h"
#include "ThumbnailCommand.h"
#include "ZipBuilder.h"

namespace {

namespace fs = std::filesystem;

struct PngSize {
    int width = 0, height = 0;
};

// Width and height from the PNG header; 0 x 0 when `bytes` are no PNG.
PngSize SizeOf(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
    auto be32 = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Everything under `dir`, as paths relative to it.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

std::string RandomStroke(int points) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> x(0, 210), y(0, 297);
    std::string d = "M 0 0";
    for (int i = 1; i < points; ++i)
        d += " L " + std::to_string(x(rng)) + " " + std::to_string(y(rng));
    return R"(<ofd:PathObject ID="3" Boundary="0 0 210 297"><ofd:AbbreviatedData>)" + d +
           "</ofd:AbbreviatedData></ofd:PathObject>";
}

class ThumbnailTest : public ::testing::Test {
  protected:
    std::string Put(const std::string& name, const std::string& bytes) {
        const fs::path p = m_tmp.Path() / name;
        coretest::WriteFile(p, bytes);
        return p.string();
    }
    int Run(const std::vector<std::string>& args) {
        std::ostringstream err;
        const int rc = ofd::cli::RunThumbnail(args, err);
        m_err = err.str();
        return rc;
    }
    std::string Out() const { return (m_tmp.Path() / "out.png").string(); }

    coretest::TempFolder m_tmp;
    std::string m_err;
};

// The page keeps its shape: its longer side is SIZE. An invoice is wider
// than high, the 5-page document's first page and the PDF's A4 higher.
TEST_F(ThumbnailTest, FirstPageFitsTheAskedSize) {
    const std::string pdf =
        Put("saved-as.ofd", invoicetest::MakePdf(invoicetest::DigitalPage()));  // known by content
    struct Case {
        std::string file;
        int size;
        bool wide;
    } cases[] = {
        {testdata::Path("invoice.ofd").string(), 128, true},
        {testdata::Path("invoice-5pages-sealed.ofd").string(), 256, true},
        {pdf, 128, true},
        {testdata::Path("fonts-images-3pages.ofd").string(), 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Run({c.file, Out(), std::to_string(c.size)}), 0) << m_err;
        const PngSize got = SizeOf(coretest::ReadFile(Out()));
        EXPECT_EQ(c.wide ? got.width : got.height, c.size);
        EXPECT_GT(c.wide ? got.height : got.width, 0);
        EXPECT_LE(c.wide ? got.height : got.width, c.size);
    }
}

// Hostile and broken files end with an error naming the reason; the folder
// holds what it held, an earlier OUT.png unchanged, no temporary file.
TEST_F(ThumbnailTest, UnreadableFilesWriteNothing) {
    const std::string selfTwice =
        R"(<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="80" Width="5" Height="5"><ofd:Content><ofd:CompositeObject ID="81" Boundary="0 0 5 5" ResourceID="80" Alpha="128"/><ofd:CompositeObject ID="82" Boundary="0 0 5 5" ResourceID="80" Alpha="128"/></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)";
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a path of 30,000 random points",
         Put("path.ofd", ofdtest::MakeOfd(RandomStroke(30000), "", {}, "0 0 210 297")), "文档过大"},
        {"a composite unit that draws itself twice",
         Put("self.ofd",
             ofdtest::MakeOfd(
                 R"(<ofd:CompositeObject ID="4" Boundary="0 0 5 5" ResourceID="80" Alpha="128"/>)",
                 selfTwice)),
         "文档过大"},
        {"a zip without OFD.xml", Put("plain.ofd", ofdtest::MakeZip({{"a.txt", "text"}})), ""},
        {"a truncated PDF",
         Put("cut.pdf", invoicetest::MakePdf(invoicetest::DigitalPage()).substr(0, 400)), ""},
        {"no file", (m_tmp.Path() / "missing.ofd").string(), "无法打开文件"},
        {"a folder", m_tmp.Path().string(), "无法打开文件"},
    };
    Put("out.png", "earlier thumbnail");
    const std::set<std::string> before = Listing(m_tmp.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run({c.file, Out(), "128"}), 1);
        EXPECT_NE(m_err.find(c.reason), std::string::npos) << m_err;
        EXPECT_EQ(Listing(m_tmp.Path()), before);
        EXPECT_EQ(coretest::ReadFile(Out()), "earlier thumbnail");
    }
}

// File managers hand the thumbnailer any name: a FIFO, also through a link,
// is refused at once rather than waited on.
TEST_F(ThumbnailTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    const fs::path fifo = m_tmp.Path() / "pipe.ofd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = m_tmp.Path() / "link.ofd";
    fs::create_symlink(fifo, link);
    for (const fs::path& p : {fifo, link}) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(Run({p.string(), Out(), "128"}), 1);
        EXPECT_NE(m_err.find("不是普通文件"), std::string::npos) << m_err;
        EXPECT_FALSE(fs::exists(Out()));
    }
}

// The PNG is written under a name of its own: a link planted under the
// name the temporary file used to have (OUT.tmp<pid>) is not followed.
TEST_F(ThumbnailTest, APlantedLinkIsNotFollowed) {
    const std::string victim = Put("victim.txt", "the user's own file");
    fs::create_symlink(victim, Out() + ".tmp" + std::to_string(::getpid()));
    ASSERT_EQ(Run({testdata::Path("invoice.ofd").string(), Out(), "64"}), 0) << m_err;
    EXPECT_EQ(coretest::ReadFile(victim), "the user's own file");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out())));
    EXPECT_EQ(SizeOf(coretest::ReadFile(Out())).width, 64);
}

// The time limit counts from the first byte read: opening a long page list
// and reading its seals are within it, not only the drawing.
TEST_F(ThumbnailTest, TheTimeLimitCoversOpening) {
    std::string pages;
    for (int i = 0; i < 3000; ++i)
        pages += "<Page ID=\"" + std::to_string(i + 1) + "\" BaseLoc=\"P/Content.xml\"/>";
    const std::string file =
        Put("long.ofd",
            ofdtest::MakeZip(
                {{"OFD.xml", "<OFD><DocBody><DocRoot>D/Document.xml</DocRoot></DocBody></OFD>"},
                 {"D/Document.xml", "<Document><Pages>" + pages + "</Pages></Document>"},
                 {"D/P/Content.xml", "<Page><Content/></Page>"}}));
    std::ostringstream err;
    EXPECT_EQ(ofd::cli::RunThumbnail({file, Out(), "16"}, err, std::chrono::milliseconds(1)), 1);
    EXPECT_EQ(err.str(), file + ": 生成缩略图超过1毫秒的时间限制\n");
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(ThumbnailTest, BadArgumentsAreRefused) {
    const std::string invoice = testdata::Path("invoice.ofd").string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {invoice, Out()},
             {invoice, Out(), "0"},
             {invoice, Out(), "-5"},
             {invoice, Out(), "128px"},
             {invoice, Out(), std::to_string(ofd::cli::kMaxThumbnailSize + 1)},
             {invoice, Out(), "128", "extra"}}) {
        EXPECT_EQ(Run(args), 2) << args.size();
        EXPECT_FALSE(fs::exists(Out()));
    }
}

}  // namespace
