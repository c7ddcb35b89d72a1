// "打印", "转换为图片" and "转换为PDF" of the window: the waiting box, the print
// library with its real dialogs answered by the test, and the view's PDF.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <cstdio>
#include <sstream>

#include "FakeService.h"
#include "PdfPages.h"
#include "ServiceProxy.h"
#include "ShellFixture.h"
#include "TestData.h"
#include "TfrmLoadPrint.h"
#include "TfrmSheet.h"
#include "cache/Brlocaldata.h"
#include "support/Envelope.h"

using namespace shelltest;

namespace {

// Answers every modal dialog with `answer` and records what it was: the class,
// and for the waiting box its text, for a message box its text.
class Dialogs : public QObject {
  public:
    explicit Dialogs(std::function<void(QDialog&)> answer) : m_answer(std::move(answer)) {
        qApp->installEventFilter(this);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_last || qobject_cast<TfrmLoadPrint*>(dialog)) return;
            m_last = dialog;
            if (auto* message = qobject_cast<QMessageBox*>(dialog))
                seen.push_back("QMessageBox:" + message->text().toStdString());
            else
                seen.push_back(dialog->metaObject()->className());
            QMetaObject::invokeMethod(
                dialog, [this, dialog] { m_answer(*dialog); }, Qt::QueuedConnection);
        });
        m_poll.start(10);
    }
    std::vector<std::string> seen;

  protected:
    // The waiting box may come and go between two polls: it is seen as it
    // shows, after its text is set.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<TfrmLoadPrint*>(watched))
                QTimer::singleShot(0, box, [this, box] {
                    seen.push_back("TfrmLoadPrint:" + box->Text()->text().toStdString());
                });
        return false;
    }

  private:
    std::function<void(QDialog&)> m_answer;
    QDialog* m_last = nullptr;
    QTimer m_poll;
};

// The print dialog prints to `pdf`; a message box is acknowledged.
std::function<void(QDialog&)> PrintTo(const QString& pdf) {
    return [pdf](QDialog& dialog) {
        if (auto* name = dialog.findChild<QLineEdit*>("filename")) name->setText(pdf);
        if (qobject_cast<QMessageBox*>(&dialog)) return dialog.accept();
        qobject_cast<QPrintDialog*>(&dialog) ? dialog.accept() : dialog.reject();
    };
}

// A save dialog chooses `path` (typed into its name field); anything else is accepted.
std::function<void(QDialog&)> SaveAs(const std::string& path) {
    return [path](QDialog& dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
            const QFileInfo info(QString::fromStdString(path));
            files->setDirectory(info.absolutePath());
            files->findChild<QLineEdit*>("fileNameEdit")->setText(info.fileName());
        }
        dialog.accept();
    };
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

int PdfPages(const std::string& pdf) {
    const std::string info = Output("pdfinfo '" + pdf + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

}  // namespace

class PrintingTest : public ReaderTest {
  protected:
    // Opens `sample` and waits until its loaders have loaded the page images.
    void OpenWithImages(const char* sample) {
        Open(testdata::Path(sample).string());
        ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }, 120000));
        ASSERT_FALSE(m_window->Registry().Find(m_window->ActiveTabKey())->pngPages.empty());
    }
};

TEST_F(PrintingTest, PageImagesAtHandPrintAtOnceEveryPage) {
    OpenWithImages("invoice-5pages-sealed.ofd");
    const std::string pdf = m_tmp.Folder() + "printed.pdf";
    Dialogs dialogs(PrintTo(QString::fromStdString(pdf)));
    m_window->N3Click();
    EXPECT_EQ(dialogs.seen, std::vector<std::string>{"QPrintDialog"});
    EXPECT_EQ(PdfPages(pdf), 5);
}

