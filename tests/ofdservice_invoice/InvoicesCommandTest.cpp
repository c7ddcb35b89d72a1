// `ofdservice invoices`: a folder of invoices to one CSV, duplicates found,
// damaged files and non-invoices marked, the CSV quoted so that a spreadsheet
// reads back exactly what the invoices say.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include <zip.h>

#include "ForgedOfd.h"
#include "InvoiceCsv.h"
#include "InvoiceFixture.h"
#include "InvoicesCommand.h"
#include "OfdRender.h"
#include "OfdXml.h"
#include "PdfInvoiceFixture.h"
#include "TestData.h"
#include "TestSupport.h"
#include "VoucherFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace invoicetest;

using Table = std::vector<std::vector<std::string>>;

// RFC 4180: fields in double quotes may hold commas, CR, LF and doubled quotes.
Table ParseCsv(std::string_view text) {
    Table rows(1, std::vector<std::string>(1));
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string& field = rows.back().back();
        const char c = text[i];
        if (c == '"' && field.empty()) {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                    field += text[++i];
                else if (text[i] == '"')
                    break;
                else
                    field += text[i];
            }
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    if (rows.back() == std::vector<std::string>(1)) rows.pop_back();  // after the last CRLF
    return rows;
}

// The rows after the header, by their file's name.
std::map<std::string, std::map<std::string, std::string>> RowsByFile(const Table& table) {
    std::map<std::string, std::map<std::string, std::string>> out;
    for (std::size_t r = 1; r < table.size(); ++r) {
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < table[r].size() && c < table[0].size(); ++c)
            row[table[0][c]] = table[r][c];
        out[fs::path(row["文件"]).filename().string()] = row;
    }
    return out;
}

class InvoicesCommandTest : public ::testing::Test {
  protected:
    fs::path Put(const std::string& relative, const std::string& bytes) {
        fs::path p = m_tmp.Path() / relative;
        fs::create_directories(p.parent_path());
        coretest::WriteFile(p, bytes);
        return p;
    }
    int Run(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int rc = ofd::cli::RunInvoices(args, out, err);
        m_out = out.str();
        m_err = err.str();
        return rc;
    }

    coretest::TempFolder m_tmp;
    std::string m_out, m_err;
};

