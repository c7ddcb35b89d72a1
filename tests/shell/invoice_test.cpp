// "发票信息": the invoice panel beside the page, filled by the real service.
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <functional>

#include <QTextDocument>

#include "InvoicePanel.h"
#include "PdfInvoiceFixture.h"
#include "ShellFixture.h"
#include "TestData.h"
#include "support/Base64.h"
#include "support/Ini.h"

using namespace shelltest;

namespace {

bool Fetched(InvoicePanel* panel) {
    return panel->Message()->text() != "正在读取发票信息...";
}

// What a tool tip shows: markup when it looks like markup, as a tool tip decides.
QString ShownTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

}  // namespace

// The panel shows the document's texts as they are, and a warning about one
// document does not colour the next one's message.
TEST(InvoicePanelTexts, TextsAreShownAsTheyAreAndTheWarningGoesWithItsDocument) {
    const std::string disagreeing = Base64Encode(
        "<INVOICE disagree=\"true\"><attachment>a.xml</attachment>"
        "<invoiceNo disagree=\"true\" pageValue=\"&lt;b&gt;123&lt;/b&gt;&lt;img src=x&gt;\">"
        "456</invoiceNo></INVOICE>");
    InvoicePanel panel;
    panel.Show(disagreeing, "");
    QLineEdit* number = panel.findChild<QLineEdit*>("invoiceNo");
    ASSERT_TRUE(number);
    EXPECT_EQ(ShownTip(number->toolTip()), "页面上为：<b>123</b><img src=x>");
    EXPECT_FALSE(panel.Message()->styleSheet().isEmpty());  // the warning is red

    for (const std::function<void()>& next : std::vector<std::function<void()>>{
             [&] { panel.Show(Base64Encode("<INVOICE><invoiceNo>7</invoiceNo></INVOICE>"), ""); },
             [&] { panel.Show({}, "服务不可用"); }, [&] { panel.ShowNothing(); }}) {
        panel.Show(disagreeing, "");
        next();
        EXPECT_TRUE(panel.Message()->styleSheet().isEmpty())
            << panel.Message()->text().toStdString();
    }
}

TEST_F(ReaderTest, TheInvoicePanelShowsTheFieldsAndCopiesThem) {
    Open(testdata::Path("invoice.ofd").string());
    InvoicePanel* panel = m_window->Invoice();
    m_window->ShowInvoicePanel(true);
    ASSERT_TRUE(WaitFor([&] { return Fetched(panel) && !panel->Value("发票号码").isEmpty(); }))
        << panel->Message()->text().toStdString();
    EXPECT_EQ(panel->Value("发票号码"), "24112000000048542163");
    EXPECT_EQ(panel->Value("价税合计"), "4,449.00");
    EXPECT_GT(panel->Items()->rowCount(), 0);

    // One click puts the plain value on the clipboard, without separators.
    QWidget* totalRow = panel->findChild<QLineEdit*>("totalWithTax")->parentWidget();
    totalRow->findChild<QToolButton*>()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "4449.00");

    // The choice is remembered for the next start.
    const std::string ini = m_program + "lqread.ini";
    EXPECT_EQ(ReadIniInt(ini, "SETTING", "invoicepanel", 0), 1);
    m_window->ShowInvoicePanel(false);
    EXPECT_EQ(ReadIniInt(ini, "SETTING", "invoicepanel", 1), 0);
    EXPECT_FALSE(m_window->findChild<QDockWidget*>("invoiceDock")->isVisible());
}

TEST_F(ReaderTest, TheInvoicePanelFollowsTheActiveTab) {
    m_window->ShowInvoicePanel(true);
    InvoicePanel* panel = m_window->Invoice();
    EXPECT_EQ(panel->Message()->text(), "请先打开ofd文件");
    Open(testdata::Path("hello.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return Fetched(panel); }));
    EXPECT_EQ(panel->Message()->text(), "此文档不是发票，没有发票信息。");
    EXPECT_TRUE(panel->Value("发票号码").isEmpty());

    Open(testdata::Path("invoice.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return !panel->Value("发票号码").isEmpty(); }));
    m_window->TabControl()->setCurrentIndex(0);
    EXPECT_EQ(panel->Message()->text(), "此文档不是发票，没有发票信息。");
    EXPECT_TRUE(panel->Value("发票号码").isEmpty());
}

// A railway e-ticket is shown as what it is, with its own fields to copy.
TEST_F(ReaderTest, TheInvoicePanelShowsATicketUnderItsOwnNames) {
    m_window->ShowInvoicePanel(true);
    InvoicePanel* panel = m_window->Invoice();
    Open(testdata::Path("railway-ticket.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return Fetched(panel) && !panel->Value("车次").isEmpty(); }))
        << panel->Message()->text().toStdString();
    EXPECT_EQ(panel->Heading()->text(), "铁路电子客票");
    EXPECT_TRUE(panel->Heading()->isVisible());
    EXPECT_EQ(panel->Value("车次"), "G7101");
    EXPECT_EQ(panel->Value("发票号码"), "22119130671000000049");
    EXPECT_EQ(panel->Value("出发站"), "南京");
    EXPECT_EQ(panel->Value("票价"), "181.00");
    EXPECT_TRUE(panel->Value("销售方名称").isEmpty()) << "an invoice's captions are not shown";
}

// A PDF invoice whose QR code says another amount than its page: the panel
// says so and marks the field, with what the code says.
TEST_F(ReaderTest, TheInvoicePanelMarksWhatTheQrCodeSaysOtherwise) {
    const auto pdf = m_tmp.Path() / "qr-altered.pdf";
    coretest::WriteFile(pdf, invoicetest::MakePdf(
                                 invoicetest::VatPage("01,10,031001900111,12345678,300.01,20201010,"
                                                      "14754822929856772523,E400")));
    m_window->ShowInvoicePanel(true);
    InvoicePanel* panel = m_window->Invoice();
    m_window->Tabs().OpenFiles({pdf.string()});  // what "打开" does with the chosen file
    ASSERT_TRUE(WaitFor([&] { return Fetched(panel) && !panel->Value("发票号码").isEmpty(); }))
        << panel->Message()->text().toStdString();
    EXPECT_EQ(panel->Value("发票号码"), "12345678");
    EXPECT_EQ(panel->Message()->text(), "发票二维码与票面内容不一致；不一致处已标红。");
    auto* amount = panel->findChild<QLineEdit*>("totalAmount");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(ShownTip(amount->toolTip()), "二维码为：300.01");
    EXPECT_TRUE(panel->findChild<QLineEdit*>("invoiceNo")->toolTip().isEmpty());
}
