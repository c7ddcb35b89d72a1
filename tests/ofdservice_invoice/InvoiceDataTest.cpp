// Invoice fields from every place issuers put them, compared when two places
// say different things, and documents that are no invoice or are damaged.
#include <gtest/gtest.h>

#include <set>

#include <map>

#include "InvoiceData.h"
#include "InvoiceFixture.h"
#include "InvoiceValues.h"
#include "OfdXml.h"
#include "TestData.h"
#include "support/Codepage.h"

namespace {

using namespace invoicetest;
using ofd::invoice::Field;
using ofd::invoice::InvoiceData;
using ofd::invoice::ItemField;

std::optional<InvoiceData> Read(const std::string& ofd) {
    return ofd::invoice::ReadInvoice(*ofd::Package::Open(ofd));
}

// The page of an invoice whose data lives elsewhere: only its title.
std::vector<Text> TitleOnly() {
    return {{"9", "电子发票（普通发票）", 6}};
}

std::string XbrlXml() {
    return "<xbrli:xbrl xmlns:xbrli=\"http://www.xbrl.org/2003/instance\" "
           "xmlns:link=\"http://www.xbrl.org/2003/linkbase\" "
           "xmlns:inv=\"http://example.org/taxonomy/invoice\">"
           "<link:schemaRef xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"inv.xsd\"/>"
           "<xbrli:context id=\"c\"><xbrli:entity><xbrli:identifier scheme=\"http://x\">"
           "91330100MA2CE71F65</xbrli:identifier></xbrli:entity><xbrli:period><xbrli:instant>"
           "2020-10-10</xbrli:instant></xbrli:period></xbrli:context>"
           "<xbrli:unit id=\"CNY\"><xbrli:measure>iso4217:CNY</xbrli:measure></xbrli:unit>"
           "<inv:InvoiceCode contextRef=\"c\">031001900111</inv:InvoiceCode>"
           "<inv:InvoiceNumber contextRef=\"c\">12345678</inv:InvoiceNumber>"
           "<inv:DateOfIssue contextRef=\"c\">2020-10-10</inv:DateOfIssue>"
           "<inv:BuyerName contextRef=\"c\">某某科技（上海）有限公司</inv:BuyerName>"
           "<inv:SellerName contextRef=\"c\">杭州某某咨询有限公司</inv:SellerName>"
           "<inv:TotalAmountWithoutTax contextRef=\"c\" unitRef=\"CNY\" decimals=\"2\">300.00"
           "</inv:TotalAmountWithoutTax>"
           "<inv:TotalTaxAmount contextRef=\"c\" unitRef=\"CNY\" decimals=\"2\">18.00"
           "</inv:TotalTaxAmount>"
           "<inv:TotalAmountIncludingTax contextRef=\"c\" unitRef=\"CNY\" decimals=\"2\">318.00"
           "</inv:TotalAmountIncludingTax>"
           "<inv:GoodsInfo><inv:ItemName contextRef=\"c\">*餐饮服务*餐费</inv:ItemName>"
           "<inv:Amount contextRef=\"c\" unitRef=\"CNY\" decimals=\"2\">300.00</inv:Amount>"
           "<inv:TaxRate contextRef=\"c\">0.06</inv:TaxRate></inv:GoodsInfo></xbrli:xbrl>";
}

Spec Xbrl2021Spec() {
    Spec spec{TitleOnly(), "", Xbrl2021Xml(),
              "Doc_0/Attachs/inv_ord_issuer_91330100MA2CE71F65_02630221.xml"};
    spec.attachedFormat = "xbrl";
    return spec;
}

struct SourceCase {
    const char* name;
    Spec spec;
    std::string attachment;  // expected format
    bool fromTags;
    std::map<Field, std::string> fields;
    std::size_t items;
    std::map<ItemField, std::string> firstItem;
};

std::map<Field, std::string> VatFields() {
    return {{Field::kKind, "上海增值税电子普通发票"},
            {Field::kCode, "031001900111"},
            {Field::kNumber, "12345678"},
            {Field::kIssueDate, "2020-10-10"},
            {Field::kCheckCode, "14754822929856772523"},
            {Field::kMachineNo, "661234567890"},
            {Field::kBuyerName, "某某科技（上海）有限公司"},
            {Field::kBuyerTaxId, "91310000MA1FL0000X"},
            {Field::kSellerName, "杭州某某咨询有限公司"},
            {Field::kSellerTaxId, "91330100MA2CE71F65"},
            {Field::kTotalAmount, "300.00"},
            {Field::kTotalTax, "18.00"},
            {Field::kTotalWithTax, "318.00"},
            {Field::kIssuer, "任盈盈"}};
}

std::vector<SourceCase> SourceCases() {
    auto vatTitle = std::vector<Text>{{"9", "上海增值税电子普通发票", 6.5}};
    auto withRemark = VatFields();
    withRemark[Field::kRemark] = "订单号 A-1";
    auto gbk = EInvoiceXml("2019");
    gbk.replace(gbk.find("utf-8"), 5, "GBK");
    gbk = Utf8ToGbk(gbk);
    return {
        {"custom tags only",
         {InvoicePage(), InvoiceTags()},
         "",
         true,
         VatFields(),
         1,
         {{ItemField::kName, "*餐饮服务*餐费"}, {ItemField::kTaxRate, "6%"}}},
        {"eInvoice 2019 attached",
         {vatTitle, "", EInvoiceXml("2019")},
         "eInvoice 2019",
         false,
         withRemark,
         1,
         {{ItemField::kUnit, "次"}, {ItemField::kQuantity, "4"}, {ItemField::kUnitPrice, "75"}}},
        {"eInvoice 2016 attached",
         {vatTitle, "", EInvoiceXml("2016")},
         "eInvoice 2016",
         false,
         withRemark,
         1,
         {{ItemField::kAmount, "300.00"}}},
        {"attached XML in GBK",
         {vatTitle, "", gbk},
         "eInvoice 2019",
         false,
         withRemark,
         1,
         {{ItemField::kName, "*餐饮服务*餐费"}}},
        {"attached XML found in Attachs without a list",
         {vatTitle, "", EInvoiceXml("2019"), "Doc_0/Attachs/invoice.xml", false},
         "eInvoice 2019",
         false,
         withRemark,
         1,
         {}},
        {"XBRL instance attached",
         {vatTitle, "", XbrlXml()},
         "XBRL",
         false,
         {{Field::kNumber, "12345678"},
          {Field::kIssueDate, "2020-10-10"},
          {Field::kSellerName, "杭州某某咨询有限公司"},
          {Field::kTotalAmount, "300.00"},
          {Field::kTotalWithTax, "318.00"}},
         1,
         {{ItemField::kName, "*餐饮服务*餐费"}, {ItemField::kTaxRate, "6%"}}},
        {"XBRL instance of the 2021-09-30 inv taxonomy",
         Xbrl2021Spec(),
         "XBRL",
         false,
         {{Field::kKind, "增值税电子普通发票"},
          {Field::kCode, "033002100611"},
          {Field::kNumber, "02630221"},
          {Field::kIssueDate, "2023-09-26"},
          {Field::kCheckCode, "69995434391259060960"},
          {Field::kMachineNo, "661825083591"},
          {Field::kBuyerName, "某某科技（上海）有限公司"},
          {Field::kBuyerTaxId, "91310000MA1FL0000X"},
          {Field::kSellerName, "杭州某某咨询有限公司"},
          {Field::kSellerTaxId, "91330100MA2CE71F65"},
          {Field::kTotalAmount, "9849.06"},
          {Field::kTotalTax, "590.94"},
          {Field::kTotalWithTax, "10440.00"},
          {Field::kIssuer, "王丽理"}},
         2,
         {{ItemField::kName, "*现代服务*后勤服务"},
          {ItemField::kAmount, "9000.00"},
          {ItemField::kTaxRate, "6.00%"},
          {ItemField::kTax, "540.00"}}},
        {"fully digital invoice attached",
         {TitleOnly(), "", DigitalXml()},
         "数电发票",
         false,
         {{Field::kKind, "电子发票（普通发票）"},
          {Field::kCode, ""},
          {Field::kNumber, "24312000000012345678"},
          {Field::kIssueDate, "2024-05-28"},
          {Field::kBuyerName, "个人"},
          {Field::kBuyerTaxId, ""},
          {Field::kSellerTaxId, "91110108690017781B"},
          {Field::kTotalWithTax, "212.00"},
          {Field::kIssuer, "王五"},
          {Field::kRemark, "项目A"}},
         2,
         {{ItemField::kName, "*信息技术服务*技术服务费"},
          {ItemField::kTaxRate, "6%"},
          {ItemField::kTax, "9.00"}}},
        {"tags and attached XML that agree",
         {InvoicePage(), InvoiceTags(), EInvoiceXml("2019")},
         "eInvoice 2019",
         true,
         withRemark,
         1,
         {{ItemField::kQuantity, "4"}}},
    };
}

TEST(InvoiceData, EachSourceGivesTheFields) {
    for (const SourceCase& c : SourceCases()) {
        SCOPED_TRACE(c.name);
        auto d = Read(BuildOfd(c.spec));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->attachment, c.attachment);
        EXPECT_EQ(d->fromCustomTags, c.fromTags);
        EXPECT_FALSE(d->Disagrees());
        for (const auto& [field, value] : c.fields)
            EXPECT_EQ(d->Get(field), value) << ofd::invoice::ElementName(field);
        ASSERT_EQ(d->items.size(), c.items);
        for (const auto& [field, value] : c.firstItem)
            EXPECT_EQ(d->items[0].Get(field), value) << ofd::invoice::ElementName(field);
    }
}