TEST_F(InvoicesCommandTest, AFolderBecomesOneRowPerFileWithDuplicatesFound) {
    const std::string buyer = "某某,\"科技\"有限公司";
    std::string attached = EInvoiceXml("2019", "12345678", "300.00", buyer);
    attached.replace(attached.find("订单号 A-1"), 13, "第一行\n\"引号\", 逗号");
    const std::string invoice = BuildOfd({{{"9", "上海增值税电子普通发票", 6}}, "", attached});
    std::string otherCode = EInvoiceXml("2019");
    otherCode.replace(otherCode.find("031001900111"), 12, "031001900222");
    std::string digital = DigitalXml();
    digital.replace(digital.find("项目A"), 7, "=1+2");
    digital.replace(digital.find("200.00</TotalAmWithoutTax>"), 6, "-200.00");

    const fs::path folder = m_tmp.Path() / "发票 2024";
    Put("发票 2024/a.ofd", invoice);
    Put("发票 2024/sub/b,copy.ofd", invoice);
    Put("发票 2024/c.ofd", BuildOfd({{}, "", otherCode}));
    Put("发票 2024/d1.ofd", BuildOfd({{}, "", digital}));
    Put("发票 2024/d2.OFD", BuildOfd({{}, "", digital}));
    Put("发票 2024/broken.ofd", invoice.substr(0, invoice.size() / 2));
    Put("发票 2024/notes.ofd", testdata::Read("hello.ofd"));
    Put("发票 2024/readme.txt", "not read");
    const fs::path csv = m_tmp.Path() / "out.csv";

    ASSERT_EQ(Run({folder.string(), "--csv", csv.string(), "--jobs", "2"}), 0) << m_err;
    const std::string text = coretest::ReadFile(csv);
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF") << "byte-order mark";
    EXPECT_NE(text.find(",\"某某,\"\"科技\"\"有限公司\","), std::string::npos) << text;
    const Table table = ParseCsv(std::string_view(text).substr(3));
    ASSERT_EQ(table.at(0), ofd::cli::InvoiceColumnHeaders());
    auto rows = RowsByFile(table);
    ASSERT_EQ(table.size(), 8u) << text;
    ASSERT_EQ(rows.size(), 7u) << text;

    const auto& a = rows["a.ofd"];
    EXPECT_EQ(a.at("文件"), (folder / "a.ofd").string());
    EXPECT_EQ(a.at("购买方名称"), buyer);
    EXPECT_EQ(a.at("备注"), "第一行\n\"引号\", 逗号");
    EXPECT_EQ(a.at("发票号码"), "=\"12345678\"") << "digits kept as text";
    EXPECT_EQ(a.at("发票代码"), "=\"031001900111\"") << "the leading zero too";
    EXPECT_EQ(a.at("购买方税号"), "91310000MA1FL0000X") << "not digits alone";
    EXPECT_EQ(a.at("价税合计"), "318.00");
    EXPECT_EQ(a.at("项目"), "*餐饮服务*餐费");
    EXPECT_EQ(a.at("签章验证"), "无签章");
    EXPECT_EQ(a.at("重复"), (folder / "sub" / "b,copy.ofd").string());
    EXPECT_EQ(a.at("说明"), "票面上未找到二维码") << "the page has no QR code";
    EXPECT_EQ(rows["b,copy.ofd"].at("重复"), (folder / "a.ofd").string());
    EXPECT_EQ(rows["c.ofd"].at("重复"), "") << "same number, another code";
    EXPECT_EQ(rows["d1.ofd"].at("重复"), (folder / "d2.OFD").string());
    EXPECT_EQ(rows["d1.ofd"].at("发票代码"), "");
    EXPECT_EQ(rows["d1.ofd"].at("备注"), "'=1+2") << "no formula for the spreadsheet";
    EXPECT_EQ(rows["d1.ofd"].at("金额"), "-200.00") << "a number stays a number";
    EXPECT_EQ(rows["d1.ofd"].at("项目"), "*信息技术服务*技术服务费；*信息技术服务*维护费");
    EXPECT_EQ(rows["broken.ofd"].at("说明").rfind("无法读取：", 0), 0u);
    EXPECT_EQ(rows["broken.ofd"].at("发票号码"), "");
    EXPECT_EQ(rows["notes.ofd"].at("说明"), "不是发票文件");
    EXPECT_EQ(rows["notes.ofd"].at("签章验证"), "无签章");
}

// One entry of a zip file (the workbook), "" when it has none.
std::string ZipEntry(const fs::path& file, const char* name) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &error);
    if (!z) return {};
    std::string bytes;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, name, 0)) {
            bytes.resize(st.size);
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
    }
    zip_close(z);
    return bytes;
}

// A worksheet's cells by reference ("D2"): the value as the sheet holds it
// (a shared string's text, a number's digits), its type ("s" for a shared
// string, "" for a number), and whether it is a formula.
struct SheetCell {
    std::string value, type;
    bool formula = false;
};
std::map<std::string, SheetCell> SheetCells(const fs::path& xlsx, const char* sheet) {
    std::vector<std::string> strings;
    auto shared = ofd::xml::Doc::Parse(ZipEntry(xlsx, "xl/sharedStrings.xml"));
    for (auto si = shared ? ofd::xml::FirstElement(shared->Root()) : nullptr; si;
         si = ofd::xml::NextElement(si))
        strings.push_back(ofd::xml::Text(si));
    std::map<std::string, SheetCell> cells;
    auto doc = ofd::xml::Doc::Parse(ZipEntry(xlsx, sheet));
    if (!doc) return cells;
    auto data = ofd::xml::Child(doc->Root(), "sheetData");
    for (auto row = ofd::xml::FirstElement(data); row; row = ofd::xml::NextElement(row)) {
        for (auto c = ofd::xml::FirstElement(row); c; c = ofd::xml::NextElement(c)) {
            SheetCell cell;
            cell.type = std::string(ofd::xml::Attr(c, "t").value_or(""));
            cell.value = ofd::xml::Text(ofd::xml::Child(c, "v"));
            cell.formula = ofd::xml::Child(c, "f") != nullptr;
            if (cell.type == "s") cell.value = strings.at(std::stoul(cell.value));
            cells[std::string(ofd::xml::Attr(c, "r").value_or(""))] = cell;
        }
    }
    return cells;
}

