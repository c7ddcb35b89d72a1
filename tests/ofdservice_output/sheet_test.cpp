// `ofdservice sheet`: invoices of any format on A4 sheets at their own size,
// read back with Poppler: page count and sizes, where each invoice's text
// stands on its sheet, the seal's red, the summary's figures, and files that
// cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <sstream>

#include "InvoiceSheet.h"
#include "OfdRender.h"
#include "PdfInvoiceFixture.h"
#include "PdfProbe.h"
#include "SealReader.h"
#include "SheetCommand.h"
#include "TestData.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace outputtest;

constexpr double kA4W = 210 * kPtPerMm, kA4H = 297 * kPtPerMm;

// A one-page PDF of w x h mm with `text` at (10, 20) mm, 4 mm high.
std::string SmallPdf(double w, double h, const std::string& text) {
    std::string pdf;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(invoicetest::AppendPdf, &pdf,
                                                             w * kPtPerMm, h * kPtPerMm);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, kPtPerMm, kPtPerMm);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 4);
    cairo_move_to(cr, 10, 20);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return pdf;
}

class SheetTest : public ::testing::Test {
  protected:
    std::string Put(const std::string& name, const std::string& bytes) {
        const fs::path p = m_tmp.Path() / name;
        coretest::WriteFile(p, bytes);
        return p.string();
    }
    std::string Sample(const std::string& name) { return testdata::Path(name).string(); }
    int Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        args.insert(args.end(), {"--pdf", Out()});
        const int rc = ofd::cli::RunSheet(args, out, err);
        m_err = err.str();
        return rc;
    }
    std::string Out() const { return (m_tmp.Path() / "sheet.pdf").string(); }
    std::string OutBytes() const { return coretest::ReadFile(Out()); }

    coretest::TempFolder m_tmp;
    std::string m_err;
};

void ExpectA4(const PdfProbe& pdf) {
    for (int i = 0; i < pdf.Pages(); ++i) {
        auto [w, h] = pdf.Size(i);
        EXPECT_NEAR(w, kA4W, 0.5) << "page " << i + 1;
        EXPECT_NEAR(h, kA4H, 0.5) << "page " << i + 1;
    }
}

// Four invoices, OFD and PDF, two per sheet after a summary: three A4 pages,
// each invoice at 100% in its half, the summary listing all with the sum.
TEST_F(SheetTest, FourInvoicesTwoPerSheetWithSummary) {
    const std::string digital = invoicetest::MakePdf(invoicetest::DigitalPage());
    const std::string vat = invoicetest::MakePdf(invoicetest::VatPage());
    ASSERT_EQ(Run({Sample("invoice.ofd"), Put("digital.pdf", digital), Sample("invoice-sealed.ofd"),
                   Put("vat.pdf", vat), "--per-sheet", "2", "--summary"}),
              0)
        << m_err;
    PdfProbe sheet(OutBytes());
    ASSERT_EQ(sheet.Pages(), 3);
    ExpectA4(sheet);

    const std::string summary = sheet.Text(0);
    for (const char* number :
         {"24112000000048542163", "24312000000012345678", "99999951", "12345678"})
        EXPECT_NE(summary.find(number), std::string::npos) << number;
    EXPECT_NE(summary.find("北京互联三六五科技有限公司"), std::string::npos);
    // 4449.00 + 212.00 + 318.00 + 318.00
    EXPECT_NE(summary.find("5297.00"), std::string::npos) << summary;

    // The PDF invoice's ink stands where it stands on its own page, shifted
    // by its cell's corner (210 x 140 mm centred in 210 x 148.5), at 100%.
    PdfProbe alone(digital);
    const auto own = alone.InkBox(0, {0, 0, 210 * kPtPerMm, 140 * kPtPerMm});
    const auto onSheet = sheet.InkBox(1, {0, kA4H / 2 + 2, kA4W, kA4H / 2 - 2});
    ASSERT_TRUE(own && onSheet);
    const double cellTop = (297.0 / 2 + (297.0 / 2 - 140) / 2) * kPtPerMm;
    EXPECT_NEAR(onSheet->x, own->x, 1.5);
    EXPECT_NEAR(onSheet->y, own->y + cellTop, 1.5);
    EXPECT_NEAR(onSheet->w, own->w, 1.5);
    EXPECT_NEAR(onSheet->h, own->h, 1.5);
    const auto number = sheet.Find(1, "24312000000012345678");
    ASSERT_TRUE(number);
    EXPECT_NEAR(number->w, alone.Find(0, "24312000000012345678")->w, 0.5);
    const auto vatOnSheet = sheet.Find(2, "杭州某某咨询有限公司");
    ASSERT_TRUE(vatOnSheet);
    EXPECT_GT(vatOnSheet->y, kA4H / 2);

    // The OFD invoices' text can be found too: the first in the top half.
    const auto ofdNumber = sheet.Find(1, "24112000000048542163");
    ASSERT_TRUE(ofdNumber) << sheet.Text(1);
    EXPECT_LT(ofdNumber->y, kA4H / 2);
}