// The answer's element `name` below `parent`.
ofd::xml::Node Element(ofd::xml::Node parent, const char* name) {
    ofd::xml::Node n = ofd::xml::Child(parent, name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

std::string AttrOf(ofd::xml::Node n, const char* name) {
    auto v = ofd::xml::Attr(n, name);
    return v ? std::string(*v) : "(none)";
}

TEST(InvoiceData, DisagreementsAreMarkedWithWhatThePageSays) {
    // The page shows 300.01 and two lines of goods; the attached XML says
    // 300.00 and one line. Everything else agrees though written otherwise.
    Spec spec{InvoicePage("12345678", "300.01"), InvoiceTags(), EInvoiceXml("2019")};
    spec.page.push_back({"30", "*餐饮服务*饮料"});
    spec.tags.replace(spec.tags.find("</fp:GoodsInfos>"), 0,
                      "<fp:GoodsInfo>" + Tag("Item", {"30"}) + "</fp:GoodsInfo>");
    auto d = Read(BuildOfd(spec));
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->Disagrees());

    const std::string xml = ofd::invoice::BuildInvoiceXml(*d);
    auto doc = ofd::xml::Doc::Parse(xml);
    ASSERT_NE(doc, nullptr) << xml;
    ofd::xml::Node root = doc->Root();
    EXPECT_EQ(ofd::xml::LocalName(root), "INVOICE");
    EXPECT_EQ(AttrOf(root, "disagree"), "true");
    ofd::xml::Node amount = Element(root, "totalAmount");
    EXPECT_EQ(ofd::xml::Text(amount), "300.00") << "the attached XML wins";
    EXPECT_EQ(AttrOf(amount, "disagree"), "true");
    EXPECT_EQ(AttrOf(amount, "pageValue"), "300.01");
    for (const char* same : {"invoiceNo", "issueDate", "checkCode", "buyerName", "totalWithTax"})
        EXPECT_EQ(AttrOf(Element(root, same), "disagree"), "(none)") << same;
    ofd::xml::Node items = Element(root, "items");
    EXPECT_EQ(AttrOf(items, "disagree"), "true");
    EXPECT_EQ(AttrOf(items, "pageCount"), "2");
    EXPECT_EQ(ofd::xml::Text(Element(Element(items, "item"), "name")), "*餐饮服务*餐费");
}

// In a signed document a part no signature covers vouches for nothing: its
// values are not taken, while what the page shows is still compared.
TEST(InvoiceData, ValuesComeFromSignedPartsAlone) {
    Spec spec{InvoicePage("12345678", "300.01"), InvoiceTags(), EInvoiceXml("2019")};
    const std::string ofd = BuildOfd(spec);
    auto pkg = ofd::Package::Open(ofd);
    const std::string attached = "Doc_0/Attachs/original_invoice.xml";
    const std::string page = "Doc_0/Pages/Page_0/Content.xml";
    auto readSigned = [&](const std::string& leftOut) {
        std::set<std::string> signedParts(pkg->Names().begin(), pkg->Names().end());
        signedParts.erase(leftOut);
        ofd::invoice::InvoiceContext context;
        context.signedParts = &signedParts;
        return ofd::invoice::ReadInvoice(*pkg, context);
    };

    auto d = readSigned(attached);  // the attachment is not signed: the page's values stand
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->attachment, "");
    EXPECT_EQ(d->Get(Field::kTotalAmount), "300.01");
    EXPECT_FALSE(d->Disagrees());

    d = readSigned(page);  // the page is not signed: it only witnesses
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Get(Field::kTotalAmount), "300.00");
    EXPECT_TRUE(d->fields[static_cast<std::size_t>(Field::kTotalAmount)].disagree);
    EXPECT_EQ(d->fields[static_cast<std::size_t>(Field::kTotalAmount)].pageText, "300.01");

    d = readSigned("Doc_0/Tags/Tag_Invoice.xml");  // nothing but the attachment says anything
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Get(Field::kTotalAmount), "300.00");
    EXPECT_FALSE(d->fromCustomTags);
}