// OFD, PDF and XML invoices side by side: each read in its own way, the same
// invoice found across formats, a QR code that says another amount named.
TEST_F(InvoicesCommandTest, EveryFormatInOneSheetAndOneWorkbook) {
    const fs::path folder = m_tmp.Path() / "收件箱";
    Put("收件箱/vat.pdf", MakePdf(VatPage()));
    Put("收件箱/vat.ofd", BuildOfd({{}, "", EInvoiceXml("2019")}));
    Put("收件箱/qr-altered.pdf",
        MakePdf(VatPage("01,10,031001900111,12345678,300.01,20201010,14754822929856772523,E4")));
    Put("收件箱/digital.pdf", MakePdf(DigitalPage()));
    Put("收件箱/digital.xml", DigitalXml());
    Put("收件箱/gbk.pdf", GbkPdf());
    Put("收件箱/notes.xml", "<note><to>财务</to></note>");
    const fs::path csv = m_tmp.Path() / "out.csv", xlsx = m_tmp.Path() / "out.xlsx";
    ASSERT_EQ(Run({folder.string(), "--csv", csv.string(), "--xlsx", xlsx.string()}), 0) << m_err;

    auto rows = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)));
    ASSERT_EQ(rows.size(), 7u);
    const struct {
        const char* file;
        std::string number, total, seal;
        std::vector<std::string> duplicates;
    } expected[] = {
        {"vat.pdf", "=\"12345678\"", "318.00", "无签章", {"vat.ofd", "qr-altered.pdf"}},
        {"vat.ofd", "=\"12345678\"", "318.00", "无签章", {"vat.pdf", "qr-altered.pdf"}},
        {"qr-altered.pdf", "=\"12345678\"", "318.00", "无签章", {"vat.pdf", "vat.ofd"}},
        {"digital.pdf", "=\"24312000000012345678\"", "212.00", "无签章", {"digital.xml"}},
        {"digital.xml",
         "=\"24312000000012345678\"",
         "212.00",
         "未验证（XML文件）",
         {"digital.pdf"}},
        {"gbk.pdf", "=\"07654321\"", "106.00", "无签章", {}},
        {"notes.xml", "", "", "未验证（XML文件）", {}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const auto& row = rows[e.file];
        EXPECT_EQ(row.at("发票号码"), e.number);
        EXPECT_EQ(row.at("价税合计"), e.total);
        EXPECT_EQ(row.at("签章验证"), e.seal);
        for (const std::string& d : e.duplicates)
            EXPECT_NE(row.at("重复").find(d), std::string::npos) << row.at("重复");
        if (e.duplicates.empty()) {
            EXPECT_EQ(row.at("重复"), "");
        }
    }
    EXPECT_EQ(rows["vat.pdf"].at("说明"), "");
    EXPECT_EQ(rows["qr-altered.pdf"].at("说明"), "二维码与票面不一致：金额（二维码：300.01）");
    EXPECT_EQ(rows["gbk.pdf"].at("说明"), "票面上未找到二维码");
    EXPECT_EQ(rows["notes.xml"].at("说明"), "不是发票文件");

    // The workbook: rows in the order of the CSV (sorted by path).
    auto cells = SheetCells(xlsx, "xl/worksheets/sheet1.xml");
    const auto headers = ofd::cli::InvoiceColumnHeaders();
    auto column = [&](const std::string& header) {
        const auto at = std::find(headers.begin(), headers.end(), header) - headers.begin();
        return std::string(1, static_cast<char>('A' + at));
    };
    EXPECT_EQ(cells["A1"].value, "类型");
    EXPECT_EQ(cells["B1"].value, "文件");
    const std::string digitalRow = "2";  // digital.pdf sorts first
    ASSERT_NE(cells.count(column("发票号码") + digitalRow), 0u);
    const SheetCell number = cells[column("发票号码") + digitalRow];
    EXPECT_EQ(number.type, "s") << "an ID is text";
    EXPECT_EQ(number.value, "24312000000012345678") << "every digit kept";
    const SheetCell total = cells[column("价税合计") + digitalRow];
    EXPECT_EQ(total.type, "");
    EXPECT_EQ(std::stod(total.value), 212.0) << "an amount is a number";
    const SheetCell date = cells[column("开票日期") + digitalRow];
    EXPECT_EQ(date.type, "");
    EXPECT_EQ(date.value, "45440") << "2024-05-28 as a date";
    EXPECT_EQ(cells[column("发票代码") + "4"].value, "011001900311") << "gbk.pdf";
    EXPECT_EQ(cells[column("发票代码") + "4"].type, "s") << "the leading zero kept";
    // Below the rows (7 of them, from row 2) and a blank row: the totals.
    EXPECT_EQ(cells["A10"].value, "合计");
    EXPECT_TRUE(cells[column("价税合计") + "10"].formula);
    EXPECT_EQ(std::stod(cells[column("价税合计") + "10"].value), 318.0 * 3 + 212.0 * 2 + 106.0);
    const std::string sheet = ZipEntry(xlsx, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<pane ySplit=\"1\""), std::string::npos) << "header row frozen";
    EXPECT_NE(sheet.find("<autoFilter ref=\"A1:"), std::string::npos);

    // The goods: one row per line of goods of every invoice.
    auto goods = SheetCells(xlsx, "xl/worksheets/sheet2.xml");
    EXPECT_EQ(goods["D1"].value, "项目名称");
    EXPECT_EQ(goods["D2"].value, "*信息技术服务*技术服务费");
    EXPECT_EQ(std::stod(goods["I2"].value), 150.0);
    std::size_t lines = 0;
    for (const auto& [ref, cell] : goods) lines += ref[0] == 'D' && ref != "D1";
    EXPECT_EQ(lines, 2u + 2u + 1u + 2u + 2u) << "digital pdf and xml, gbk none, vat three";
}