TEST_F(PrintingTest, MissingPageImagesAreLoadedBehindTheWaitingBox) {
    OpenWithImages("invoice.ofd");
    __TabData without = *m_window->Registry().Find(m_window->ActiveTabKey());
    without.pngPages = PageList{};  // as if the loader had not finished
    m_window->Registry().StoreBack(without.tabKey, without, TabOwner::PageImages);
    const std::string pdf = m_tmp.Folder() + "printed.pdf";
    Dialogs dialogs(PrintTo(QString::fromStdString(pdf)));
    m_window->N3Click();
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{"TfrmLoadPrint:正在加载打印数据，请稍后...",
                                                      "QPrintDialog"}));
    EXPECT_EQ(PdfPages(pdf), 1);
}

TEST_F(PrintingTest, AFailedLoadClosesTheBoxAndSaysSo) {
    // The service shows pages but fails every page image.
    ServiceProxy service(ServiceBase(), [](Asking what, Reply& reply) {
        if (what == Asking::PageImages) reply = Reply{500, {}};
    });
    m_window->App().m_FPURL = service.Base();
    Open(testdata::Path("invoice.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }));
    ASSERT_TRUE(m_window->Registry().Find(m_window->ActiveTabKey())->pngPages.empty());
    Dialogs dialogs(PrintTo({}));
    m_window->N9Click();
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{"TfrmLoadPrint:正在转换图片数据，请稍后...",
                                                      "QMessageBox:获取图片数据失败，请重新操作"}));
    EXPECT_TRUE(coretest::fs::exists(m_tmp.LogFolder()));
    const auto log = m_tmp.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "正在获取图片..."), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "获取图片size0"), log.end());
}

// Cancels the waiting box a moment after it shows, with its button or Escape.
class CancelTheWait : public QObject {
  public:
    explicit CancelTheWait(bool escape) {
        connect(&m_poll, &QTimer::timeout, this, [this, escape] {
            auto* box = qobject_cast<TfrmLoadPrint*>(QApplication::activeModalWidget());
            if (!box || ++m_seen < 10) return;  // shown for a moment, as a user sees it
            m_poll.stop();
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->CancelButton()->click();
        });
        m_poll.start(20);
    }

  private:
    QTimer m_poll;
    int m_seen = 0;
};

TEST_F(PrintingTest, TheWaitCanBeCancelledAndThenNothingIsPrintedOrWritten) {
    OpenWithImages("invoice.ofd");
    __TabData without = *m_window->Registry().Find(m_window->ActiveTabKey());
    without.pngPages = PageList{};
    m_window->Registry().StoreBack(without.tabKey, without, TabOwner::PageImages);
    BrLocalData(m_window->App()).UpdateLocalPNG("", without.ofdMd5);  // not cached either
    // A service that takes its time: the page images do not come while the box shows.
    FakeService slow([](const Recorded&) { return Reply{500, "", std::chrono::seconds(60)}; });
    m_window->App().m_FPURL = slow.Base();
    const std::string folder = m_tmp.Folder() + "images/";
    coretest::fs::create_directories(folder);
    const std::string pdf = m_tmp.Folder() + "printed.pdf";
    {
        CancelTheWait cancel(false);
        Dialogs dialogs(PrintTo(QString::fromStdString(pdf)));
        m_window->N3Click();
        EXPECT_EQ(dialogs.seen,
                  std::vector<std::string>{"TfrmLoadPrint:正在加载打印数据，请稍后..."});
    }
    {
        CancelTheWait cancel(true);
        Dialogs dialogs(SaveAs(folder + "报销"));
        m_window->N9Click();
        EXPECT_EQ(dialogs.seen,
                  std::vector<std::string>{"TfrmLoadPrint:正在转换图片数据，请稍后..."});
    }
    EXPECT_FALSE(coretest::fs::exists(pdf));
    EXPECT_TRUE(coretest::fs::is_empty(folder));
    const auto log = m_tmp.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "打印已取消"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "转换图片已取消"), log.end());
}

