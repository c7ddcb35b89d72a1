// Invoices in every format they come in: PDFs read off their printed page in
// both layouts (and in GBK without a Unicode map), the invoice XML itself,
// and the QR code on the page as a witness of the fields.
#include <gtest/gtest.h>

#include <map>

#include "InvoiceFile.h"
#include "InvoiceFixture.h"
#include "InvoiceQr.h"
#include "PdfInvoiceFixture.h"
#include "TestData.h"

namespace {

using namespace invoicetest;
using ofd::invoice::Field;
using ofd::invoice::FileFormat;
using ofd::invoice::ItemField;

ofd::invoice::FileReading Read(const std::string& bytes) {
    return ofd::invoice::ReadInvoiceFile(bytes);
}

struct PdfCase {
    const char* name;
    std::string pdf;
    std::map<Field, std::string> fields;
    std::vector<std::map<ItemField, std::string>> items;
    bool qr;  // a QR code is on the page
};

std::vector<PdfCase> PdfCases() {
    return {
        {"fully digital invoice",
         MakePdf(DigitalPage()),
         {{Field::kKind, "电子发票（普通发票）"},
          {Field::kCode, ""},
          {Field::kNumber, "24312000000012345678"},
          {Field::kIssueDate, "2024-05-28"},
          {Field::kBuyerName, "上海某某网络有限公司"},
          {Field::kBuyerTaxId, "91310115MA1H7XXX0Q"},
          {Field::kSellerName, "北京某某科技有限公司"},
          {Field::kSellerTaxId, "91110108690017781B"},
          {Field::kTotalAmount, "200.00"},
          {Field::kTotalTax, "12.00"},
          {Field::kTotalWithTax, "212.00"},
          {Field::kIssuer, "王五"},
          {Field::kRemark, "项目A"}},
         {{{ItemField::kName, "*信息技术服务*技术服务费"},
           {ItemField::kUnit, "次"},
           {ItemField::kQuantity, "1"},
           {ItemField::kUnitPrice, "150.00"},
           {ItemField::kAmount, "150.00"},
           {ItemField::kTaxRate, "6%"},
           {ItemField::kTax, "9.00"}},
          {{ItemField::kName, "*信息技术服务*维护费"}, {ItemField::kTax, "3.00"}}},
         true},
        {"older VAT e-invoice",
         MakePdf(VatPage()),
         {{Field::kKind, "上海增值税电子普通发票"},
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
          {Field::kIssuer, "任盈盈"}},
         {{{ItemField::kName, "*餐饮服务*餐费"},
           {ItemField::kQuantity, "1"},
           {ItemField::kUnitPrice, "250"},
           {ItemField::kAmount, "250.00"},
           {ItemField::kTax, "15.00"}},
          {{ItemField::kName, "*餐饮服务*饮料（玻璃瓶装）"},
           {ItemField::kUnit, "瓶"},
           {ItemField::kAmount, "50.00"}}},
         true},
        {"GBK strings in a font without a Unicode map",
         GbkPdf(),
         {{Field::kKind, "北京增值税电子普通发票"},
          {Field::kCode, "011001900311"},
          {Field::kNumber, "07654321"},
          {Field::kIssueDate, "2019-03-04"},
          {Field::kBuyerName, "某某软件有限公司"},
          {Field::kBuyerTaxId, "91110000MA0000000A"},
          {Field::kSellerName, "北京某某餐饮有限公司"},
          {Field::kTotalWithTax, "106.00"}},
         {},
         false},
        {"GBK strings in a CID font under GBK-EUC-H",
         GbkPdf(true),
         {{Field::kKind, "北京增值税电子普通发票"},
          {Field::kCode, "011001900311"},
          {Field::kNumber, "07654321"},
          {Field::kIssueDate, "2019-03-04"},
          {Field::kBuyerName, "某某软件有限公司"},
          {Field::kBuyerTaxId, "91110000MA0000000A"},
          {Field::kSellerName, "北京某某餐饮有限公司"},
          {Field::kTotalWithTax, "106.00"}},
         {},
         false},
    };
}

TEST(InvoiceFile, PdfInvoicesAreReadOffTheirPage) {
    for (const PdfCase& c : PdfCases()) {
        SCOPED_TRACE(c.name);
        auto r = Read(c.pdf);
        EXPECT_EQ(r.format, FileFormat::kPdf);
        ASSERT_TRUE(r.invoice.has_value());
        const auto& d = *r.invoice;
        for (const auto& [field, value] : c.fields)
            EXPECT_EQ(d.Get(field), value) << ofd::invoice::ElementName(field);
        ASSERT_EQ(d.items.size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i)
            for (const auto& [field, value] : c.items[i])
                EXPECT_EQ(d.items[i].Get(field), value)
                    << "item " << i + 1 << " " << ofd::invoice::ElementName(field);
        EXPECT_TRUE(d.qrChecked);
        EXPECT_EQ(!d.qrCode.empty(), c.qr) << d.qrCode;
        EXPECT_FALSE(d.Disagrees()) << ofd::invoice::BuildInvoiceXml(d);
    }
}

// The code's amount is the amount without tax on a VAT invoice and the total
// with tax on a fully digital one; a code saying otherwise is marked on the
// field it speaks for, with what it says.
TEST(InvoiceFile, AQrCodeThatSaysOtherwiseIsMarked) {
    const struct {
        const char* name;
        PdfPage page;
        Field field;
        std::string qrValue;
    } cases[] = {
        {"VAT invoice, amount without tax",
         VatPage("01,10,031001900111,12345678,300.01,20201010,14754822929856772523,E400"),
         Field::kTotalAmount, "300.01"},
        {"VAT invoice, another number",
         VatPage("01,10,031001900111,12345679,300.00,20201010,14754822929856772523,E400"),
         Field::kNumber, "12345679"},
        {"fully digital invoice, total with tax",
         DigitalPage("01,32,,24312000000012345678,200.00,20240528,,B6E1"), Field::kTotalWithTax,
         "200.00"},
        {"fully digital invoice, another date",
         DigitalPage("01,32,,24312000000012345678,212.00,20240529,,B6E1"), Field::kIssueDate,
         "2024-05-29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Read(MakePdf(c.page));
        ASSERT_TRUE(r.invoice.has_value());
        const auto& d = *r.invoice;
        EXPECT_TRUE(d.Disagrees());
        for (std::size_t i = 0; i < ofd::invoice::kFieldCount; ++i) {
            const bool marked = static_cast<Field>(i) == c.field;
            EXPECT_EQ(d.fields[i].qrDisagree, marked) << ofd::invoice::ElementName(Field(i));
        }
        EXPECT_EQ(d.fields[static_cast<std::size_t>(c.field)].qrText, c.qrValue);
        const std::string xml = ofd::invoice::BuildInvoiceXml(d);
        EXPECT_NE(xml.find("qrDisagree=\"true\" qrValue=\"" + c.qrValue + "\""), std::string::npos)
            << xml;
        EXPECT_NE(xml.find("<qrCode checked=\"true\" disagree=\"true\">01,"), std::string::npos)
            << xml;
    }
}

TEST(InvoiceFile, TheSampleOfdInvoicesAgreeWithTheirQrCodes) {
    const struct {
        const char* file;
        std::string qr;
    } cases[] = {
        {"invoice.ofd", "01,31,,24112000000048542163,4449.00,20240528,,B2B6"},
        {"invoice-sealed.ofd",
         "01,10,050001700111,99999951,300.00,20201010,14754822929856772523,E400,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = Read(testdata::Read(c.file));
        EXPECT_EQ(r.format, FileFormat::kOfd);
        ASSERT_TRUE(r.invoice.has_value());
        EXPECT_EQ(r.invoice->qrCode, c.qr);
        EXPECT_FALSE(r.invoice->Disagrees());
    }
}

TEST(InvoiceFile, InvoiceXmlFilesAreDocumentsOfTheirOwn) {
    const struct {
        const char* name;
        std::string xml;
        std::string format, number, totalWithTax;
    } cases[] = {
        {"eInvoice 2016", EInvoiceXml("2016"), "eInvoice 2016", "12345678", "318.00"},
        {"eInvoice 2019", EInvoiceXml("2019"), "eInvoice 2019", "12345678", "318.00"},
        {"fully digital", DigitalXml(), "数电发票", "24312000000012345678", "212.00"},
        {"XBRL", Xbrl2021Xml(), "XBRL", "02630221", "10440.00"},
        {"with a byte-order mark", "\xEF\xBB\xBF" + DigitalXml(), "数电发票",
         "24312000000012345678", "212.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Read(c.xml);
        EXPECT_EQ(r.format, FileFormat::kXml);
        ASSERT_TRUE(r.invoice.has_value());
        EXPECT_EQ(r.invoice->attachment, c.format);
        EXPECT_EQ(r.invoice->Get(Field::kNumber), c.number);
        EXPECT_EQ(r.invoice->Get(Field::kTotalWithTax), c.totalWithTax);
        EXPECT_FALSE(r.invoice->qrChecked) << "an XML file has no page";
    }
    const struct {
        const char* name;
        std::string bytes;
        FileFormat format;
    } none[] = {
        {"XML of another kind", "<note><to>财务</to></note>", FileFormat::kXml},
        {"broken XML", "<eInvoice><InvoiceNo>1", FileFormat::kXml},
        {"plain text", "发票号码：12345678", FileFormat::kOther},
        {"a PDF that is no invoice", MakePdf({{{20, 20, "会议纪要"}}, ""}), FileFormat::kPdf},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        auto r = Read(c.bytes);
        EXPECT_EQ(r.format, c.format);
        EXPECT_FALSE(r.invoice.has_value());
    }
}

TEST(InvoiceQr, TextsOfTheCode) {
    const struct {
        const char* text;
        bool invoice;
        Field amountField;
    } cases[] = {
        {"01,10,031001900111,12345678,300.00,20201010,14754822929856772523,E400,", true,
         Field::kTotalAmount},
        {"01,04,031001900111,12345678,300.00,20201010,,E400", true, Field::kTotalAmount},
        {"01,31,,24112000000048542163,4449.00,20240528,,B2B6", true, Field::kTotalWithTax},
        {"https://example.org/invoice?id=1", false, Field::kTotalAmount},
        {"01,10,031001900111,12345678,300.00", false, Field::kTotalAmount},
        {"01,10,031001900111,12345678,300.00,2020-10-10,1,E400", false, Field::kTotalAmount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto qr = ofd::invoice::ParseInvoiceQr(c.text);
        ASSERT_EQ(qr.has_value(), c.invoice);
        if (qr) {
            EXPECT_EQ(ofd::invoice::QrAmountField(*qr), c.amountField);
        }
    }
}

}  // namespace
