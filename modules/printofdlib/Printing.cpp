#include "Printing.h"

#include <QApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "BusyCursor.h"
#include "ModuleLog.h"
#include "PageImages.h"
#include "print/PrintContract.h"

namespace {

// Page numbers from 1 that the dialog left chosen, in order.
std::vector<int> ChosenPages(const QPrinter& printer, int count) {
    const bool range = printer.printRange() == QPrinter::PageRange;
    std::vector<int> chosen;
    for (int page = 1; page <= count; ++page)
        if (!range || printer.pageRanges().contains(page)) chosen.push_back(page);
    return chosen;
}

}  // namespace

int PaintPages(QPrinter& printer, const std::vector<QByteArray>& pages,
               const std::vector<int>& chosen) {
    BusyCursor busy;
    QPainter painter;
    if (!painter.begin(&printer)) return Failed(kPrintFailed, QStringLiteral("打印机不能开始打印"));
    // Painter coordinates are printer pixels with (0, 0) at the printable area.
    const QRect area(0, 0, printer.width(), printer.height());
    for (int page : chosen) {
        if (page != chosen.front() && !printer.newPage()) {
            printer.abort();
            return Failed(kPrintFailed, QStringLiteral("打印机不能换页"));
        }
        // The pages decoded when they arrived, so only memory can fail here.
        const QImage image = ReadPageImage(pages[page - 1], area.size());
        if (image.isNull()) {
            printer.abort();
            return Failed(kPrintFailed, QStringLiteral("第%1页解码失败（内存不足？）").arg(page));
        }
        painter.drawImage(FittedRect(image.size(), area), image);
    }
    return painter.end() ? kPrintDone : Failed(kPrintFailed, QStringLiteral("打印机不能完成打印"));
}

int PrintPages(const std::vector<QByteArray>& pages) {
    const int count = static_cast<int>(pages.size());
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("电子发票"));
    const QSize first = PageImageSize(pages.front());
    printer.setPageOrientation(first.width() > first.height() ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);

    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintShowPageSize |
                      QAbstractPrintDialog::PrintCollateCopies);
    dialog.setMinMax(1, count);
    if (dialog.exec() != QDialog::Accepted) return kPrintCancelled;

    const std::vector<int> chosen = ChosenPages(printer, count);
    if (chosen.empty()) return kPrintCancelled;
    return PaintPages(printer, pages, chosen);
}