TEST_F(PrintingTest, ImagesAreWrittenOnePerPageAndNeverOverwritten) {
    OpenWithImages("invoice-5pages-sealed.ofd");
    const std::string folder = m_tmp.Folder() + "images/";
    coretest::fs::create_directories(folder);
    for (int round = 0; round < 2; ++round) {
        Dialogs dialogs(SaveAs(folder + "报销"));
        m_window->N9Click();
        EXPECT_EQ(dialogs.seen.size(), 1u) << dialogs.seen.back();
    }
    int pngs = 0;
    for (const auto& entry : coretest::fs::directory_iterator(folder))
        pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 10);  // the second round wrote new names
}

TEST_F(PrintingTest, NothingIsPrintedWithoutADocument) {
    Dialogs dialogs(PrintTo({}));
    m_window->N3Click();
    m_window->PFD1Click();
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{"QMessageBox:请先打开ofd文件！",
                                                      "QMessageBox:请先打开ofd文件！"}));
}

// Page sizes in points as pdfinfo reports them, in order.
std::vector<std::pair<double, double>> PdfPageSizes(const std::string& pdf) {
    std::vector<std::pair<double, double>> sizes;
    std::istringstream info(Output("pdfinfo -f 1 -l 999 '" + pdf + "' 2>/dev/null"));
    for (std::string line; std::getline(info, line);) {
        double w = 0, h = 0;
        const auto at = line.find(" size:");
        if (line.rfind("Page ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at + 6, "%lf x %lf", &w, &h) == 2)
            sizes.emplace_back(w, h);
    }
    return sizes;
}

// The 5-page invoice: the invoice at 210 x 140 mm, then four A4 list pages.
void ExpectFivePageSizes(const std::string& pdf) {
    const auto sizes = PdfPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 5u);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_NEAR(sizes[i].first, 595.28, 0.5) << "page " << i + 1;
        EXPECT_NEAR(sizes[i].second, i == 0 ? 396.85 : 841.89, 0.5) << "page " << i + 1;
    }
}

TEST_F(PrintingTest, TheWholeDocumentBecomesAPdfAtItsPagesSizes) {
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    const std::string typed = m_tmp.Folder() + "发票";  // typed without extension
    Dialogs dialogs(SaveAs(typed));
    m_window->PFD1Click();
    ASSERT_EQ(dialogs.seen, std::vector<std::string>{"QFileDialog"});
    const std::string pdf = typed + ".pdf";
    ASSERT_TRUE(WaitFor([&] { return coretest::fs::exists(pdf); }));
    ExpectFivePageSizes(pdf);
    const std::string text = Output("pdftotext '" + pdf + "' - 2>/dev/null");
    EXPECT_NE(text.find("12235358"), std::string::npos) << text;
    EXPECT_NE(text.find("销售货物或者提供应税劳务、服务清单"), std::string::npos);
    EXPECT_EQ(dialogs.seen.size(), 1u);
}

// A service that does not know the action: the reader writes its own page
// images, each on a page of the page's size.
TEST_F(PrintingTest, AnOlderServiceGetsThePagesWrittenByTheReader) {
    ServiceProxy older(ServiceBase(), [](Asking what, Reply& reply) {
        if (what != Asking::Other) return;
        const char* unknown = "不支持的ACTION：OFDToPdf";
        reply.body = reply.body.find("<business>") == std::string::npos
                         ? envelope::RelayAnswer(1002, unknown, "")
                         : envelope::ModuleAnswer("0", "", envelope::ModuleItem(1002, unknown, ""));
    });
    m_window->App().m_FPURL = older.Base();
    OpenWithImages("invoice-5pages-sealed.ofd");
    const std::string pdf = m_tmp.Folder() + "旧服务.pdf";
    Dialogs dialogs(SaveAs(pdf));
    m_window->PFD1Click();
    ASSERT_TRUE(WaitFor([&] { return coretest::fs::exists(pdf) || dialogs.seen.size() > 1; }))
        << dialogs.seen.back();
    ExpectFivePageSizes(pdf);
    EXPECT_EQ(dialogs.seen, std::vector<std::string>{"QFileDialog"});
}

