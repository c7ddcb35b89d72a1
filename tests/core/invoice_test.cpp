// The invoice fields the panel shows: reading the service's answer, and fetching
// it cache first through the tab record.
#include <gtest/gtest.h>

#include "FakeSource.h"
#include "TestSupport.h"
#include "invoice/InvoiceData.h"
#include "support/Base64.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"

using namespace coretest;

namespace {

const std::string kInvoice =
    "<INVOICE disagree=\"true\"><attachment>eInvoice 2019</attachment>"
    "<invoiceKind>电子发票（增值税专用发票）</invoiceKind><invoiceCode>011002000111</invoiceCode>"
    "<invoiceNo disagree=\"true\" "
    "pageValue=\"24112000000048542164\">24112000000048542163</invoiceNo>"
    "<totalWithTax>4449.00</totalWithTax>"
    "<items><item><name>*信息技术服务*技术服务费</name><quantity>1</quantity>"
    "<amount>4197.17</amount><taxRate>6%</taxRate></item><item><name>第二项</name></item></items>"
    "<remark>收款人: 李蓉蓉; &lt;b&gt;</remark>"
    "<totalAmount qrDisagree=\"true\" qrValue=\"4197.18\">4197.17</totalAmount>"
    "<qrCode checked=\"true\" disagree=\"true\">01,31,,24112000000048542163,4197.18,20240528,,B2B6"
    "</qrCode></INVOICE>";

const InvoiceField& Field(const InvoiceData& d, const std::string& element) {
    for (const InvoiceField& f : d.fields)
        if (f.element == element) return f;
    throw std::runtime_error("no field " + element);
}

}  // namespace

TEST(InvoiceData, TheAnswerBecomesFieldsItemsAndDisagreements) {
    InvoiceReading r = ReadInvoiceText(Base64Encode(kInvoice));
    ASSERT_EQ(r.state, InvoiceState::Read);
    EXPECT_EQ(r.data.attachment, "eInvoice 2019");
    EXPECT_TRUE(r.data.disagree);
    EXPECT_EQ(r.data.fields.size(), 15u);
    EXPECT_EQ(Field(r.data, "invoiceCode").value, "011002000111");
    EXPECT_EQ(Field(r.data, "invoiceCode").label, std::string("发票代码"));
    EXPECT_TRUE(Field(r.data, "invoiceNo").disagree);
    EXPECT_EQ(Field(r.data, "invoiceNo").pageValue, "24112000000048542164");
    EXPECT_TRUE(Field(r.data, "totalWithTax").money);
    EXPECT_EQ(Field(r.data, "buyerName").value, "");  // absent: empty
    EXPECT_EQ(Field(r.data, "remark").value, "收款人: 李蓉蓉; <b>");
    ASSERT_EQ(r.data.items.size(), 2u);
    EXPECT_EQ(r.data.items[0].values, (std::vector<std::string>{"*信息技术服务*技术服务费", "", "",
                                                                "1", "", "4197.17", "6%", ""}));
    EXPECT_EQ(r.data.items[1].values[0], "第二项");
    EXPECT_TRUE(Field(r.data, "totalAmount").qrDisagree);
    EXPECT_EQ(Field(r.data, "totalAmount").qrValue, "4197.18");
    EXPECT_TRUE(r.data.qrChecked);
    EXPECT_EQ(r.data.qrCode.rfind("01,31,", 0), 0u);
}

// A voucher's answer: its kind and its own fields, a statement's entries;
// what the panel shows of each kind. An invoice's answer without a <voucher>
// (an older service) is an invoice.
TEST(InvoiceData, VouchersShowTheirKindAndTheirOwnFields) {
    const std::string ticket =
        "<INVOICE><attachment>XBRL</attachment><invoiceNo>22119130671000000049</invoiceNo>"
        "<issueDate>2022-03-17</issueDate><totalWithTax>-181.00</totalWithTax>"
        "<voucher kind=\"铁路电子客票\" taxonomy=\"rai\" refund=\"true\"><field name=\"车次\">G7101"
        "</field><field name=\"票价\" money=\"true\">181.00</field></voucher></INVOICE>";
    InvoiceReading r = ReadInvoiceText(Base64Encode(ticket));
    ASSERT_EQ(r.state, InvoiceState::Read);
    EXPECT_EQ(VoucherHeading(r.data), "铁路电子客票（退票）");
    EXPECT_EQ(InvoiceSource(r.data), "凭证附件（XBRL，rai）");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const InvoiceField& f : PanelFields(r.data)) rows.emplace_back(f.label, f.value);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"发票号码", "22119130671000000049"},
                        {"开票日期", "2022-03-17"},
                        {"车次", "G7101"},
                        {"票价", "181.00"}}));
    EXPECT_TRUE(PanelFields(r.data).back().money);

    const std::string statement =
        "<INVOICE><invoiceNo>S1</invoiceNo><voucher kind=\"银行对账单\"><field "
        "name=\"账号\">62</field>"
        "<line><field name=\"交易日期\">2023-01-03</field><field name=\"借方金额\" "
        "money=\"true\">100.00</field></line><line><field name=\"交易日期\">2023-01-09</field>"
        "<field name=\"贷方金额\" money=\"true\">250.00</field></line></voucher></INVOICE>";
    r = ReadInvoiceText(Base64Encode(statement));
    ASSERT_EQ(r.state, InvoiceState::Read);
    ASSERT_EQ(PanelFields(r.data).size(), 1u) << "a bank voucher shows its own fields only";
    const PanelTable table = PanelRows(r.data);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"交易日期", "借方金额", "贷方金额"}));
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"2023-01-03", "100.00", ""},
                                                                 {"2023-01-09", "", "250.00"}}));

    r = ReadInvoiceText(Base64Encode(kInvoice));
    EXPECT_EQ(r.data.kind, kInvoiceKind);
    EXPECT_EQ(VoucherHeading(r.data), "");
    EXPECT_EQ(PanelFields(r.data).size(), 15u);
    EXPECT_EQ(PanelRows(r.data).columns, kItemColumns);
}

