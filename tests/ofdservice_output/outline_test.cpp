// "OFDOutline": the document's outline (an OFD's Outlines, a PDF's bookmarks)
// as XML, each entry with the page it goes to; none for a document without
// one; the document's own error for one that cannot be read. The reader's
// client through the real service on loopback, and against an older service
// that does not know the action.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "OfdServer.h"
#include "OutlineDocs.h"
#include "ServerFixture.h"
#include "ServiceFixture.h"
#include "service/Brthirdinvoice.h"
#include "support/Base64.h"

namespace {

ofd::server::Outcome AskOutline(const std::string& document) {
    return ofd::server::HandleRequestXml(
        "<REQUEST><REQUEST_PARAM><ACTION>OFDOutline</ACTION><OFD_BYTES>" + Base64Encode(document) +
        "</OFD_BYTES></REQUEST_PARAM></REQUEST>");
}

TEST(Outline, EntriesGoToTheirPages) {
    const struct {
        const char* name;
        std::string document;
        const char* xml;
    } cases[] = {
        {"OFD Outlines", outlinetest::OfdWithOutline(),
         "<OUTLINE><ITEM TITLE=\"发票\" PAGE=\"1\"></ITEM>"
         "<ITEM TITLE=\"销货清单\" PAGE=\"2\"><ITEM TITLE=\"第2页 &amp; 3\" PAGE=\"3\"></ITEM>"
         "<ITEM TITLE=\"第4页\" PAGE=\"5\"></ITEM></ITEM>"
         "<ITEM TITLE=\"说明\" PAGE=\"0\"></ITEM><ITEM TITLE=\"失效\" "
         "PAGE=\"0\"></ITEM></OUTLINE>"},
        {"PDF bookmarks", outlinetest::PdfWithBookmarks(),
         "<OUTLINE><ITEM TITLE=\"封面\" PAGE=\"1\"><ITEM TITLE=\"正文\" PAGE=\"2\"></ITEM></ITEM>"
         "<ITEM TITLE=\"附录\" PAGE=\"3\"></ITEM></OUTLINE>"},
        {"an OFD without", testdata::Read("invoice.ofd"), "<OUTLINE></OUTLINE>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ofd::server::Outcome out = AskOutline(c.document);
        ASSERT_EQ(out.code, 0) << out.message;
        EXPECT_EQ(Base64Decode(out.data), c.xml);
    }
}

// Titles of markup characters grow fourfold when escaped: the answer is
// checked as it grows and refused past its limit, naming it.
TEST(Outline, AnAnswerPastItsLimitIsRefused) {
    const std::string title(20000, '>');
    std::string entries;
    for (int i = 0; i < 60; ++i) entries += outlinetest::Entry("&gt;" + title, "10");
    const std::string sample = testdata::Read("invoice-5pages-sealed.ofd");
    const auto pkg = ofd::Package::Open(sample);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : pkg->Names()) {
        std::string bytes(*pkg->Read(name));
        if (name == "Doc_0/Document.xml")
            bytes.insert(bytes.find("</ofd:Document>"),
                         "<ofd:Outlines>" + entries + "</ofd:Outlines>");
        files.emplace_back(name, std::move(bytes));
    }
    const ofd::server::Outcome out = AskOutline(ofdtest::MakeZip(files));
    EXPECT_EQ(out.code, 1005);
    EXPECT_EQ(out.message, "文档过大：目录超过4MB的限制");
    EXPECT_TRUE(out.data.empty());
}

TEST(Outline, UnreadableDocumentsAreRefused) {
    for (const std::string& bytes :
         {std::string("not a document"), std::string("%PDF-1.4 broken")}) {
        const ofd::server::Outcome out = AskOutline(bytes);
        EXPECT_EQ(out.code, 1003) << bytes;
        EXPECT_FALSE(out.message.empty());
    }
}

TEST_F(ServiceTest, TheReadersClientGetsTheOutlineOrHearsTheActionIsUnknown) {
    RunningServer server;
    Env(0, server.Base(), std::chrono::milliseconds(60000));
    BrThirdInvoice op(*m_env);
    std::string xml;
    ASSERT_EQ(op.ParseOFDOutline(Base64Encode(outlinetest::PdfWithBookmarks()), xml), 0)
        << op.ErrorMessage;
    EXPECT_EQ(xml.rfind("<OUTLINE><ITEM TITLE=\"封面\" PAGE=\"1\">", 0), 0u) << xml;

    FakeService older([](const Recorded&) {
        return Reply{200, RelayReply("1002", "不支持的ACTION：OFDOutline", "")};
    });
    Env(0, older.Base());
    BrThirdInvoice op2(*m_env);
    xml = "untouched";
    EXPECT_EQ(op2.ParseOFDOutline(Base64Encode("PK"), xml), 1002);
    EXPECT_TRUE(op2.UnknownAction);
    EXPECT_EQ(xml, "untouched");

    FakeService broken([](const Recorded&) {
        return Reply{200, RelayReply("0", "", Base64Encode("<INVOICE/>"))};
    });
    Env(0, broken.Base());
    BrThirdInvoice op3(*m_env);
    EXPECT_EQ(op3.ParseOFDOutline(Base64Encode("PK"), xml), -2);
    EXPECT_FALSE(op3.UnknownAction);
}

}  // namespace
