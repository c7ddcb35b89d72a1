#include <gtest/gtest.h>

#include "OfdPackage.h"
#include "OfdXml.h"
#include "ZipBuilder.h"

namespace {

using ofd::Package;
using ofd::PackageError;

TEST(PackageNormalize, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\b/./c/../d", "a/b/d"},
        {"/Doc_0/Res/a.png", "Doc_0/Res/a.png"},
        {"../../etc/passwd", "etc/passwd"},  // never climbs above the root
        {"Doc_0//Pages///Page_0/", "Doc_0/Pages/Page_0"},
        {"./", ""},
        {"..", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Package::Normalize(c.in), c.out) << c.in;
}

TEST(PackageResolve, Table) {
    struct Case {
        const char* from;
        const char* ref;
        const char* out;
    } cases[] = {
        {"Doc_0/Document.xml", "Pages/Page_0/Content.xml", "Doc_0/Pages/Page_0/Content.xml"},
        {"Doc_0/Document.xml", "/Doc_0/PublicRes.xml", "Doc_0/PublicRes.xml"},
        {"Doc_0/Res/x.xml", "../Res/a.png", "Doc_0/Res/a.png"},
        {"Doc_0/Res/x.xml", "../../../../a.png", "a.png"},
        {"OFD.xml", " Doc_0/Document.xml\n", "Doc_0/Document.xml"},
        {"Doc_0/Document.xml", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Package::Resolve(c.from, c.ref), c.out) << c.ref;
}

std::string OpenError(const std::string& bytes, ofd::PackageLimits limits = {}) {
    try {
        Package::Open(bytes, limits);
    } catch (const PackageError& e) {
        return e.what();
    }
    return "";
}

TEST(PackageOpen, RejectsWhatIsNotAnOfdPackage) {
    const std::string ofdXml = "<OFD/>";
    std::string big(1 << 20, '\0');  // deflates to about 1 KB
    struct Case {
        const char* name;
        std::string bytes;
        ofd::PackageLimits limits;
        const char* message;
    } cases[] = {
        {"not a zip", "PK\x03\x04 certainly not", {}, "OFD文件不是有效的压缩包"},
        {"empty input", "", {}, "OFD文件内容为空"},
        {"no OFD.xml",
         ofdtest::MakeZip({{"Doc_0/Document.xml", "<x/>"}}),
         {},
         "OFD文件缺少OFD.xml"},
        {"entry over its cap",
         ofdtest::MakeZip({{"OFD.xml", ofdXml}, {"bomb.bin", big}}),
         {20000, 64 * 1024, 256u << 20},
         "解压后过大"},
        {"total over its cap",
         ofdtest::MakeZip({{"OFD.xml", ofdXml}, {"a.bin", big}, {"b.bin", big}}),
         {20000, 2u << 20, (3u << 20) / 2},
         "OFD文件解压后过大"},
        {"too many entries",
         ofdtest::MakeZip({{"OFD.xml", ofdXml}, {"a", "1"}, {"b", "2"}}),
         {2, 1024, 4096},
         "过多"},
    };
    for (const auto& c : cases) {
        std::string msg = OpenError(c.bytes, c.limits);
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.name << ": " << msg;
    }
}

TEST(PackageOpen, ReadsEntriesByNormalisedAndCaseInsensitiveName) {
    auto pkg = Package::Open(ofdtest::MakeZip({{"OFD.xml", "<OFD/>"},
                                               {"Doc_0/Res/a.png", "png"},
                                               {"doc_0/Pages/Page_0/Content.xml", "<Page/>"},
                                               {"Doc_0/", ""}}));
    EXPECT_EQ(pkg->Read("/Doc_0/Res/./a.png").value_or("?"), "png");
    EXPECT_EQ(pkg->Read("DOC_0/pages/page_0/content.xml").value_or("?"), "<Page/>");
    EXPECT_FALSE(pkg->Read("Doc_0/Res/b.png"));
    EXPECT_FALSE(pkg->Read(""));
    EXPECT_EQ(pkg->Names().size(), 3u);  // the folder entry is not a file
    // A reference that tries to climb out lands inside the package.
    EXPECT_EQ(pkg->Read(Package::Resolve("Doc_0/Res/x.xml", "../../../OFD.xml")).value_or("?"),
              "<OFD/>");
}

TEST(OfdXml, MatchesLocalNamesWithAnyPrefixOrNone) {
    for (const char* text : {
             "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Font ID=\"5\"/></ofd:Res>",
             "<Res xmlns=\"http://www.ofdspec.org/2016\"><Font ID=\"5\"/></Res>",
             "<x:Res xmlns:x=\"urn:other\"><x:Font ID=\"5\"/></x:Res>",
         }) {
        auto doc = ofd::xml::Doc::Parse(text);
        ASSERT_TRUE(doc) << text;
        auto font = ofd::xml::Child(doc->Root(), "Font");
        ASSERT_TRUE(font) << text;
        EXPECT_EQ(ofd::xml::Attr(font, "ID").value_or(""), "5");
    }
}

TEST(OfdXml, ReadsGbkAndStaysQuietOnBadBytes) {
    auto gbk =
        ofd::xml::Doc::Parse("<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xb2\xe2\xca\xd4</a>");
    ASSERT_TRUE(gbk);
    EXPECT_EQ(ofd::xml::Text(gbk->Root()), "测试");
    testing::internal::CaptureStderr();
    ofd::xml::Doc::Parse("<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xe6\xb5\x8b\xe8\xff\xff</a>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "libxml2 wrote to stderr";
}

TEST(OfdXml, RefusesDeepNestingAndExternalEntities) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_FALSE(ofd::xml::Doc::Parse(deep));
    auto doc = ofd::xml::Doc::Parse(
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>&e;</r>");
    if (doc) {
        EXPECT_EQ(ofd::xml::Text(doc->Root()), "");
    }
}

// A part may carry a DOCTYPE, but its entities never multiply: libxml2's
// amplification guard stops nested entities in an attribute or in text.
TEST(OfdXml, NestedEntitiesAreNotExpanded) {
    for (bool inAttribute : {true, false}) {
        SCOPED_TRACE(inAttribute ? "attribute" : "text");
        std::string text = "<!DOCTYPE Page [<!ENTITY a \"" + std::string(40, 'a') + "\">";
        for (char c = 'b'; c <= 'g'; ++c) {
            text += std::string("<!ENTITY ") + c + " \"";
            for (int i = 0; i < 10; ++i) text += std::string("&") + static_cast<char>(c - 1) + ";";
            text += "\">";
        }
        text += inAttribute ? "]><Page x=\"&g;\"/>" : "]><Page>&g;</Page>";
        std::string error;
        auto doc = ofd::xml::Doc::Parse(text, &error);
        if (doc) {
            EXPECT_LT(ofd::xml::Text(doc->Root()).size(), 1000u);
            EXPECT_LT(ofd::xml::Attr(doc->Root(), "x").value_or("").size(), 1000u);
        } else {
            EXPECT_NE(error, "");
        }
    }
    // Without a DOCTYPE a part reads as always.
    auto plain = ofd::xml::Doc::Parse("<Page><Content/></Page>");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(ofd::xml::Child(plain->Root(), "Content"));
}

}  // namespace
