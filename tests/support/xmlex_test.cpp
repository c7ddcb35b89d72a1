/*
 * Checks XmlEX, a wrapper over libxml2 nodes. The tests cover finding elements, moving between
 * element children and reading text. They also cover reporting parse errors through ErrorText,
 * decoding GBK, refusing any DOCTYPE, limiting nesting depth and accepting very large text nodes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/Codepage.h"
#include "support/Xmlex.h"

TEST(XmlEX, FindsElementsAndDropsWhitespaceText) {
    // The newlines and indentation between elements become text nodes that XmlEX drops.
    XmlEX xml("<ofd>\n  <svg/>\n  <png>\n   </png></ofd>");
    ASSERT_EQ(xml.ErrorText(), "");
    xmlNodePtr ofd = xml.Find("ofd");
    ASSERT_NE(ofd, nullptr);
    xmlNodePtr svg = XmlEX::Child(ofd, "svg");
    ASSERT_NE(svg, nullptr);
    // The self-closing element has no children at all.
    EXPECT_EQ(svg->children, nullptr);
    // NextElement goes straight to the next element sibling.
    EXPECT_EQ(XmlEX::NextElement(svg), XmlEX::Child(ofd, "png"));
    EXPECT_EQ(XmlEX::Text(XmlEX::Child(ofd, "png")), "");  // whitespace-only text is gone
    EXPECT_EQ(xml.Find("OFD"), nullptr);                   // names are case-sensitive
}

TEST(XmlEX, ParseFailureAndEmptyTextGiveEmptyDocument) {
    XmlEX broken("<ofd><svg>");
    EXPECT_NE(broken.ErrorText(), "");
    EXPECT_EQ(broken.Find("ofd"), nullptr);

    // An empty input is no parse error, just a document with no elements.
    XmlEX empty("");
    EXPECT_EQ(empty.ErrorText(), "");
    EXPECT_EQ(empty.Find("ofd"), nullptr);
}

TEST(XmlEX, ChildTextRules) {
    XmlEX xml(
        "<a><b>first</b><b>second</b><c></c><d><e/></d><f><![CDATA[x<y]]></f><g>1<h/>2</g></a>");
    ASSERT_EQ(xml.ErrorText(), "");
    xmlNodePtr a = xml.Find("a");
    // With two b children, the first one's text is returned.
    EXPECT_EQ(XmlEX::ChildText(a, "b"), "first");
    EXPECT_EQ(XmlEX::ChildText(a, "c"), "");
    EXPECT_EQ(XmlEX::ChildText(a, "missing"), "");
    // CDATA content comes back raw, its '<' unescaped.
    EXPECT_EQ(XmlEX::ChildText(a, "f"), "x<y");
    // An element child, or text mixed with an element, throws instead of giving partial text.
    EXPECT_THROW(XmlEX::ChildText(a, "d"), XmlTextError);
    EXPECT_THROW(XmlEX::ChildText(a, "g"), XmlTextError);
    try {
        XmlEX::ChildText(a, "d");
    } catch (const XmlTextError& e) {
        EXPECT_STREQ(e.what(), "Element does not contain a single text node");
    }
}

TEST(XmlEX, ReadsGbkWhenTheDeclarationSaysSo) {
    std::string gbk =
        "<?xml version=\"1.0\" encoding=\"GBK\" ?><MSG>" + Utf8ToGbk("服务器返回") + "</MSG>";
    XmlEX xml(gbk);
    ASSERT_EQ(xml.ErrorText(), "");
    // The GBK bytes are decoded, so Text returns UTF-8.
    EXPECT_EQ(XmlEX::Text(xml.Find("MSG")), "服务器返回");
}

// Nested internal entities, expanded a thousandfold per level: parsed with
// the guard lifted, a few hundred bytes in an attribute take minutes and
// gigabytes.
std::string EntityBomb(const std::string& root, bool inAttribute) {
    // Entity a is 40 characters; each of b through g holds ten references to the one before, so g
    // expands to 40 × 10^6 = 40,000,000 characters.
    std::string text = "<!DOCTYPE " + root + " [<!ENTITY a \"" + std::string(40, 'a') + "\">";
    for (char c = 'b'; c <= 'g'; ++c) {
        text += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) text += std::string("&") + static_cast<char>(c - 1) + ";";
        text += "\">";
    }
    text += "]>";
    // The reference to g is placed either in an attribute value or in element text.
    return text + (inAttribute ? "<" + root + " x=\"&g;\"/>" : "<" + root + ">&g;</" + root + ">");
}

TEST(XmlEX, HostileDocumentsAreRefusedAtTheirDoctype) {
    auto secret = std::filesystem::temp_directory_path() / "lq_xmlex_secret.txt";
    std::ofstream(secret) << "SECRET";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"external entity",
         "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><a>&x;</a>"},
        {"entities in an attribute", EntityBomb("REQUEST", true)},
        {"entities in text", EntityBomb("REQUEST", false)},
        {"DOCTYPE after a GBK declaration",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><!DOCTYPE REQUEST><REQUEST/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlEX xml(c.text);
        // Every case fails with the same message, whatever the DOCTYPE holds, including after a
        // switch to GBK.
        EXPECT_EQ(xml.ErrorText(), "DOCTYPE declarations are not accepted");
        EXPECT_EQ(xml.Find("REQUEST"), nullptr);
        EXPECT_EQ(xml.Find("a"), nullptr);
    }
    std::filesystem::remove(secret);

    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    XmlEX nested(deep);  // libxml2 refuses the depth; no stack overflow
    EXPECT_NE(nested.ErrorText(), "");
}

// Without a DOCTYPE nothing can expand, so a text node may be as large as the
// page images of an answer.
TEST(XmlEX, TextNodesOfTensOfMegabytesParse) {
    // 30 << 20 is 31,457,280 characters, in plain text and again in CDATA.
    const std::string image(30 << 20, 'A');
    XmlEX xml("<IMAGELIST><PAGE>" + image + "</PAGE><PAGE><![CDATA[" + image +
              "]]></PAGE></IMAGELIST>");
    ASSERT_EQ(xml.ErrorText(), "");
    // FirstElement skips any non-element nodes at the start of the child list.
    xmlNodePtr first = XmlEX::FirstElement(xml.Find("IMAGELIST")->children);
    EXPECT_EQ(XmlEX::Text(first).size(), image.size());
    EXPECT_EQ(XmlEX::Text(XmlEX::NextElement(first)).size(), image.size());
}