TEST(InvoiceData, AnswerHasEveryElementInOrder) {
    auto d = Read(BuildOfd({InvoicePage(), InvoiceTags()}));
    ASSERT_TRUE(d.has_value());
    d->fields[static_cast<std::size_t>(Field::kRemark)].text = "a < b & \"c\"\n第二行";
    auto doc = ofd::xml::Doc::Parse(ofd::invoice::BuildInvoiceXml(*d));
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> names;
    for (auto n = ofd::xml::FirstElement(doc->Root()); n; n = ofd::xml::NextElement(n))
        names.emplace_back(ofd::xml::LocalName(n));
    const std::vector<std::string> expected = {
        "attachment", "customTags",  "invoiceKind", "invoiceCode", "invoiceNo",
        "issueDate",  "checkCode",   "machineNo",   "buyerName",   "buyerTaxId",
        "sellerName", "sellerTaxId", "totalAmount", "totalTax",    "totalWithTax",
        "items",      "issuer",      "remark",      "qrCode",      "voucher"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ofd::xml::Text(ofd::xml::Child(doc->Root(), "remark")), "a < b & \"c\"\n第二行");
    std::vector<std::string> itemFields;
    auto item = ofd::xml::Child(ofd::xml::Child(doc->Root(), "items"), "item");
    for (auto n = ofd::xml::FirstElement(item); n; n = ofd::xml::NextElement(n))
        itemFields.emplace_back(ofd::xml::LocalName(n));
    EXPECT_EQ(itemFields, (std::vector<std::string>{"name", "specification", "unit", "quantity",
                                                    "unitPrice", "amount", "taxRate", "tax"}));
}