// Tickets are invoices: typed, totalled, a refund negative, the same ticket
// in OFD and PDF found; bank vouchers are listed on sheets of their own and
// not summed; the summary counts each kind.
TEST_F(InvoicesCommandTest, VouchersInTheLedger) {
    const std::string ticket = testdata::Read("railway-ticket.ofd");
    Put("in/rail.ofd", ticket);
    Put("in/rail.pdf", ofd::Document::Open(ticket)->RenderPdf());
    Put("in/refund.xml", voucherstest::RefundedTicket());
    Put("in/receipt.ofd", testdata::Read("bank-receipt.ofd"));
    Put("in/statement.xml", voucherstest::TwoEntryStatement());
    Put("in/vat.pdf", MakePdf(VatPage()));
    const fs::path csv = m_tmp.Path() / "out.csv", xlsx = m_tmp.Path() / "out.xlsx";
    ASSERT_EQ(Run({(m_tmp.Path() / "in").string(), "--csv", csv.string(), "--xlsx", xlsx.string()}),
              0)
        << m_err;
    auto rows = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)));
    EXPECT_EQ(rows["rail.ofd"].at("类型"), "铁路电子客票");
    EXPECT_EQ(rows["rail.pdf"].at("类型"), "铁路电子客票");
    EXPECT_NE(rows["rail.ofd"].at("重复").find("rail.pdf"), std::string::npos);
    EXPECT_NE(rows["rail.ofd"].at("凭证信息").find("车次：G7101"), std::string::npos);
    EXPECT_EQ(rows["refund.xml"].at("价税合计"), "-90.50");
    EXPECT_EQ(rows["receipt.ofd"].at("类型"), "银行电子回单");
    EXPECT_EQ(rows["receipt.ofd"].at("价税合计"), "") << "a receipt is summed with no invoice";
    EXPECT_NE(rows["receipt.ofd"].at("凭证信息").find("回单编号：22179000012"), std::string::npos);
    EXPECT_EQ(rows["statement.xml"].at("类型"), "银行对账单");
    EXPECT_FALSE(rows["vat.pdf"].at("类型").empty());
    EXPECT_NE(m_out.find("发票 4 张（铁路电子客票 3 张、"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("银行电子回单 1 张、银行对账单 1 张，"), std::string::npos) << m_out;

    // The invoices' sheet holds the four invoices; its total the tickets too.
    auto cells = SheetCells(xlsx, "xl/worksheets/sheet1.xml");
    const auto headers = ofd::cli::InvoiceColumnHeaders();
    const std::string total(
        1, static_cast<char>(
               'A' + (std::find(headers.begin(), headers.end(), "价税合计") - headers.begin())));
    EXPECT_EQ(cells["A7"].value, "合计") << "four rows from row 2, a blank row, the totals";
    EXPECT_DOUBLE_EQ(std::stod(cells[total + "7"].value), 181.0 + 181.0 - 90.5 + 318.0);
    // The receipt and the statement's entries on their own sheets.
    auto receipts = SheetCells(xlsx, "xl/worksheets/sheet3.xml");
    EXPECT_EQ(receipts["B1"].value, "回单编号");
    EXPECT_EQ(receipts["B2"].value, "22179000012");
    auto statement = SheetCells(xlsx, "xl/worksheets/sheet4.xml");
    EXPECT_EQ(statement["D3"].value, "44935") << "the second entry's date, 2023-01-09";
}

