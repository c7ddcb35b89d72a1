#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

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

// The message of the PackageError that reading `path` raises, "" when none.
std::string ReadError(const Package& pkg, const std::string& path) {
    try {
        pkg.Read(path);
    } catch (const PackageError& e) {
        return e.what();
    }
    return "";
}

std::string Text(const Package& pkg, const std::string& path) {
    const Package::Bytes bytes = pkg.Read(path);
    return bytes ? *bytes : "?";
}

// `zip` with the uncompressed size of entry `name` set to `size` in both its
// local header and the central directory, as a damaged or hostile zip may say.
std::string DeclareSize(std::string zip, const std::string& name, std::uint32_t size) {
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    for (std::size_t at = 0; (at = zip.find("PK", at)) != std::string::npos; at += 2) {
        if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0)
            put(at + 22);
        if (zip.compare(at, 4, "PK\x01\x02") == 0 && zip.compare(at + 46, name.size(), name) == 0)
            put(at + 24);
    }
    return zip;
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
        {"entry declared over its cap",
         ofdtest::MakeZip({{"OFD.xml", ofdXml}, {"bomb.bin", big}}),
         {.maxEntryBytes = 64 * 1024},
         "OFD文件中的 bomb.bin 解压后过大"},
        {"too many entries",
         ofdtest::MakeZip({{"OFD.xml", ofdXml}, {"a", "1"}, {"b", "2"}}),
         {.maxEntries = 2},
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
                                               {"Doc_0/", ""},
                                               {"Doc_0/Res/A.png", "upper"},
                                               {"Doc_0//Res/./a.png", "second"}}));
    EXPECT_EQ(pkg->BytesInflated(), 0u);                 // opening reads the directory only
    EXPECT_EQ(Text(*pkg, "/Doc_0/Res/./a.png"), "png");  // a name given twice: the first
    EXPECT_EQ(Text(*pkg, "Doc_0/Res/A.png"), "upper");   // an exact match wins
    EXPECT_EQ(Text(*pkg, "DOC_0/pages/page_0/content.xml"), "<Page/>");
    EXPECT_TRUE(pkg->Contains("doc_0/res/a.PNG"));
    EXPECT_FALSE(pkg->Read("Doc_0/Res/b.png"));
    EXPECT_FALSE(pkg->Contains("Doc_0/Res/b.png"));
    EXPECT_FALSE(pkg->Read(""));
    // The folder entry is not a file, the second name of a.png not another one.
    EXPECT_EQ(pkg->Names(),
              (std::vector<std::string>{"OFD.xml", "Doc_0/Res/a.png",
                                        "doc_0/Pages/Page_0/Content.xml", "Doc_0/Res/A.png"}));
    // A reference that tries to climb out lands inside the package.
    EXPECT_EQ(Text(*pkg, Package::Resolve("Doc_0/Res/x.xml", "../../../OFD.xml")), "<OFD/>");
}

// An entry is inflated when read, handed out again while someone holds it,
// and let go with its last holder, also when that outlives the package.
TEST(PackageRead, HoldsAnEntryOnlyWhileItIsHeld) {
    const std::string big(1 << 20, 'x');
    auto pkg = Package::Open(ofdtest::MakeZip({{"OFD.xml", "<OFD/>"}, {"big.bin", big}}));
    Package::Bytes first = pkg->Read("big.bin");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, big);
    EXPECT_EQ(pkg->Read("BIG.bin"), first);  // not inflated again
    EXPECT_EQ(pkg->BytesInflated(), big.size());
    EXPECT_EQ(pkg->BytesHeld(), big.size());
    first.reset();
    EXPECT_EQ(pkg->BytesHeld(), 0u);
    Package::Bytes again = pkg->Read("big.bin");
    EXPECT_EQ(pkg->BytesInflated(), 2 * big.size());  // read again, counted again
    pkg.reset();
    EXPECT_EQ(*again, big);
}