// Tickets alone go four to a sheet unless told otherwise; the summary lists
// each with its train, stations and date, and a bank receipt beside them
// is named for what it is, unsummed, and brings back two to a sheet.
TEST_F(SheetTest, TicketsGoFourToASheetAndListTheirJourney) {
    const std::string ticket = Sample("railway-ticket.ofd");
    ASSERT_EQ(Run({ticket, ticket, ticket, ticket, "--summary"}), 0) << m_err;
    PdfProbe four(OutBytes());
    EXPECT_EQ(four.Pages(), 2) << "a summary and one sheet of four";
    const std::string summary = four.Text(0);
    EXPECT_NE(summary.find("G7101 南京→上海虹桥 2022-03-01"), std::string::npos) << summary;
    EXPECT_NE(summary.find("724.00"), std::string::npos) << summary;

    // The receipt's page names a picture its resources leave undefined: said, status 3.
    ASSERT_EQ(Run({ticket, Sample("bank-receipt.ofd"), "--summary"}), 3) << m_err;
    PdfProbe mixed(OutBytes());
    EXPECT_EQ(mixed.Pages(), 2) << "a summary and one sheet of two";
    EXPECT_NE(mixed.Text(0).find("（银行电子回单）"), std::string::npos) << mixed.Text(0);
    EXPECT_NE(mixed.Text(0).find("181.00"), std::string::npos);
}

// The red of the document's own PDF, drawn with or without its seals.
int OwnRed(const std::string& ofd, bool seals) {
    auto doc = ofd::Document::Open(ofd);
    if (seals) doc->SetSealStamps(ofd::ReadSealStamps(doc->GetPackage()));
    return PdfProbe(doc->RenderPdf()).RedPixels(0, {0, 0, kA4W, kA4H});
}

// A sealed OFD invoice keeps its seal on the sheet: its cell shows as much
// red as the document drawn with its seal, clearly more than without.
TEST_F(SheetTest, SealIsDrawn) {
    ASSERT_EQ(Run({Sample("invoice-sealed.ofd")}), 0) << m_err;
    PdfProbe sheet(OutBytes());
    ASSERT_EQ(sheet.Pages(), 1);
    const int red = sheet.RedPixels(0, {0, 0, kA4W, kA4H / 2});
    const std::string ofd = testdata::Read("invoice-sealed.ofd");
    const int withSeal = OwnRed(ofd, true), withoutSeal = OwnRed(ofd, false);
    ASSERT_GT(withSeal, withoutSeal + 200);  // the seal is that much red
    EXPECT_NEAR(red, withSeal, withSeal * 0.05);
    EXPECT_EQ(sheet.RedPixels(0, {0, kA4H / 2, kA4W, kA4H / 2}), 0);
}

