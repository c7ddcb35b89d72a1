#include "Printing.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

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

constexpr double kMostDpi = 300;  // page images are drawn no finer than this

// A page: its image's pixel size and, when the image states it, its true size.
struct PageShape {
    QSize px;
    std::optional<QSizeF> mm;
    bool Wide() const { return mm ? mm->width() > mm->height() : px.width() > px.height(); }
};

PageShape ShapeOf(const QByteArray& page) {
    return {PageImageSize(page), PageImageMm(page)};
}

// Where the page goes, in painter pixels with (0, 0) at the paper's corner:
// at its own size centred on the paper; scaled into the printable area,
// proportions kept, when `fit` is asked for, when its size is not known, or
// when it is larger than the paper.
QRectF PageTarget(const QPrinter& printer, const PageShape& shape, bool fit) {
    const double res = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.fullRectPixels(int(res));
    // Within the printer's margins, which full-page mode leaves to the caller.
    const QRectF printable = paper.marginsRemoved(layout.marginsPixels(int(res)).toMarginsF());
    QRectF target;
    if (!fit && shape.mm) {
        const QSizeF size(shape.mm->width() / 25.4 * res, shape.mm->height() / 25.4 * res);
        if (size.width() <= paper.width() + 1 && size.height() <= paper.height() + 1) {
            target = QRectF(QPointF(), size);
            target.moveCenter(paper.center());
            return target;
        }
    }
    const QSizeF own = shape.mm ? *shape.mm : QSizeF(shape.px);
    target = QRectF(QPointF(), own.scaled(printable.size(), Qt::KeepAspectRatio));
    target.moveCenter(printable.center());
    return target;
}

QPageLayout::Orientation OrientationOf(const PageShape& shape) {
    return shape.Wide() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

int PaintPages(QPrinter& printer, const std::vector<QByteArray>& pages,
               const std::vector<int>& chosen, bool fit) {
    BusyCursor busy;
    printer.setFullPage(true);
    printer.setPageOrientation(OrientationOf(ShapeOf(pages[chosen.front() - 1])));
    QPainter painter;
    if (!painter.begin(&printer)) return Failed(kPrintFailed, QStringLiteral("打印机不能开始打印"));
    for (int page : chosen) {
        const PageShape shape = ShapeOf(pages[page - 1]);
        if (page != chosen.front()) {
            printer.setPageOrientation(OrientationOf(shape));  // for the sheet newPage starts
            if (!printer.newPage()) {
                printer.abort();
                return Failed(kPrintFailed, QStringLiteral("打印机不能换页"));
            }
        }
        const QRectF target = PageTarget(printer, shape, fit);
        const double finest = std::min(1.0, kMostDpi / printer.resolution());
        // The pages decoded when they arrived, so only memory can fail here.
        const QImage image = ReadPageImage(pages[page - 1], (target.size() * finest).toSize());
        if (image.isNull()) {
            printer.abort();
            return Failed(kPrintFailed, QStringLiteral("第%1页解码失败（内存不足？）").arg(page));
        }
        painter.drawImage(target, image);
    }
    return painter.end() ? kPrintDone : Failed(kPrintFailed, QStringLiteral("打印机不能完成打印"));
}

int PrintPages(const std::vector<QByteArray>& pages) {
    const int count = static_cast<int>(pages.size());
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("电子发票"));
    printer.setPageOrientation(OrientationOf(ShapeOf(pages.front())));

    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintShowPageSize |
                      QAbstractPrintDialog::PrintCollateCopies);
    dialog.setMinMax(1, count);
    // Pages print at their own size unless the user asks to fit them.
    QWidget scaling;
    scaling.setWindowTitle(QStringLiteral("缩放"));
    auto* fit = new QCheckBox(QStringLiteral("适合纸张"), &scaling);
    fit->setObjectName(QStringLiteral("fitToPaper"));
    (new QVBoxLayout(&scaling))->addWidget(fit);
    dialog.setOptionTabs({&scaling});
    if (dialog.exec() != QDialog::Accepted) return kPrintCancelled;

    const std::vector<int> chosen = ChosenPages(printer, count);
    if (chosen.empty()) return kPrintCancelled;
    return PaintPages(printer, pages, chosen, fit->isChecked());
}