// A part parsed for one reader is handed to the next while it is held; the
// error tells a missing part from one that is not XML.
TEST(PackageRead, ParsesAPartOnceWhileItIsHeld) {
    auto pkg = Package::Open(ofdtest::MakeZip({{"OFD.xml", "<OFD/>"}, {"bad.xml", "<a>"}}));
    Package::Xml first = pkg->ReadXml("OFD.xml");
    ASSERT_TRUE(first);
    EXPECT_EQ(ofd::xml::LocalName(first->Root()), "OFD");
    EXPECT_EQ(pkg->ReadXml("/ofd.XML"), first);
    EXPECT_EQ(pkg->BytesInflated(), 6u);
    first.reset();
    EXPECT_TRUE(pkg->ReadXml("OFD.xml"));
    EXPECT_EQ(pkg->BytesInflated(), 12u);  // let go, so read and parsed again

    std::string error = "stale";
    EXPECT_FALSE(pkg->ReadXml("none.xml", &error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(pkg->ReadXml("bad.xml", &error));
    EXPECT_NE(error, "");
}

// Parsed parts are counted as their trees are built: a part with more nodes
// than may be held is refused before its tree is whole, and so is a part
// parsed while others hold what is left.
TEST(PackageRead, LimitsTheNodesOfPartsHeldAtOnce) {
    const auto elements = [](int n, const char* attrs) {
        std::string xml = "<list>";
        for (int i = 0; i < n; ++i) xml += std::string("<e") + attrs + "/>";
        return xml + "</list>";
    };
    auto pkg = Package::Open(ofdtest::MakeZip({{"OFD.xml", "<OFD/>"},
                                               {"big.xml", elements(2000, "")},
                                               {"a.xml", elements(200, " x='1' y='2'")},
                                               {"b.xml", elements(200, " x='1'")}}),
                             {.maxHeldXmlNodes = 1000});
    const auto readError = [&](const char* path) {
        try {
            pkg->ReadXml(path);
        } catch (const PackageError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(readError("big.xml"), "OFD文件中的 big.xml 过大：超过1000个XML节点的限制");
    Package::Xml a = pkg->ReadXml("a.xml");  // 601 nodes, attributes counted
    ASSERT_TRUE(a);
    EXPECT_NE(readError("b.xml"), "");  // 401 more than 399 left
    a.reset();
    EXPECT_TRUE(pkg->ReadXml("b.xml"));
}

// Each limit holds on what actually comes out of an entry, however often it
// is read, whatever its header says.
TEST(PackageRead, LimitsWhatIsInflated) {
    const std::string mb(1 << 20, '\0');  // deflates to about 1 KB
    const std::string three =
        ofdtest::MakeZip({{"OFD.xml", "<OFD/>"}, {"a.bin", mb}, {"b.bin", mb}, {"c.bin", mb}});
    const ofd::PackageLimits small{.maxEntryBytes = 2u << 20,
                                   .maxHeldBytes = (3u << 20) / 2,
                                   .maxReadBytes = (5u << 20) / 2,
                                   .readsPerPackageByte = 1};

    {
        SCOPED_TRACE("one at a time: more than may be held at once, within the budget");
        auto pkg = Package::Open(three, small);
        for (const char* name : {"a.bin", "b.bin"}) EXPECT_EQ(Text(*pkg, name), mb) << name;
        SCOPED_TRACE("a third megabyte is over the budget, also for an entry read before");
        EXPECT_EQ(ReadError(*pkg, "a.bin"), "OFD文件解压后过大");
        EXPECT_EQ(ReadError(*pkg, "c.bin"), "OFD文件解压后过大");
        EXPECT_LE(pkg->BytesInflated(), (5u << 20) / 2 + (64u << 10));
    }
    {
        SCOPED_TRACE("two held at once are more than may be held");
        auto pkg = Package::Open(three, small);
        const Package::Bytes a = pkg->Read("a.bin");
        EXPECT_EQ(ReadError(*pkg, "b.bin"), "OFD文件解压后过大");
    }
    {
        SCOPED_TRACE("a declared size that lies does not lift the entry's cap");
        const std::string lying = DeclareSize(
            ofdtest::MakeZip({{"OFD.xml", "<OFD/>"}, {"lie.bin", std::string(8u << 20, '\0')}}),
            "lie.bin", 100);
        auto pkg = Package::Open(lying, {.maxEntryBytes = 1u << 20});
        EXPECT_EQ(ReadError(*pkg, "lie.bin"), "OFD文件中的 lie.bin 解压后过大");
        EXPECT_LE(pkg->BytesInflated(), (1u << 20) + (64u << 10));
    }
    {
        SCOPED_TRACE("damaged data is refused when read, the rest stays readable");
        std::string zip =
            ofdtest::MakeZip({{"OFD.xml", "<OFD/>"}, {"text.xml", "<a>some text</a>"}});
        const std::size_t data = zip.find("text.xml") + 8;  // after the local header's name
        for (std::size_t i = data; i < data + 6; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5a);
        auto pkg = Package::Open(zip);
        EXPECT_EQ(ReadError(*pkg, "text.xml"), "OFD文件中的 text.xml 已损坏");
        EXPECT_EQ(Text(*pkg, "OFD.xml"), "<OFD/>");
    }
}

// The service's workers and the seal checks may read one package at once.
TEST(PackageRead, SeveralThreadsReadOnePackage) {
    std::vector<std::pair<std::string, std::string>> files{{"OFD.xml", "<OFD/>"}};
    for (int i = 0; i < 16; ++i)
        files.emplace_back("e" + std::to_string(i),
                           std::string(20000 + i, static_cast<char>('a' + i)));
    auto pkg = Package::Open(ofdtest::MakeZip(files));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                for (const auto& [name, data] : files)
                    if (Text(*pkg, name) != data) ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pkg->BytesHeld(), 0u);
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