// Four per sheet: small tickets at 100% in their quarters; a page larger
// than its cell is scaled down to fit it, never a page scaled up.
TEST_F(SheetTest, FourPerSheetScalesOnlyWhatDoesNotFit) {
    ASSERT_EQ(
        Run({Put("a.pdf", SmallPdf(86, 54, "TicketA")), Put("b.pdf", SmallPdf(86, 54, "TicketB")),
             Put("c.pdf", SmallPdf(86, 54, "TicketC")),
             Put("big.pdf", SmallPdf(210, 297, "BigPage")),
             Put("e.pdf", SmallPdf(86, 54, "TicketE")), "--per-sheet", "4"}),
        0)
        << m_err;
    PdfProbe sheet(OutBytes());
    ASSERT_EQ(sheet.Pages(), 2);
    ExpectA4(sheet);
    struct Case {
        const char* text;
        int page;
        double cellX, cellY;  // mm
    } cases[] = {{"TicketA", 0, 0, 0},
                 {"TicketB", 0, 105, 0},
                 {"TicketC", 0, 0, 148.5},
                 {"TicketE", 1, 0, 0}};
    for (const Case& c : cases) {
        PdfProbe ticket(SmallPdf(86, 54, c.text));
        const auto own = ticket.Find(0, c.text);
        const auto at = sheet.Find(c.page, c.text);
        ASSERT_TRUE(at && own) << c.text;
        EXPECT_NEAR(at->x, own->x + (c.cellX + (105 - 86) / 2.0) * kPtPerMm, 0.5) << c.text;
        EXPECT_NEAR(at->y, own->y + (c.cellY + (148.5 - 54) / 2.0) * kPtPerMm, 0.5) << c.text;
        EXPECT_NEAR(at->w, own->w, 0.5) << c.text;
    }
    PdfProbe bigAlone(SmallPdf(210, 297, "BigPage"));
    const auto bigOwn = bigAlone.Find(0, "BigPage");
    const auto big = sheet.Find(0, "BigPage");
    ASSERT_TRUE(big && bigOwn);
    EXPECT_NEAR(big->w, bigOwn->w * 0.5, 0.5);  // 210 x 297 into 105 x 148.5
    EXPECT_NEAR(big->x, 105 * kPtPerMm + bigOwn->x * 0.5, 0.5);
}

// Files that cannot be read are named and left out; the sheet holds the
// others and the exit status says something was left out. With none left,
// nothing is written.
TEST_F(SheetTest, UnreadableFilesAreNamedAndSkipped) {
    const std::string broken = Put("broken.ofd", "PK\x03\x04 not really a zip");
    const std::string missing = (m_tmp.Path() / "missing.pdf").string();
    const std::string text = Put("notes.txt", "just some words");
    EXPECT_EQ(Run({broken, Sample("invoice.ofd"), missing, text, "--summary"}), 3);
    for (const std::string& named : {broken, missing, text})
        EXPECT_NE(m_err.find(named), std::string::npos) << named << "\n" << m_err;
    PdfProbe sheet(OutBytes());
    ASSERT_EQ(sheet.Pages(), 2);
    EXPECT_NE(sheet.Text(0).find("共1张发票"), std::string::npos) << sheet.Text(0);

    fs::remove(Out());
    EXPECT_EQ(Run({broken, missing}), 1);
    EXPECT_FALSE(fs::exists(Out()));
}