TEST_F(PrintingTest, APdfThatCannotBeWrittenIsReported) {
    Open(testdata::Path("invoice.ofd").string());
    Dialogs dialogs(PrintTo({}));
    // procfs takes no new files, whoever runs the test.
    ASSERT_TRUE(m_window->ExportDocumentPdf("/proc/lqreader-test.pdf"));
    ASSERT_TRUE(WaitFor([&] { return !dialogs.seen.empty(); }));
    EXPECT_EQ(dialogs.seen,
              std::vector<std::string>{
                  "QMessageBox:PDF文件/proc/lqreader-test.pdf写入失败，请检查保存位置"});
}

// "打印发票单…": the open documents are offered, the program folder's
// ofdservice puts them on A4 sheets at their own size after a summary.
TEST_F(PrintingTest, OpenInvoicesGoOnSheetsWithASummary) {
    coretest::fs::create_symlink(coretest::kProgramDir + "ofdservice", m_program + "ofdservice");
    Open(testdata::Path("invoice.ofd").string());
    Open(testdata::Path("invoice-sealed.ofd").string());
    const std::string pdf = m_tmp.Folder() + "报销单";
    std::vector<std::string> offered;
    Dialogs dialogs([&](QDialog& dialog) {
        if (auto* sheet = qobject_cast<TfrmSheet*>(&dialog)) {
            for (int i = 0; i < sheet->Files()->count(); ++i)
                offered.push_back(sheet->Files()->item(i)->text().toStdString());
            EXPECT_TRUE(sheet->Summary()->isChecked());
            return dialog.accept();
        }
        SaveAs(pdf)(dialog);
    });
    m_window->SheetClick();
    EXPECT_EQ(offered, (std::vector<std::string>{testdata::Path("invoice.ofd").string(),
                                                 testdata::Path("invoice-sealed.ofd").string()}));
    ASSERT_TRUE(WaitFor([&] { return coretest::fs::exists(pdf + ".pdf"); }));
    const auto sizes = PdfPageSizes(pdf + ".pdf");
    ASSERT_EQ(sizes.size(), 2u);  // the summary, then both invoices on one sheet
    for (const auto& [w, h] : sizes) {
        EXPECT_NEAR(w, 595.28, 0.5);
        EXPECT_NEAR(h, 841.89, 0.5);
    }
    const std::string summary = Output("pdftotext -l 1 '" + pdf + ".pdf' - 2>/dev/null");
    EXPECT_NE(summary.find("99999951"), std::string::npos) << summary;
    EXPECT_NE(summary.find("4767.00"), std::string::npos) << summary;  // 4449.00 + 318.00
    EXPECT_EQ(dialogs.seen, (std::vector<std::string>{"TfrmSheet", "QFileDialog"}));
}

// A file that cannot be read is named, and the others still go on the sheets.
TEST_F(PrintingTest, AnUnreadableFileOnTheSheetsIsNamed) {
    coretest::fs::create_symlink(coretest::kProgramDir + "ofdservice", m_program + "ofdservice");
    Open(testdata::Path("invoice.ofd").string());
    const std::string pdf = m_tmp.Folder() + "单.pdf";
    const std::string gone = m_tmp.Folder() + "已删除.ofd";
    Dialogs dialogs([&](QDialog& dialog) {
        if (auto* sheet = qobject_cast<TfrmSheet*>(&dialog)) {
            auto* item = new QListWidgetItem(QString::fromStdString(gone), sheet->Files());
            item->setCheckState(Qt::Checked);
            return dialog.accept();
        }
        SaveAs(pdf)(dialog);
    });
    m_window->SheetClick();
    ASSERT_TRUE(WaitFor([&] { return dialogs.seen.size() == 3; }));
    EXPECT_NE(dialogs.seen.back().find("未能完整放入"), std::string::npos) << dialogs.seen.back();
    EXPECT_NE(dialogs.seen.back().find(gone), std::string::npos) << dialogs.seen.back();
    EXPECT_TRUE(coretest::fs::exists(pdf));
}