TEST_F(InvoicesCommandTest, CopiesAreFiledByNameAndNothingIsOverwritten) {
    const fs::path folder = m_tmp.Path() / "in";
    const std::string vat = MakePdf(VatPage());
    std::string slashed = DigitalXml();
    slashed.replace(slashed.find("北京某某科技有限公司"), 30, "A/B:某*公司");
    Put("in/a.pdf", vat);
    Put("in/b.PDF", vat);
    Put("in/c.xml", slashed);
    Put("in/notes.xml", "<note/>");
    const fs::path out = m_tmp.Path() / "归档";
    Put("归档/2020-10-10_杭州某某咨询有限公司_318.00.pdf", "an earlier file");
    const std::vector<std::string> args = {folder.string(), "--copy-to", out.string(), "--name",
                                           "{开票日期}_{销售方名称}_{价税合计}"};
    ASSERT_EQ(Run(args), 0) << m_err;
    EXPECT_EQ(coretest::ReadFile(out / "2020-10-10_杭州某某咨询有限公司_318.00.pdf"),
              "an earlier file");
    EXPECT_EQ(coretest::ReadFile(out / "2020-10-10_杭州某某咨询有限公司_318.00 (2).pdf"), vat);
    EXPECT_EQ(coretest::ReadFile(out / "2020-10-10_杭州某某咨询有限公司_318.00 (3).pdf"), vat);
    EXPECT_TRUE(fs::exists(out / "2024-05-28_A_B_某_公司_212.00.xml"));
    EXPECT_EQ(coretest::ReadFile(folder / "a.pdf"), vat) << "the original stays";
    EXPECT_TRUE(fs::exists(folder / "b.PDF"));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, 4u) << "no copy of what is no invoice";
    // Filed again into the same folder: numbered on, still nothing replaced.
    ASSERT_EQ(Run(args), 0) << m_err;
    EXPECT_EQ(coretest::ReadFile(out / "2020-10-10_杭州某某咨询有限公司_318.00.pdf"),
              "an earlier file");
    EXPECT_TRUE(fs::exists(out / "2020-10-10_杭州某某咨询有限公司_318.00 (5).pdf"));
}