// What is no regular file (a FIFO, also through a link) is refused without
// waiting on it, a file past the size limit without reading it; each is named.
TEST_F(SheetTest, FifosAndHugeFilesAreNamedAndSkipped) {
    const fs::path fifo = m_tmp.Path() / "pipe.ofd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = m_tmp.Path() / "link.ofd";
    fs::create_symlink(fifo, link);
    const fs::path huge = m_tmp.Path() / "huge.ofd";
    coretest::WriteFile(huge, "PK");
    fs::resize_file(huge, (std::uintmax_t{256} << 20) + 1);  // sparse
    EXPECT_EQ(Run({fifo.string(), link.string(), huge.string(), Sample("invoice.ofd")}), 3);
    EXPECT_NE(m_err.find(fifo.string() + ": 无法打开文件：不是普通文件"), std::string::npos)
        << m_err;
    EXPECT_NE(m_err.find(link.string() + ": 无法打开文件：不是普通文件"), std::string::npos)
        << m_err;
    EXPECT_NE(m_err.find(huge.string() + ": 文件超过256MB的限制"), std::string::npos) << m_err;
    EXPECT_EQ(PdfProbe(OutBytes()).Pages(), 1);
}

// A seller's name far longer than its column is cut to fit, its start kept.
TEST_F(SheetTest, ALongNameIsCutToItsColumn) {
    invoicetest::PdfPage page = invoicetest::DigitalPage();
    std::string longName;
    while (longName.size() < 16384) longName += "很长的销售方名称";
    for (auto& t : page.texts)
        if (t.text == "名称：北京某某科技有限公司") t.text = "名称：" + longName;
    ASSERT_EQ(Run({Put("long.pdf", invoicetest::MakePdf(page)), "--summary"}), 0) << m_err;
    const std::string summary = PdfProbe(OutBytes()).Text(0);
    EXPECT_NE(summary.find("很长的销售方名称很长的"), std::string::npos) << summary;
    EXPECT_NE(summary.find("…"), std::string::npos) << summary;
    EXPECT_LT(summary.size(), 2000u);
}

// A document that is no invoice goes on the sheets and is listed by name,
// outside the sum, also from a folder whose path is too long for its column;
// its pages of any size each take a cell.
TEST_F(SheetTest, DocumentWithoutInvoiceIsListedByName) {
    const fs::path folder = m_tmp.Path() / std::string(120, 'd');
    fs::create_directory(folder);
    const std::string hello =
        Put(folder.filename() / "hello.ofd", coretest::ReadFile(Sample("hello.ofd")));
    ASSERT_EQ(Run({Sample("invoice-5pages-sealed.ofd"), hello, "--summary"}), 0) << m_err;
    PdfProbe sheet(OutBytes());
    // one summary sheet, 5 + 1 pages two per sheet
    ASSERT_EQ(sheet.Pages(), 4);
    ExpectA4(sheet);
    const std::string summary = sheet.Text(0);
    EXPECT_NE(summary.find("hello.ofd"), std::string::npos) << summary;
    EXPECT_NE(summary.find("共1张发票"), std::string::npos) << summary;
    EXPECT_NE(summary.find("10600.00"), std::string::npos) << summary;
}

TEST_F(SheetTest, BadArgumentsAreRefused) {
    const std::string file = Sample("invoice.ofd");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{file, "--per-sheet", "3", "--pdf", "x.pdf"},
                                               {file},
                                               {"--pdf", "x.pdf"},
                                               {file, "--pdf", "x.pdf", "--landscape"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(ofd::cli::RunSheet(args, out, err), 2) << args.size();
        EXPECT_NE(err.str().find("用法"), std::string::npos);
    }
}

TEST(SheetAmounts, ReadAsCents) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> cents;
    } cases[] = {{"4449.00", 444900}, {"212", 21200}, {"5.5", 550},  {"-318.00", -31800},
                 {"0.05", 5},         {"", {}},       {"1.234", {}}, {"¥12.00", {}},
                 {"12a.00", {}},      {"-", {}},      {".5", {}}};
    for (const Case& c : cases) EXPECT_EQ(ofd::cli::AmountCents(c.text), c.cents) << c.text;
    EXPECT_EQ(ofd::cli::CentsText(529700), "5297.00");
    EXPECT_EQ(ofd::cli::CentsText(-5), "-0.05");
}

}  // namespace