// What the panel says of the invoice, and of a field, for each source that
// disagrees.
TEST(InvoiceData, NoticesNameWhichSourceDisagrees) {
    auto data = [](bool page, bool qr, bool checked, std::string code) {
        InvoiceData d = ReadInvoiceText(Base64Encode("<INVOICE/>")).data;
        d.fields[2].disagree = page;
        d.fields[2].pageValue = "2";
        d.fields[10].qrDisagree = qr;
        d.fields[10].qrValue = "1.00";
        d.qrChecked = checked;
        d.qrCode = std::move(code);
        return d;
    };
    const struct {
        const char* name;
        InvoiceData data;
        std::string notice;
        bool warning;
    } cases[] = {
        {"all agree", data(false, false, true, "01,"), "", false},
        {"page", data(true, false, false, ""),
         "发票附件与页面内容不一致，以附件为准；不一致处已标红。", true},
        {"QR code", data(false, true, true, "01,"), "发票二维码与票面内容不一致；不一致处已标红。",
         true},
        {"no QR code found", data(false, false, true, ""), "页面上未找到发票二维码。", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool warning = !c.warning;
        EXPECT_EQ(InvoiceNotice(c.data, warning), c.notice);
        EXPECT_EQ(warning, c.warning);
    }
    InvoiceField both;
    both.disagree = true;
    both.pageValue = "300.01";
    both.qrDisagree = true;
    both.qrValue = "300.02";
    EXPECT_EQ(FieldDisagreement(both), "页面上为：300.01；二维码为：300.02");
}

TEST(InvoiceData, TheSourceIsNamed) {
    const struct {
        const char* xml;
        std::string source;
    } cases[] = {
        {"<INVOICE><attachment>eInvoice 2019</attachment><customTags>true</customTags></INVOICE>",
         "发票附件（eInvoice 2019）"},
        {"<INVOICE><attachment/><customTags>true</customTags></INVOICE>", "页面标签"},
        {"<INVOICE><attachment/><customTags>false</customTags></INVOICE>", "票面文字"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceSource(ReadInvoiceText(Base64Encode(c.xml)).data), c.source) << c.xml;
}

TEST(InvoiceData, StatesWithoutFields) {
    struct Case {
        const char* name;
        std::string text;
        InvoiceState state;
    };
    for (const Case& c : std::vector<Case>{
             {"not fetched", "", InvoiceState::Unknown},
             {"no invoice", kNotInvoiceText, InvoiceState::NotInvoice},
             {"not Base64 of XML", "not base64!", InvoiceState::Unreadable},
             {"another root", Base64Encode("<SEAL/>"), InvoiceState::Unreadable},
             {"not UTF-8", Base64Encode("<INVOICE>\xff\xfe</INVOICE>"), InvoiceState::Unreadable},
             {"a field holding elements",
              Base64Encode("<INVOICE><invoiceNo><b/></invoiceNo></INVOICE>"),
              InvoiceState::Unreadable}}) {
        EXPECT_EQ(ReadInvoiceText(c.text).state, c.state) << c.name;
    }
    EXPECT_EQ(InvoiceStateMessage(InvoiceState::NotInvoice), "此文档不是发票，没有发票信息。");
}

TEST(InvoiceData, TheTabFetchStoresOnlyItsOwnFields) {
    TempFolder tmp;
    TabRegistry registry;
    __TabData record;
    record.tabKey = "tA";
    record.ofdMd5 = "A";
    record.ofdBase64 = "UEsDBA==";
    registry.Insert(record);
    FakeSource source;
    source.error = "ofd解析发票数据失败，超时";
    EXPECT_EQ(FillTabInvoice(registry, source, "tA"), -1);
    EXPECT_EQ(registry.Find("tA")->invoiceError, "ofd解析发票数据失败，超时");
    source.error.clear();
    source.answer = Base64Encode(kInvoice);
    EXPECT_EQ(FillTabInvoice(registry, source, "tA"), 0);
    EXPECT_EQ(registry.Find("tA")->invoiceText, source.answer);
    EXPECT_EQ(registry.Find("tA")->invoiceError, "");
    EXPECT_EQ(source.askedMd5, "A");
    registry.Remove("tA");
    EXPECT_EQ(FillTabInvoice(registry, source, "tA"), -1);
    EXPECT_TRUE(registry.Empty());
}
