// Vouchers filed beside invoices: railway e-tickets, air itineraries, bank
// receipts and statements, read from their XBRL attachment by taxonomy
// (whatever its date) or, without one, off their printed page.
#include <gtest/gtest.h>

#include <map>

#include "ForgedOfd.h"
#include "InvoiceData.h"
#include "InvoiceFile.h"
#include "OfdRender.h"
#include "OfdXml.h"
#include "TestData.h"
#include "VoucherFixture.h"
#include "Vouchers.h"

namespace {

using ofd::invoice::Field;
using ofd::invoice::InvoiceData;
using ofd::invoice::VoucherKind;

// Reads whole file bytes, OFD or PDF alike, and throws when no voucher was recognised, so a test
// fails at once instead of checking fields of an empty result.
InvoiceData ReadVoucher(const std::string& bytes) {
    auto reading = ofd::invoice::ReadInvoiceFile(bytes);
    if (!reading.invoice) throw std::runtime_error("no voucher read");
    return *reading.invoice;
}

// Flattens the detail fields into label → value; a repeated label keeps its last value, and a
// later lookup of a missing label with [] yields "" rather than failing.
std::map<std::string, std::string> Details(const InvoiceData& d) {
    std::map<std::string, std::string> out;
    for (const auto& f : d.details) out[f.label] = f.value;
    return out;
}

// Takes a bare XBRL instance string rather than a packaged file, so taxonomy handling is tested
// apart from OFD parsing.
InvoiceData ReadInstance(const std::string& xml) {
    auto d = ofd::invoice::ReadInvoiceXmlFile(xml);
    if (!d) throw std::runtime_error("no voucher in the instance");
    return *d;
}

// The sample with its attachment left out: Document.xml no longer names the
// list, and the instance is gone.
std::string WithoutAttachment(const std::string& sample) {
    ofdtest::ZipFiles files = ofdtest::Unzipped(sample);
    std::string& doc = files.at("Doc_0/Document.xml");
    // The cut runs from the opening tag through the end of the closing tag; 18 is the length of
    // "</ofd:Attachments>". The sample must hold both tags.
    doc.erase(doc.find("<ofd:Attachments>"),
              doc.find("</ofd:Attachments>") + 18 - doc.find("<ofd:Attachments>"));
    for (auto it = files.begin(); it != files.end();)
        it = it->first.find("Attachs/") != std::string::npos ? files.erase(it) : std::next(it);
    return ofdtest::Zipped(files);
}

TEST(Vouchers, TheRailwayTicketFromItsAttachmentAndFromItsPage) {
    const std::string sample = testdata::Read("railway-ticket.ofd");
    // Both routes must give the same number, amounts and buyer, so the page reader is held to the
    // attachment's results.
    for (bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attachment" : "page");
        const InvoiceData d = ReadVoucher(attached ? sample : WithoutAttachment(sample));
        EXPECT_EQ(d.kind, VoucherKind::kRailwayTicket);
        // fromPageText and an empty taxonomy show the page route was taken; the attachment route
        // reports taxonomy "rai".
        EXPECT_EQ(d.fromPageText, !attached);
        EXPECT_EQ(d.taxonomy, attached ? "rai" : "");
        EXPECT_EQ(d.Get(Field::kNumber), "22119130671000000049");
        EXPECT_EQ(d.Get(Field::kIssueDate), "2022-03-17");
        EXPECT_EQ(d.Get(Field::kTotalWithTax), "181.00");
        EXPECT_EQ(d.Get(Field::kTotalAmount), "166.05");
        EXPECT_EQ(d.Get(Field::kTotalTax), "14.95");
        EXPECT_EQ(d.Get(Field::kBuyerName), "铁路客票电子发票测试单位");
        EXPECT_EQ(d.Get(Field::kBuyerTaxId), "91110001110AE35858");
        auto details = Details(d);
        EXPECT_EQ(details["车次"], "G7101");
        EXPECT_EQ(details["出发站"], "南京");
        EXPECT_EQ(details["到达站"], "上海虹桥");
        EXPECT_EQ(details["乘车日期"], "2022-03-01");
        EXPECT_EQ(details["电子客票号"], "306712A086012090014302022");
        EXPECT_EQ(details["乘车人"], "梁某某");
        EXPECT_EQ(details["证件号码"], "1427241988****1627") << "a masked ID stays masked";
        EXPECT_EQ(details["税率"], "9%");
        EXPECT_EQ(details["原发票号码"], "22119130671000000048");
        // The instance says it was sold, the page that it was re-issued.
        EXPECT_EQ(details["业务类型"], attached ? "售" : "换开");
        // The instance's seat carries the class "软卧", which the page text does not.
        EXPECT_EQ(details["座位"], attached ? "01车05C号 软卧" : "01车05C号");
        // Both routes find and check the ticket's QR code, and it matches the read fields.
        EXPECT_TRUE(d.qrChecked);
        EXPECT_FALSE(d.Disagrees()) << "the ticket's QR code agrees with it";
    }
}

TEST(Vouchers, TheBankReceiptFromItsAttachmentAndFromItsPage) {
    const std::string sample = testdata::Read("bank-receipt.ofd");
    for (bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attachment" : "page");
        const InvoiceData d = ReadVoucher(attached ? sample : WithoutAttachment(sample));
        EXPECT_EQ(d.kind, VoucherKind::kBankReceipt);
        EXPECT_EQ(d.Get(Field::kNumber), "22179000012");
        EXPECT_EQ(d.Get(Field::kIssueDate), "2022-06-28");
        EXPECT_EQ(d.Get(Field::kTotalWithTax), "40000.00");
        auto details = Details(d);
        EXPECT_EQ(details["付款人户名"], "国网河北能源技术服务有限公司");
        EXPECT_EQ(details["付款人账号"], "0402021509300089989");
        EXPECT_EQ(details["付款人开户行"], "石家庄和平裕华支行");
        EXPECT_EQ(details["收款人户名"], "中环建（北京）工程管理有限公司榆林分公司");
        EXPECT_EQ(details["收款人账号"], "806050001421015777");
        EXPECT_EQ(details["收款人开户行"], "长安银行股份有限公司榆林分行");
        EXPECT_EQ(details["金额"], "40000.00");
        EXPECT_FALSE(d.qrChecked) << "a bank receipt has no invoice QR code to look for";
    }
}

// The same ticket printed to PDF (the service's own conversion, text laid
// over the glyphs) reads as the same ticket, so that the ledger finds the two.
TEST(Vouchers, ATicketPrintedToPdfIsTheSameTicket) {
    // The PDF comes from rendering the OFD in memory; it carries no XBRL attachment, so the ticket
    // can only be read off its text.
    const std::string pdf = ofd::Document::Open(testdata::Read("railway-ticket.ofd"))->RenderPdf();
    const InvoiceData d = ReadVoucher(pdf);
    EXPECT_EQ(d.kind, VoucherKind::kRailwayTicket);
    EXPECT_TRUE(d.fromPageText);
    EXPECT_EQ(d.Get(Field::kNumber), "22119130671000000049");
    EXPECT_EQ(d.Get(Field::kTotalWithTax), "181.00");
    EXPECT_EQ(Details(d)["车次"], "G7101");
}

// Instances written from the taxonomies' element names.
TEST(Vouchers, InstancesOfEachKindWhateverTheirDate) {
    // Each case lists only the fields and details it checks. Unlisted ones may hold anything.
    struct Case {
        const char* name;
        std::string xml;
        VoucherKind kind;
        // The later-dated ticket has no number element, so its expected number is the context
        // identifier "25119130671000000001"; the receipt's "1,250.00" is expected as "1250.00"
        // with the separator dropped.
        std::map<Field, std::string> fields;
        // The itinerary's 合计 is fare plus surcharge plus fund: 1000.00 + 60.00 + 50.00 = 1110.00.
        std::map<std::string, std::string> details;
        // Defaults to false, so only the refunded-ticket case expects the refund flag; that case
        // also expects every amount negated, e.g. 90.50 → -90.50.
        bool refund = false;
    } cases[] = {
        {"a refunded ticket counts negative",
         voucherstest::RefundedTicket(),
         VoucherKind::kRailwayTicket,
         {{Field::kNumber, "22119130671000000050"},
          {Field::kTotalWithTax, "-90.50"},
          {Field::kTotalAmount, "-83.03"},
          {Field::kTotalTax, "-7.47"}},
         {{"业务类型", "退"}, {"退票金额", "90.50"}},
         true},
        {"a ticket of a taxonomy dated later, numbered by its context",
         voucherstest::Instance(
             "rai", "2025-06-30",
             {{"DateOfIssue", "2025-07-01"}, {"Fare", "55.50"}, {"TrainNumber", "D3001"}},
             "25119130671000000001"),
         VoucherKind::kRailwayTicket,
         {{Field::kNumber, "25119130671000000001"}, {Field::kTotalWithTax, "55.50"}},
         {{"车次", "D3001"}}},
        {"an air itinerary",
         voucherstest::Instance("air", "2024-12-01",
                                {{"TypeOfVoucher", "电子发票（航空运输电子客票行程单）"},
                                 {"NumberOfInvoice", "24119130671000000007"},
                                 {"DateOfIssue", "2024-12-02"},
                                 {"FlightNumber", "MU5101"},
                                 {"Fare", "1000.00"},
                                 {"FuelSurcharge", "60.00"},
                                 {"CivilAviationDevelopmentFund", "50.00"},
                                 {"TotalAmount", "1110.00"}}),
         VoucherKind::kAirItinerary,
         {{Field::kNumber, "24119130671000000007"}, {Field::kTotalWithTax, "1110.00"}},
         {{"航班号", "MU5101"},
          {"燃油附加费", "60.00"},
          {"民航发展基金", "50.00"},
          {"合计", "1110.00"}}},
        {"a receipt in a foreign currency",
         voucherstest::Instance("bker", "2021-11-30",
                                {{"NumberOfBankElectronicReceipt", "R-0001"},
                                 {"DateOfBookkeeping", "2023-01-05"},
                                 {"Currency", "USD"},
                                 {"TransactionAmountInFigures", "1,250.00"},
                                 {"AccountNameOfPayer", "某某进出口有限公司"},
                                 {"Usage", "货款"}}),
         VoucherKind::kBankReceipt,
         {{Field::kNumber, "R-0001"},
          {Field::kIssueDate, "2023-01-05"},
          {Field::kTotalWithTax, "1250.00"}},
         {{"币种", "USD"},
          {"金额", "1250.00"},
          {"用途", "货款"},
          {"付款人户名", "某某进出口有限公司"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InvoiceData d = ReadInstance(c.xml);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.refund, c.refund);
        for (const auto& [field, value] : c.fields)
            EXPECT_EQ(d.Get(field), value) << ofd::invoice::ElementName(field);
        auto details = Details(d);
        // A missing detail is inserted as "" by [], so it shows as a mismatch rather than a crash.
        for (const auto& [label, value] : c.details) EXPECT_EQ(details[label], value) << label;
    }
}

// Account, name, number and end date sit in context "c"; the three entries sit in contexts e1 to
// e3.
TEST(Vouchers, AStatementListsEachEntry) {
    const InvoiceData d =
        ReadInstance(voucherstest::Instance("bkrs", "2021-11-30",
                                            {{"AccountNumber", "6222020200000001"},
                                             {"AccountName", "某某科技有限公司"},
                                             {"NumberOfBankStatement", "S202301"},
                                             {"EndDate", "2023-01-31"},
                                             {"DateOfTransaction@e1", "2023-01-03"},
                                             {"DebitAmount@e1", "100.00"},
                                             {"Balance@e1", "900.00"},
                                             {"NameOfCounterparty@e1", "甲公司"},
                                             {"DateOfTransaction@e2", "2023-01-09"},
                                             {"CreditAmount@e2", "250.00"},
                                             {"Balance@e2", "1150.00"},
                                             {"NameOfCounterparty@e2", "乙公司"},
                                             {"DateOfTransaction@e3", "2023-01-20"},
                                             {"DebitAmount@e3", "50.00"},
                                             {"Balance@e3", "1100.00"},
                                             {"Summary@e3", "手续费"}}));
    EXPECT_EQ(d.kind, VoucherKind::kBankStatement);
    EXPECT_EQ(d.Get(Field::kNumber), "S202301");
    EXPECT_EQ(Details(d)["账号"], "6222020200000001");
    // ASSERT stops the test before lines[1] is indexed when fewer than three entries were read.
    ASSERT_EQ(d.lines.size(), 3u);
    std::map<std::string, std::string> second;
    // The second entry is e2: a credit of 250.00 on 2023-01-09 leaving 1150.00, with counterparty
    // 乙公司.
    for (const auto& f : d.lines[1]) second[f.label] = f.value;
    EXPECT_EQ(second["交易日期"], "2023-01-09");
    EXPECT_EQ(second["贷方金额"], "250.00");
    EXPECT_EQ(second["余额"], "1150.00");
    EXPECT_EQ(second["对方户名"], "乙公司");

    // The answer carries the entries for the panel.
    const std::string xml = ofd::invoice::BuildInvoiceXml(d);
    // The built answer must label the voucher with its kind name and taxonomy code.
    EXPECT_NE(xml.find("<voucher kind=\"银行对账单\" taxonomy=\"bkrs\">"), std::string::npos)
        << xml;
    // The first line begins with e1's transaction date, so entries keep their order in the answer.
    EXPECT_NE(xml.find("<line><field name=\"交易日期\">2023-01-03</field>"), std::string::npos)
        << xml;
}

// A signed ticket whose attachment was changed after signing: the seal says
// so, and the fare printed on the page is named beside the attachment's.
TEST(Vouchers, AnAttachmentThatSaysOtherwiseThanThePage) {
    // Only the attached instance changes, from 181.00 to 191.00; the page still prints 181.00, and
    // the signed bytes no longer match.
    ofdtest::ZipFiles files = ofdtest::Unzipped(testdata::Read("railway-ticket.ofd"));
    for (auto& [name, data] : files)
        if (name.find("Attachs/rai_") != std::string::npos)
            ofdtest::ReplaceAll(data, ">181.00<", ">191.00<");
    const InvoiceData d = ReadVoucher(ofdtest::Zipped(files));
    // fields is indexed by Field's underlying value.
    const auto& fare = d.fields[static_cast<std::size_t>(Field::kTotalWithTax)];
    // The attachment's value is kept as the field's text, the page's value is kept in pageText,
    // and the field is flagged as disagreeing.
    EXPECT_EQ(fare.text, "191.00");
    EXPECT_TRUE(fare.disagree);
    EXPECT_EQ(fare.pageText, "181.00");
}

}  // namespace