// "预览…" and "打印…" of the invoice sheets: the preview shows every sheet, and
// the sheets printed through Qt's print path (to a PDF file) are the service's
// sheets at 100%: the same pages, A4, with the ink where the sheets have it.
TEST_F(PrintingTest, SheetsArePreviewedAndPrintAtTheirOwnSize) {
    coretest::fs::create_symlink(coretest::kProgramDir + "ofdservice", m_program + "ofdservice");
    const std::string sealed = testdata::Path("invoice-sealed.ofd").string();
    const std::string plain = testdata::Path("invoice.ofd").string();
    Open(plain);
    Open(sealed);
    const std::string own = m_tmp.Folder() + "own.pdf";
    ASSERT_EQ(std::system(("'" + coretest::kProgramDir + "ofdservice' sheet '" + plain + "' '" +
                           sealed + "' '" + plain + "' --pdf '" + own + "' --summary")
                              .c_str()),
              0);
    const auto choose = [&](TfrmSheet::Output output) {
        return [output, plain](TfrmSheet& sheet) {
            // A third invoice, so that the invoices take two sheets.
            auto* item = new QListWidgetItem(QString::fromStdString(plain), sheet.Files());
            item->setCheckState(Qt::Checked);
            for (QPushButton* button : sheet.findChildren<QPushButton*>())
                if (button->text() == (output == TfrmSheet::Output::Preview ? "预览…" : "打印…"))
                    return button->click();
            ADD_FAILURE() << "no button for the output";
        };
    };

    {
        int previewed = -1;
        Dialogs preview([&](QDialog& dialog) {
            if (auto* sheet = qobject_cast<TfrmSheet*>(&dialog))
                return choose(TfrmSheet::Output::Preview)(*sheet);
            if (auto* widget = dialog.findChild<QPrintPreviewWidget*>()) {
                widget->updatePreview();  // as the dialog does when it shows
                previewed = widget->pageCount();
            }
            dialog.reject();
        });
        m_window->SheetClick();
        ASSERT_TRUE(WaitFor([&] { return previewed >= 0; }, 60000));
        EXPECT_EQ(preview.seen, (std::vector<std::string>{"TfrmSheet", "QPrintPreviewDialog"}));
        EXPECT_EQ(previewed, 3);  // the summary and two sheets of invoices
    }
    const QString printed = QString::fromStdString(m_tmp.Folder() + "printed.pdf");
    {
        Dialogs print([&](QDialog& dialog) {
            if (auto* sheet = qobject_cast<TfrmSheet*>(&dialog))
                return choose(TfrmSheet::Output::Print)(*sheet);
            PrintTo(printed)(dialog);
        });
        m_window->SheetClick();
        ASSERT_TRUE(WaitFor([&] { return PdfPageCount(printed) > 0; }, 60000))
            << (print.seen.empty() ? std::string() : print.seen.back());
        EXPECT_EQ(print.seen, (std::vector<std::string>{"TfrmSheet", "QPrintDialog"}));
    }
    const std::vector<QImage> want = RenderPdfPages(QString::fromStdString(own), 72);
    const std::vector<QImage> got = RenderPdfPages(printed, 72);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t page = 0; page < got.size(); ++page) {
        SCOPED_TRACE(page);
        EXPECT_NEAR(got[page].width(), 595, 1);  // A4 at 72 dpi
        EXPECT_NEAR(got[page].height(), 842, 1);
        const QRect ink = InkBox(got[page]), sheetInk = InkBox(want[page]);
        ASSERT_FALSE(ink.isEmpty());
        for (auto [a, b] : {std::pair{ink.left(), sheetInk.left()},
                            {ink.top(), sheetInk.top()},
                            {ink.right(), sheetInk.right()},
                            {ink.bottom(), sheetInk.bottom()}})
            EXPECT_NEAR(a, b, 2) << "printed ink box differs from the sheet's";
    }
}
