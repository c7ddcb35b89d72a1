#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "OfdRender.h"
#include "PdfPages.h"
#include "TestData.h"
#include "TestSupport.h"
#include "print/Ofdprintmgr.h"
#include "support/Base64.h"

namespace {

const std::string kProgramDir = LQ_PROGRAM_DIR;

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage Filled(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

std::string Base64(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header is sound and whose pixel data fails its checksum.
QByteArray DamagedPng() {
    QImage noise(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb(x * y, x + y, x ^ y));
    QByteArray bytes = PngBytes(noise);
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) bytes[i] = char(~bytes[i]);
    return bytes;
}

// The start of a PNG whose header claims 100000 x 100000 pixels: refused from
// the header, before a byte of pixel data is inflated.
QByteArray HugePngHeader() {
    QByteArray ihdr("IHDR");
    for (quint32 side : {100000u, 100000u})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.append(char(side >> shift));
    ihdr.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    const quint32 crc = Crc32(ihdr);
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
    png += ihdr;
    for (int shift = 24; shift >= 0; shift -= 8) png.append(char(crc >> shift));
    // Where the header ends: the first pixel data chunk's length and type.
    png.append("\x00\x00\x00\x10IDAT", 8);
    return png + QByteArray(20, '\0');
}

quint32 BigEndian(const std::string& png, std::size_t at) {
    quint32 v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | quint8(png[at + i]);
    return v;
}

// Width and height from the header, and the pixels per metre a PNG states.
std::pair<quint32, quint32> PngSize(const std::string& png) {
    return {BigEndian(png, 16), BigEndian(png, 20)};
}
double PngDensity(const std::string& png) {
    const std::size_t at = png.find("pHYs");
    return at == std::string::npos ? 0 : BigEndian(png, at + 4);
}

// Three pages of different shapes and colours: X, Y and Z.
struct ThreePages {
    QSize sizes[3] = {{210, 297}, {480, 240}, {300, 300}};
    QColor colors[3] = {Qt::red, Qt::green, Qt::blue};
    QByteArray bytes[3];
    PageList pngPages;

    ThreePages() {
        for (int i = 0; i < 3; ++i) {
            bytes[i] = PngBytes(Filled(sizes[i], colors[i]));
            pngPages[i + 1] = Base64(bytes[i]);
        }
    }
};

// Fails the test with what the unexpected dialog says, and closes it.
void Unexpected(QDialog& dialog) {
    const auto* box = qobject_cast<QMessageBox*>(&dialog);
    ADD_FAILURE() << "unexpected " << dialog.metaObject()->className() << ": "
                  << (box ? box->text() : dialog.windowTitle()).toStdString();
    dialog.reject();
}

// Chooses the dialog's PDF file output, and pages `from` to `to` when given;
// with `fit`, ticks "适合纸张".
std::function<void(QDialog&)> PrintToPdf(const QString& pdf, int from = 0, int to = 0,
                                         bool fit = false) {
    return [pdf, from, to, fit](QDialog& dialog) {
        auto* fileName = dialog.findChild<QLineEdit*>("filename");
        if (!qobject_cast<QPrintDialog*>(&dialog) || !fileName) return Unexpected(dialog);
        fileName->setText(pdf);
        if (fit) {
            auto* box = dialog.findChild<QCheckBox*>("fitToPaper");
            if (!box) return Unexpected(dialog);
            EXPECT_EQ(box->text().toStdString(), "适合纸张");
            box->setChecked(true);
        }
        if (from > 0) {
            dialog.findChild<QRadioButton*>("printRange")->setChecked(true);
            dialog.findChild<QSpinBox*>("from")->setValue(from);
            dialog.findChild<QSpinBox*>("to")->setValue(to);
        }
        dialog.accept();
    };
}

std::function<void(QDialog&)> SaveAs(const QString& path) {
    return [path](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files) return Unexpected(dialog);
        // Typed into the name field: selectFile() of a file that does not exist
        // yet leaves the proposed name in place.
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return Unexpected(dialog);
        files->setDirectory(QFileInfo(path).absolutePath());
        name->setText(QFileInfo(path).fileName());
        dialog.accept();
    };
}

void Reject(QDialog& dialog) {
    dialog.reject();
}

// PDF rendering may shift a channel by a step or two.
bool SameColor(const QColor& seen, const QColor& wanted) {
    return std::abs(seen.red() - wanted.red()) <= 4 &&
           std::abs(seen.green() - wanted.green()) <= 4 &&
           std::abs(seen.blue() - wanted.blue()) <= 4;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PrintModule : public ::testing::Test {
  protected:
    COfdPrintMgr mgr{kProgramDir};
    QTemporaryDir dir;
    std::string message;
};

}  // namespace

TEST(PageImageText, JoinsThePagesInOrderWithBars) {
    struct Case {
        const char* name;
        PageList pages;
        std::string text;
    };
    for (const Case& c :
         std::vector<Case>{{"none", {}, ""},
                           {"one page alone", {{1, "X"}}, "X"},
                           {"three pages", {{3, "Z"}, {1, "X"}, {2, "Y"}}, "X|Y|Z"}})
        EXPECT_EQ(PageImageText(c.pages), c.text) << c.name;
}

TEST_F(PrintModule, FitToPaperFillsThePrintableAreaWithTheAspectKept) {
    ASSERT_TRUE(mgr.Loaded());
    ThreePages doc;
    const QString pdf = dir.filePath("three.pdf");
    DialogDriver driver(PrintToPdf(pdf, 0, 0, true));
    EXPECT_EQ(mgr.PrintOFD(PageImageText(doc.pngPages), kPrintKey, message), kPrintDone);
    EXPECT_EQ(message, "");
    EXPECT_EQ(driver.Answered(), 1);

    ASSERT_EQ(PdfPageCount(pdf), 3);
    const std::vector<QImage> sheets = RenderPdfPages(pdf, 40);
    ASSERT_EQ(sheets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const QImage& sheet = sheets[i];
        const QRect ink = InkBox(sheet);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(SameColor(sheet.pixelColor(ink.center()), doc.colors[i]));
        const double aspect = double(doc.sizes[i].width()) / doc.sizes[i].height();
        EXPECT_NEAR(double(ink.width()) / ink.height(), aspect, 0.03);
        // Fitted: fills the printable width or height, centred in the other.
        const int sideGap = ink.left(), otherSide = sheet.width() - 1 - ink.right();
        const int topGap = ink.top(), bottomGap = sheet.height() - 1 - ink.bottom();
        EXPECT_NEAR(sideGap, otherSide, 2);
        EXPECT_NEAR(topGap, bottomGap, 2);
        EXPECT_LE(std::min(sideGap, topGap), sheet.width() / 20);
    }
}

// Pages at their own size, as their images state it: centred on the paper,
// each sheet turned to its page's shape. A page larger than the paper is
// fitted to it rather than cut.
TEST_F(PrintModule, PrintsEachPageAtItsOwnSizeTurnedToItsShape) {
    constexpr double kDotsPerMetre = 300 / 0.0254;
    struct Page {
        double wMm, hMm;
        QColor color;
    } pages[] = {{210, 140, Qt::red}, {150, 200, Qt::blue}, {2000, 1000, Qt::green}};
    PageList list;
    for (int i = 0; i < 3; ++i) {
        const double px = kDotsPerMetre / 1000 / 4;  // 75 dpi keeps the test quick
        QImage image =
            Filled(QSize(qRound(pages[i].wMm * px), qRound(pages[i].hMm * px)), pages[i].color);
        image.setDotsPerMeterX(qRound(kDotsPerMetre / 4));
        image.setDotsPerMeterY(qRound(kDotsPerMetre / 4));
        list[i + 1] = Base64(PngBytes(image));
    }
    const QString pdf = dir.filePath("actual.pdf");
    DialogDriver driver(PrintToPdf(pdf));
    ASSERT_EQ(mgr.PrintOFD(PageImageText(list), kPrintKey, message), kPrintDone);
    constexpr int kDpi = 40;
    const std::vector<QImage> sheets = RenderPdfPages(pdf, kDpi);
    ASSERT_EQ(sheets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const QImage& sheet = sheets[i];
        EXPECT_EQ(sheet.width() > sheet.height(), pages[i].wMm > pages[i].hMm);
        const QRect ink = InkBox(sheet);
        EXPECT_TRUE(SameColor(sheet.pixelColor(ink.center()), pages[i].color));
        EXPECT_NEAR(ink.left(), sheet.width() - 1 - ink.right(), 2);
        EXPECT_NEAR(ink.top(), sheet.height() - 1 - ink.bottom(), 2);
        if (i < 2) {
            EXPECT_NEAR(ink.width(), pages[i].wMm / 25.4 * kDpi, 2);
            EXPECT_NEAR(ink.height(), pages[i].hMm / 25.4 * kDpi, 2);
        } else {
            EXPECT_LE(ink.width(), sheet.width());  // 2 m wide: fitted, not cut
            EXPECT_NEAR(double(ink.width()) / ink.height(), 2.0, 0.05);
        }
    }
}

TEST_F(PrintModule, PrintsOnlyThePagesChosenInTheDialog) {
    ThreePages doc;
    const QString pdf = dir.filePath("range.pdf");
    DialogDriver driver(PrintToPdf(pdf, 2, 3));
    EXPECT_EQ(mgr.PrintOFD(PageImageText(doc.pngPages), kPrintKey, message), kPrintDone);
    const std::vector<QImage> sheets = RenderPdfPages(pdf, 20);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_TRUE(SameColor(sheets[0].pixelColor(InkBox(sheets[0]).center()), doc.colors[1]));
    EXPECT_TRUE(SameColor(sheets[1].pixelColor(InkBox(sheets[1]).center()), doc.colors[2]));
}

// What the OFD service sends for a real document at the size the reader asks
// for: each page image alone is over Qt's default image memory limit.
TEST_F(PrintModule, TheServicesPageImagesOfARealDocumentPrintAndConvert) {
    const auto doc = ofd::Document::Open(testdata::Read("fonts-images-3pages.ofd"));
    PageList pngPages;
    for (int i = 0; i < doc->PageCount(); ++i) {
        const std::string png = doc->RenderPng(i, 4960, 6968);
        pngPages[i + 1] = Base64Encode(png);
        // The image states its true density, so printing knows the page's size.
        const ofd::Rect box = doc->PageBox(i);
        const auto [width, height] = PngSize(png);
        const double perMetre = PngDensity(png);
        EXPECT_NEAR(width * 1000.0 / perMetre, box.w, 0.5) << i;
        EXPECT_NEAR(height * 1000.0 / perMetre, box.h, 0.5) << i;
    }
    const std::string text = PageImageText(pngPages);

    const QString pdf = dir.filePath("real.pdf");
    {
        DialogDriver driver(PrintToPdf(pdf));
        ASSERT_EQ(mgr.PrintOFD(text, kPrintKey, message), kPrintDone) << message;
    }
    EXPECT_EQ(PdfPageCount(pdf), doc->PageCount());
    {
        DialogDriver driver(SaveAs(dir.filePath("real.png")));
        ASSERT_EQ(mgr.PrintOFD(text, kImageKey, message), kPrintDone) << message;
    }
    for (const auto& [page, image] : pngPages)
        EXPECT_EQ(FileBytes(dir.filePath(QString("real_第%1页.png").arg(page))).toStdString(),
                  Base64Decode(image))
            << page;
}

TEST_F(PrintModule, CancelledDialogsPrintAndWriteNothing) {
    ThreePages doc;
    for (const char* key : {kPrintKey, kImageKey}) {
        DialogDriver driver(Reject);
        EXPECT_EQ(mgr.PrintOFD(PageImageText(doc.pngPages), key, message), kPrintCancelled) << key;
        EXPECT_EQ(message, "") << key;
        EXPECT_EQ(driver.Answered(), 1) << key;
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(PrintModule, ConvertsEveryPageToItsOwnPngAndNeverOverwrites) {
    ThreePages doc;
    const std::string text = PageImageText(doc.pngPages);
    {
        DialogDriver driver(SaveAs(dir.filePath("账单.png")));
        ASSERT_EQ(mgr.PrintOFD(text, kImageKey, message), kPrintDone);
    }
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(FileBytes(dir.filePath(QString("账单_第%1页.png").arg(page))),
                  doc.bytes[page - 1])
            << page;

    // The same name again: a new set beside the first, which stays as it was.
    const std::string other = PageImageText({{1, Base64(PngBytes(Filled({50, 50}, Qt::black)))}});
    {
        DialogDriver driver(SaveAs(dir.filePath("账单")));
        ASSERT_EQ(mgr.PrintOFD(other, kImageKey, message), kPrintDone);
    }
    EXPECT_EQ(FileBytes(dir.filePath("账单_第1页.png")), doc.bytes[0]);
    EXPECT_FALSE(FileBytes(dir.filePath("账单(2)_第1页.png")).isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(PrintModule, BadKeysAndUndecodableTextsOpenNoDialogAndLogWhy) {
    coretest::TempFolder logs;
    const std::string page = Base64(PngBytes(Filled({40, 60}, Qt::red)));
    const std::string damaged = Base64(DamagedPng());
    struct Case {
        const char* name;
        std::string images;
        std::string key;
        int result;
        std::string logged;
    };
    for (const Case& c : std::vector<Case>{
             {"other key", page, "mtkr6814", kPrintBadKey, "未知的key"},
             {"empty key", page, "", kPrintBadKey, "未知的key"},
             {"key inside a longer text", page, std::string(kPrintKey) + " ", kPrintBadKey,
              "未知的key"},
             {"no images", "", kPrintKey, kPrintBadImages, "第1页为空"},
             {"not base64", "@@@@", kPrintKey, kPrintBadImages, "第1页不是Base64文本"},
             {"base64 of text", Base64("not an image"), kImageKey, kPrintBadImages,
              "第1页不是可识别的图片"},
             {"empty page between", page + "||" + page, kPrintKey, kPrintBadImages, "第2页为空"},
             {"bar at the end", page + "|", kImageKey, kPrintBadImages, "第2页为空"},
             {"damaged pixels, print", page + "|" + damaged, kPrintKey, kPrintBadImages,
              "第2页图片数据损坏"},
             {"damaged pixels, images", page + "|" + damaged, kImageKey, kPrintBadImages,
              "第2页图片数据损坏"},
             {"larger than any page", Base64(HugePngHeader()), kPrintKey, kPrintBadImages,
              "第1页图片过大"}}) {
        DialogDriver driver(Reject);
        EXPECT_EQ(mgr.PrintOFD(c.images, c.key, message), c.result) << c.name;
        EXPECT_NE(message, "") << c.name;
        EXPECT_EQ(driver.Answered(), 0) << c.name;
        const std::vector<std::string> lines = logs.LogLines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_NE(lines.back().find("printofdlib.so PrintOFD失败：" + c.logged), std::string::npos)
            << c.name << ": " << lines.back();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(PrintModule, LineBrokenBase64IsAccepted) {
    std::string page = Base64(PngBytes(Filled({40, 60}, Qt::red)));
    for (std::size_t at = 76; at < page.size(); at += 78) page.insert(at, "\r\n");
    DialogDriver driver(SaveAs(dir.filePath("wrapped.png")));
    EXPECT_EQ(mgr.PrintOFD(page, kImageKey, message), kPrintDone);
    EXPECT_TRUE(QFile::exists(dir.filePath("wrapped_第1页.png")));
}

TEST_F(PrintModule, APageInAnotherFormatIsSavedAsPng) {
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    Filled({30, 20}, Qt::green).save(&buffer, "BMP");
    DialogDriver driver(SaveAs(dir.filePath("bmp.png")));
    ASSERT_EQ(mgr.PrintOFD(Base64(bmp), kImageKey, message), kPrintDone);
    const QByteArray written = FileBytes(dir.filePath("bmp_第1页.png"));
    EXPECT_TRUE(written.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(written).size(), QSize(30, 20));
}

TEST(COfdPrintMgr, AMissingModuleOrEntryMeansNoCallAndAMessage) {
    QTemporaryDir dir;
    // A real module without the entry: aeslib.so under the print module's name.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kProgramDir + "aeslib.so"),
                            dir.filePath(COfdPrintMgr::kFileName)));
    const std::string withoutEntry = dir.path().toStdString() + "/";
    for (const std::string& folder : {std::string("/nonexistent/"), withoutEntry}) {
        COfdPrintMgr mgr(folder);
        EXPECT_EQ(mgr.Loaded(), folder == withoutEntry);
        std::string message;
        DialogDriver driver(Reject);
        EXPECT_EQ(mgr.PrintOFD("X", kPrintKey, message), kPrintNoModule) << folder;
        EXPECT_EQ(message, "打印模块printofdlib.so不存在") << folder;
        EXPECT_EQ(driver.Answered(), 0);
    }
}

TEST(PrintOFD, NullTextsAndOtherThreadsAreRefused) {
    void* module = dlopen((kProgramDir + COfdPrintMgr::kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto print = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(module, "PrintOFD"));
    ASSERT_NE(print, nullptr);
    const std::string page = Base64(PngBytes(Filled({40, 60}, Qt::red)));
    EXPECT_EQ(print(page.c_str(), nullptr), kPrintBadKey);
    EXPECT_EQ(print(nullptr, kPrintKey), kPrintBadImages);
    int fromWorker = 0;
    std::thread([&] { fromWorker = print(page.c_str(), kPrintKey); }).join();
    EXPECT_EQ(fromWorker, kPrintNoGui);
    dlclose(module);
}

int main(int argc, char** argv) {
    // Never a window on a developer's screen, and no dialog waits for a person.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