// Which rows count as the same invoice, and how many others a row names.
TEST(InvoiceDuplicates, TheCodeAndNumberOrAFullyDigitalNumberDecide) {
    auto row = [](std::string path, std::string code, std::string number) {
        ofd::cli::InvoiceRow r;
        r.path = std::move(path);
        r.invoice.emplace();
        r.invoice->fields[static_cast<std::size_t>(ofd::invoice::Field::kCode)].text = code;
        r.invoice->fields[static_cast<std::size_t>(ofd::invoice::Field::kNumber)].text = number;
        return r;
    };
    const std::string digital = "24112000000048542163";
    std::vector<ofd::cli::InvoiceRow> rows = {
        row("same-a", "031001900111", "12345678"), row("same-b", "031001900111", "12345678"),
        row("other-code", "031001900222", "12345678"),
        // An older number whose code could not be read repeats across codes.
        row("no-code-1", "", "12345678"), row("no-code-2", "", "12345678"),
        row("digital-a", "", digital), row("digital-b", "", digital)};
    for (int i = 0; i < 14; ++i) rows.push_back(row("many-" + std::to_string(i), "1", "99"));
    ofd::cli::MarkDuplicates(rows);
    EXPECT_EQ(rows[0].duplicates, "same-b");
    EXPECT_EQ(rows[1].duplicates, "same-a");
    EXPECT_EQ(rows[2].duplicates, "");
    EXPECT_EQ(rows[3].duplicates, "");
    EXPECT_EQ(rows[4].duplicates, "");
    EXPECT_EQ(rows[5].duplicates, "digital-b");
    // Fourteen copies: each names ten of the others and counts all thirteen.
    const std::string& many = rows.back().duplicates;
    EXPECT_EQ(many.rfind("many-0；", 0), 0u) << many;
    EXPECT_NE(many.find("many-9等13个文件"), std::string::npos) << many;
    EXPECT_EQ(many.find("many-10"), std::string::npos) << many;
}

// Output files are made under names of their own beside the target: a link
// planted where the temporary file used to go (OUT.tmp<pid>) is left alone,
// and so is the file it points to.
TEST_F(InvoicesCommandTest, OutputNeverGoesThroughAPlantedLink) {
    const fs::path file = Put("in/digital.xml", DigitalXml());
    const fs::path csv = m_tmp.Path() / "out.csv", xlsx = m_tmp.Path() / "out.xlsx";
    const fs::path victim = Put("victim.txt", "the user's own file");
    for (const fs::path& out : {csv, xlsx}) {
        fs::path planted = out;
        planted += ".tmp" + std::to_string(::getpid());
        fs::create_symlink(victim, planted);
    }
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_tmp.Path()))
            names.insert(e.path().filename().string());
        return names;
    };
    std::set<std::string> expected = listing();
    expected.insert({"out.csv", "out.xlsx"});
    ASSERT_EQ(Run({file.string(), "--csv", csv.string(), "--xlsx", xlsx.string()}), 0) << m_err;
    EXPECT_EQ(listing(), expected) << "no temporary file left";
    EXPECT_EQ(coretest::ReadFile(victim), "the user's own file");
    for (const fs::path& out : {csv, xlsx}) {
        SCOPED_TRACE(out.string());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
        EXPECT_GT(fs::file_size(out), 100u);
    }
}