TEST(InvoiceData, DocumentsWithoutAnInvoiceNumberAreNoInvoice) {
    const struct {
        const char* name;
        std::string ofd;
    } cases[] = {
        {"plain document", testdata::Read("hello.ofd")},
        {"tags without a number",
         BuildOfd({InvoicePage(), TagFile(Tag("BuyerName", {"15"}) + Tag("InvoiceNo", {"99"}))})},
        {"an attachment that is no invoice",
         BuildOfd({TitleOnly(), "", "<note><to>财务</to><body>请报销</body></note>"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Read(c.ofd).has_value());
    }
}

// A buyer pointing at an object no page has; a seller pointing at a page
// that does not exist, at an object page 1 has.
std::string PointersAstray() {
    return TagFile(Tag("InvoiceNo", {"11"}) + Tag("BuyerName", {"404"}) +
                   "<fp:SellerName><fp:ObjectRef PageRef=\"77\">17</fp:ObjectRef></fp:SellerName>");
}

TEST(InvoiceData, PointersAreFollowedWherePagesAreMisnamed) {
    auto d = Read(BuildOfd({InvoicePage(), PointersAstray()}));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Get(Field::kBuyerName), "");
    EXPECT_EQ(d->Get(Field::kSellerName), "杭州某某咨询有限公司") << "object IDs are unique";
}

TEST(InvoiceData, DamagedOrHostilePartsAreSkipped) {
    std::string flood = "<eInvoice><InvoiceNo>1</InvoiceNo><GoodsInfos>";
    for (int i = 0; i < 6000; ++i) flood += "<GoodsInfo><Item>x</Item></GoodsInfo>";
    flood += "</GoodsInfos></eInvoice>";
    std::string deep = "<eInvoice><InvoiceNo>2</InvoiceNo>";
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    deep += "</eInvoice>";
    const std::string longName(100000, 'A');
    // The number first, then more elements than one pass may visit: the
    // search for lines of goods walks them all, the header pass still has
    // its own budget for the number.
    std::string wide = "<eInvoice><InvoiceNo>7</InvoiceNo>";
    for (int i = 0; i < 250000; ++i) wide += "<x/>";
    wide += "</eInvoice>";
    const std::string oversized = "<eInvoice><InvoiceNo>5</InvoiceNo><Note>" +
                                  std::string(ofd::invoice::kMaxPartBytes, 'n') +
                                  "</Note></eInvoice>";
    const struct {
        const char* name;
        Spec spec;
        std::string number;  // "" for no invoice
        std::size_t items;
    } cases[] = {
        {"tag file that is not XML", {InvoicePage(), "<fp:eInvoice><unclosed>"}, "", 0},
        {"pointers to missing objects and pages", {InvoicePage(), PointersAstray()}, "12345678", 0},
        {"attached XML that is not XML", {TitleOnly(), "", "<eInvoice><InvoiceNo>1"}, "", 0},
        {"six thousand lines of goods", {TitleOnly(), "", flood}, "1", ofd::invoice::kMaxItems},
        {"nesting deeper than the parser allows", {TitleOnly(), "", deep}, "", 0},
        {"entities are not expanded",
         {TitleOnly(), "",
          "<!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<eInvoice><InvoiceNo>3</InvoiceNo><BuyerName>&b;&b;&b;</BuyerName></eInvoice>"},
         "3",
         0},
        {"more elements than one pass visits", {TitleOnly(), "", wide}, "7", 0},
        {"an attached XML larger than any invoice's part", {TitleOnly(), "", oversized}, "", 0},
        {"a value far too long",
         {TitleOnly(), "",
          "<eInvoice><InvoiceNo>4</InvoiceNo><BuyerName>" + longName + "</BuyerName></eInvoice>"},
         "4",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Read(BuildOfd(c.spec));
        ASSERT_EQ(d.has_value(), !c.number.empty());
        if (!d) continue;
        EXPECT_EQ(d->Get(Field::kNumber), c.number);
        EXPECT_EQ(d->items.size(), c.items);
        EXPECT_LE(d->Get(Field::kBuyerName).size(), ofd::invoice::kMaxValueBytes);
        EXPECT_NE(ofd::xml::Doc::Parse(ofd::invoice::BuildInvoiceXml(*d)), nullptr);
    }
}

TEST(InvoiceData, SampleInvoices) {
    const struct {
        const char* file;
        std::string attachment;
        bool fromTags;
        std::string kind, code, number, date, totalWithTax;
        std::size_t items;
    } cases[] = {
        {"invoice.ofd", "", true, "电子发票（增值税专用发票）", "", "24112000000048542163",
         "2024-05-28", "4449.00", 1},
        {"invoice-sealed.ofd", "eInvoice 2019", false, "重庆增值税电子普通发票", "050001700111",
         "99999951", "2020-10-10", "318.00", 3},
        {"invoice-5pages-sealed.ofd", "eInvoice 2019", true, "重庆增值税电子普通发票",
         "050001700111", "12235358", "2020-08-05", "10600.00", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto d = Read(testdata::Read(c.file));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->attachment, c.attachment);
        EXPECT_EQ(d->fromCustomTags, c.fromTags);
        EXPECT_FALSE(d->Disagrees()) << ofd::invoice::BuildInvoiceXml(*d);
        EXPECT_EQ(d->Get(Field::kKind), c.kind);
        EXPECT_EQ(d->Get(Field::kCode), c.code);
        EXPECT_EQ(d->Get(Field::kNumber), c.number);
        EXPECT_EQ(d->Get(Field::kIssueDate), c.date);
        EXPECT_EQ(d->Get(Field::kTotalWithTax), c.totalWithTax);
        EXPECT_EQ(d->items.size(), c.items);
    }
    // The digital invoice's page splits its item name and its amounts over
    // several text objects.
    auto d = Read(testdata::Read("invoice.ofd"));
    EXPECT_EQ(d->items[0].Get(ItemField::kName), "*信息技术服务*技术服务费");
    EXPECT_EQ(d->Get(Field::kTotalAmount), "4197.17");
    EXPECT_EQ(d->Get(Field::kBuyerTaxId), "91460300MAA92DJN95");
}

// One large text pointed at from a thousand lines of goods: every value is
// capped, and all values together too, so the answer stays small.
TEST(InvoiceData, ManyPointersToOneLargeTextAreBounded) {
    std::vector<Text> page = InvoicePage();
    page.push_back({"99", std::string(16000, 'A')});
    std::string lines = "<fp:GoodsInfos><fp:GoodsInfo>";
    for (int i = 0; i < 1000; ++i) lines += Tag("Item", {"99"});
    lines += "</fp:GoodsInfo></fp:GoodsInfos>";
    auto d = Read(BuildOfd({page, TagFile(Tag("InvoiceNo", {"11"}) + lines)}));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Get(Field::kNumber), "12345678");
    std::size_t bytes = 0;
    for (const auto& item : d->items) bytes += item.Get(ofd::invoice::ItemField::kName).size();
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, std::size_t{1} << 20) << "16 MB of names without the bound";
}

