#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/Codepage.h"
#include "support/Xmlex.h"

TEST(XmlEX, FindsElementsAndDropsWhitespaceText) {
    XmlEX xml("<ofd>\n  <svg/>\n  <png>\n   </png></ofd>");
    ASSERT_EQ(xml.ErrorText(), "");
    xmlNodePtr ofd = xml.Find("ofd");
    ASSERT_NE(ofd, nullptr);
    xmlNodePtr svg = XmlEX::Child(ofd, "svg");
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(svg->children, nullptr);
    EXPECT_EQ(XmlEX::NextElement(svg), XmlEX::Child(ofd, "png"));
    EXPECT_EQ(XmlEX::Text(XmlEX::Child(ofd, "png")), "");  // whitespace-only text is gone
    EXPECT_EQ(xml.Find("OFD"), nullptr);                      // names are case-sensitive
}

TEST(XmlEX, ParseFailureAndEmptyTextGiveEmptyDocument) {
    XmlEX broken("<ofd><svg>");
    EXPECT_NE(broken.ErrorText(), "");
    EXPECT_EQ(broken.Find("ofd"), nullptr);

    XmlEX empty("");
    EXPECT_EQ(empty.ErrorText(), "");
    EXPECT_EQ(empty.Find("ofd"), nullptr);
}

TEST(XmlEX, ChildTextRules) {
    XmlEX xml("<a><b>first</b><b>second</b><c></c><d><e/></d><f><![CDATA[x<y]]></f><g>1<h/>2</g></a>");
    ASSERT_EQ(xml.ErrorText(), "");
    xmlNodePtr a = xml.Find("a");
    EXPECT_EQ(XmlEX::ChildText(a, "b"), "first");
    EXPECT_EQ(XmlEX::ChildText(a, "c"), "");
    EXPECT_EQ(XmlEX::ChildText(a, "missing"), "");
    EXPECT_EQ(XmlEX::ChildText(a, "f"), "x<y");
    EXPECT_THROW(XmlEX::ChildText(a, "d"), XmlTextError);
    EXPECT_THROW(XmlEX::ChildText(a, "g"), XmlTextError);
    try {
        XmlEX::ChildText(a, "d");
    } catch (const XmlTextError& e) {
        EXPECT_STREQ(e.what(), "Element does not contain a single text node");
    }
}

TEST(XmlEX, ReadsGbkWhenTheDeclarationSaysSo) {
    std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\" ?><MSG>" + Utf8ToGbk("服务器返回") + "</MSG>";
    XmlEX xml(gbk);
    ASSERT_EQ(xml.ErrorText(), "");
    EXPECT_EQ(XmlEX::Text(xml.Find("MSG")), "服务器返回");
}

TEST(XmlEX, HostileDocumentsReadNoFilesAndDoNotExplode) {
    auto secret = std::filesystem::temp_directory_path() / "lq_xmlex_secret.txt";
    std::ofstream(secret) << "SECRET";
    XmlEX external("<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><a>&x;</a>");
    if (external.ErrorText().empty()) {
        xmlNodePtr a = external.Find("a");
        std::string text;
        try {
            text = XmlEX::Text(a);
        } catch (const XmlTextError&) {
        }
        EXPECT_EQ(text.find("SECRET"), std::string::npos);
    }
    std::filesystem::remove(secret);

    std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><l>&k;</l>";
    XmlEX bomb(laughs);  // entities stay references: 10^10 characters are never built
    if (bomb.ErrorText().empty()) {
        xmlNodePtr l = bomb.Find("l");
        ASSERT_NE(l, nullptr);
        ASSERT_NE(l->children, nullptr);
        EXPECT_EQ(l->children->type, XML_ENTITY_REF_NODE);
    }

    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    XmlEX nested(deep);  // libxml2 refuses the depth; no stack overflow
    EXPECT_NE(nested.ErrorText(), "");
}