// An amount whose cents would overflow the workbook's total stays text, out
// of the total, and the row says why.
TEST_F(InvoicesCommandTest, AnAmountPastTheLimitIsLeftOutOfTheTotal) {
    std::string huge = DigitalXml();
    const std::string total = "<TotalTax-includedAmount>212.00";
    huge.replace(huge.find(total), total.size(),
                 "<TotalTax-includedAmount>100000000000000000000.00");
    std::string other = DigitalXml();
    other.replace(other.find("24312000000012345678"), 20, "24312000000087654321");
    Put("in/a.xml", huge);
    Put("in/b.xml", other);
    const fs::path csv = m_tmp.Path() / "out.csv", xlsx = m_tmp.Path() / "out.xlsx";
    ASSERT_EQ(Run({(m_tmp.Path() / "in").string(), "--csv", csv.string(), "--xlsx", xlsx.string()}),
              0)
        << m_err;
    auto rows = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)));
    EXPECT_EQ(rows["a.xml"].at("说明"),
              "金额超过10万亿元的限制，未计入合计：价税合计（100000000000000000000.00）");
    EXPECT_EQ(rows["b.xml"].at("说明"), "");
    auto cells = SheetCells(xlsx, "xl/worksheets/sheet1.xml");
    const auto headers = ofd::cli::InvoiceColumnHeaders();
    const auto at = std::find(headers.begin(), headers.end(), "价税合计") - headers.begin();
    const std::string column(1, static_cast<char>('A' + at));
    EXPECT_EQ(cells[column + "2"].type, "s") << "left as text";
    EXPECT_EQ(std::stod(cells[column + "5"].value), 212.0) << "the total of the other";
}

// Characters that hide or turn around a name's end (control characters,
// bidirectional formatting) do not reach a filed name.
TEST_F(InvoicesCommandTest, FiledNamesHoldNoHiddenCharacters) {
    const struct {
        const char* seller;
        const char* filed;
    } cases[] = {
        {"发票\u202Efdp.exe", "发票_fdp.exe"},
        {"甲\u2066乙\u2069丙\u200F丁\u061C", "甲_乙_丙_丁_"},
        {"删\x7F除\u0085行", "删_除_行"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filed);
        std::string xml = DigitalXml();
        xml.replace(xml.find("北京某某科技有限公司"), 30, c.seller);
        const fs::path folder = m_tmp.Path() / ("in" + std::to_string(i));
        const fs::path out = m_tmp.Path() / ("out" + std::to_string(i++));
        Put(fs::relative(folder / "x.xml", m_tmp.Path()).string(), xml);
        ASSERT_EQ(Run({folder.string(), "--copy-to", out.string(), "--name", "{销售方名称}"}), 0)
            << m_err;
        EXPECT_TRUE(fs::exists(out / (std::string(c.filed) + ".xml")));
    }
}

TEST_F(InvoicesCommandTest, DisagreementIsExplainedInTheRow) {
    Spec spec{InvoicePage("12345678", "300.01"), InvoiceTags(), EInvoiceXml("2019")};
    const fs::path file = Put("x.ofd", BuildOfd(spec));
    const fs::path csv = m_tmp.Path() / "out.csv";
    ASSERT_EQ(Run({file.string(), "--csv", csv.string()}), 0) << m_err;
    auto rows = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)));
    EXPECT_EQ(rows["x.ofd"].at("金额"), "300.00");
    EXPECT_EQ(rows["x.ofd"].at("说明"),
              "附件XML与票面不一致：金额（票面：300.01）；票面上未找到二维码");
}

// The five-page invoice's entry file rewritten to show another amount and
// seller, every signed entry untouched: the row keeps what was signed, says
// the verdict failed and why, and names what the page shows instead.
TEST_F(InvoicesCommandTest, AForgedPageIsNeverPassedAndItsDifferenceIsNamed) {
    const fs::path file = Put(
        "forged.ofd", ofdtest::ForgedFivePageInvoice(testdata::Read("invoice-5pages-sealed.ofd")));
    const fs::path csv = m_tmp.Path() / "out.csv";
    ASSERT_EQ(Run({file.string(), "--csv", csv.string()}), 0) << m_err;
    auto row = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)))["forged.ofd"];
    EXPECT_EQ(row.at("签章验证"),
              "验证未通过：内容未被签名保护。未受签名保护的部分：/OFD.xml（页面内容）");
    EXPECT_EQ(row.at("价税合计"), "10600.00");
    EXPECT_EQ(row.at("销售方名称"), "财天下科技有限公司");
    EXPECT_EQ(
        row.at("说明"),
        "附件XML与票面不一致：销售方名称（票面：好运来贸易有限公司）、价税合计（票面：96600.00）");
}