TEST(InvoiceValues, CleaningAndComparing) {
    using ofd::invoice::ValueKind;
    const struct {
        const char* name;
        ValueKind kind;
        std::string raw, clean;
    } cleanCases[] = {
        {"currency sign and separators", ValueKind::kMoney, " ¥1,234.50 ", "1234.50"},
        {"full-width currency and digits", ValueKind::kMoney, "￥１２.００", "12.00"},
        {"negative amount of a red invoice", ValueKind::kMoney, "¥-300.00", "-300.00"},
        {"an amount that is no number", ValueKind::kMoney, " *** ", "***"},
        {"Chinese date", ValueKind::kDate, "2020年08月05日", "2020-08-05"},
        {"compact date", ValueKind::kDate, "20200805", "2020-08-05"},
        {"date and time", ValueKind::kDate, "2024-05-28 10:11:12", "2024-05-28"},
        {"no date", ValueKind::kDate, "见备注", "见备注"},
        {"impossible month", ValueKind::kDate, "2020-13-01", "2020-13-01"},
        {"rate as a fraction", ValueKind::kRate, "0.13", "13%"},
        {"rate as a percentage", ValueKind::kRate, "6 %", "6%"},
        {"small rate as a fraction", ValueKind::kRate, "0.015", "1.5%"},
        {"rate in words", ValueKind::kRate, "免税", "免税"},
        {"check code in groups", ValueKind::kId, "14754 82292\u300098567", "147548229298567"},
        {"text with ideographic spaces", ValueKind::kText, "\u3000个人 ", "个人"},
    };
    for (const auto& c : cleanCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ofd::invoice::CleanValue(c.kind, c.raw), c.clean);
    }
    const struct {
        const char* name;
        ValueKind kind;
        std::string a, b;
        bool same;
    } compareCases[] = {
        {"page amount and XML amount", ValueKind::kMoney, "¥300.00", "300", true},
        {"one cent apart", ValueKind::kMoney, "300.00", "300.01", false},
        {"one cent apart above ten million", ValueKind::kMoney, "10000000.00", "10000000.01",
         false},
        {"one cent apart past what a double holds", ValueKind::kMoney, "123456789012345678.00",
         "123456789012345678.01", false},
        {"ten million written two ways", ValueKind::kMoney, "¥10,000,000.00", "10000000", true},
        {"a red invoice against its positive", ValueKind::kMoney, "-318.00", "318.00", false},
        {"zero with a sign", ValueKind::kMoney, "-0.00", "0", true},
        {"whole amount against one with cents", ValueKind::kMoney, "300", "300.49", false},
        {"rounded unit price", ValueKind::kNumber, "4197.17", "4197.16981132075", true},
        {"not the rounding", ValueKind::kNumber, "4197.18", "4197.16981132075", false},
        {"rate forms", ValueKind::kRate, "6%", "0.06", true},
        {"different rates", ValueKind::kRate, "6%", "0.09", false},
        {"date forms", ValueKind::kDate, "2020年10月10日", "20201010", true},
        {"full-width brackets", ValueKind::kText, "某某（上海）公司", "某某(上海)公司", true},
        {"tax id case", ValueKind::kId, "91310000ma1fl0000x", "91310000MA1FL0000X", true},
        {"different names", ValueKind::kText, "甲公司", "乙公司", false},
    };
    for (const auto& c : compareCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ofd::invoice::SameValue(c.kind, c.a, c.b), c.same);
    }
}

}  // namespace