// What the program itself does with the samples, through its own main().
TEST_F(InvoicesCommandTest, TheSamplesFolderThroughTheProgram) {
    const fs::path csv = m_tmp.Path() / "samples.csv";
    const std::string command = "'" + coretest::kProgramDir + "ofdservice' invoices '" +
                                testdata::Path("").string() + "' --csv '" + csv.string() +
                                "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto rows = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)));
    ASSERT_EQ(rows.size(), 8u);
    const struct {
        const char* file;
        std::string number, total, seal, note;
    } expected[] = {
        {"invoice.ofd", "=\"24112000000048542163\"", "4449.00", "无签章", ""},
        {"invoice-sealed.ofd", "=\"99999951\"", "318.00",
         "验证未通过：文件“/Doc_0/Document.xml”与签名不符", ""},
        {"invoice-5pages-sealed.ofd", "=\"12235358\"", "10600.00", "验证通过", ""},
        {"hello.ofd", "", "", "无签章", "不是发票文件"},
        {"fonts-images-3pages.ofd", "", "", "无签章", "不是发票文件"},
        {"seal-v1-2pages.ofd", "", "", "验证未通过：文件“/Doc_0/Document.xml”与签名不符",
         "不是发票文件"},
        {"railway-ticket.ofd", "=\"22119130671000000049\"", "181.00", "验证通过", ""},
        // A receipt is no invoice: its number and amount are in 凭证信息. The
        // signer's signature value of this producer is cut short by a byte.
        {"bank-receipt.ofd", "", "", "验证未通过：签章人签名无效", ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const auto& row = rows[e.file];
        EXPECT_EQ(row.at("发票号码"), e.number);
        EXPECT_EQ(row.at("价税合计"), e.total);
        EXPECT_EQ(row.at("签章验证"), e.seal);
        EXPECT_EQ(row.at("说明"), e.note);
    }
}

TEST_F(InvoicesCommandTest, ExitStatusIsNonZeroOnlyWhenNothingIsWritten) {
    const fs::path sample = testdata::Path("invoice.ofd");
    const fs::path empty = m_tmp.Path() / "empty";
    fs::create_directories(empty);
    const fs::path csvDir = m_tmp.Path() / "taken";
    fs::create_directories(csvDir);
    const std::string csv = (m_tmp.Path() / "out.csv").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no output", {sample.string()}, 2},
        {"--copy-to without --name", {sample.string(), "--copy-to", csv}, 2},
        {"a placeholder no column has",
         {sample.string(), "--copy-to", csv, "--name", "{开票日期}_{金主}"},
         2},
        {"no path", {"--csv", csv}, 2},
        {"unknown option", {sample.string(), "--csv", csv, "--fast"}, 2},
        {"no invoice file under the folder", {empty.string(), "--csv", csv}, 1},
        {"output folder missing", {sample.string(), "--csv", "/nonexistent/dir/out.csv"}, 1},
        {"output name taken by a folder", {sample.string(), "--csv", csvDir.string()}, 1},
        {"a missing file is a row", {(m_tmp.Path() / "gone.ofd").string(), "--csv", csv}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.args), c.status) << m_err;
    }
    auto rows = RowsByFile(ParseCsv(coretest::ReadFile(csv).substr(3)));
    EXPECT_EQ(rows["gone.ofd"].at("说明"), "无法读取：文件不存在或不是普通文件");
    for (const auto& e : fs::directory_iterator(m_tmp.Path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
            << "left behind: " << e.path();
}

}  // namespace
