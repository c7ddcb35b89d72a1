#include "SheetPrinting.h"

#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>

namespace {

constexpr double kMostDpi = 300;  // sheets are drawn no finer than this

// Where the sheet's page goes, in printer pixels from the paper's corner: at
// its own size, centred on the paper.
QRectF SheetTarget(const QPrinter& printer, const QSizeF& points) {
    const double res = printer.resolution();
    const QRectF paper = printer.pageLayout().fullRectPixels(int(res));
    QRectF target(QPointF(), points * (res / 72));
    target.moveCenter(paper.center());
    return target;
}

QPageLayout::Orientation OrientationOf(const QSizeF& points) {
    return points.width() > points.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

bool PaintSheets(QPrinter& printer, QPdfDocument& sheets, QString& error) {
    const int count = sheets.pageCount();
    if (count <= 0) {
        error = QStringLiteral("发票单没有可打印的页面");
        return false;
    }
    printer.setFullPage(true);
    printer.setPageOrientation(OrientationOf(sheets.pagePointSize(0)));
    QPainter painter;
    if (!painter.begin(&printer)) {
        error = QStringLiteral("打印机不能开始打印");
        return false;
    }
    for (int page = 0; page < count; ++page) {
        const QSizeF points = sheets.pagePointSize(page);
        if (page > 0) {
            printer.setPageOrientation(OrientationOf(points));  // for the sheet newPage starts
            if (!printer.newPage()) {
                printer.abort();
                error = QStringLiteral("打印机不能换页");
                return false;
            }
        }
        const QRectF target = SheetTarget(printer, points);
        const double finest = std::min(1.0, kMostDpi / printer.resolution());
        const QImage image = sheets.render(page, (target.size() * finest).toSize());
        if (image.isNull()) {
            printer.abort();
            error = QStringLiteral("发票单第%1页无法绘制（内存不足？）").arg(page + 1);
            return false;
        }
        // The preview shows the page smaller than it is drawn.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    if (!painter.end()) {
        error = QStringLiteral("打印机不能完成打印");
        return false;
    }
    return true;
}

QString ShowSheets(const QString& pdf, SheetOutput output, QWidget* parent) {
    QPdfDocument sheets;
    if (sheets.load(pdf) != QPdfDocument::Error::None || sheets.pageCount() <= 0)
        return QStringLiteral("发票单无法读取：") + pdf;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("发票单"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(OrientationOf(sheets.pagePointSize(0)));
    QString error;
    if (output == SheetOutput::Preview) {
        QPrintPreviewDialog preview(&printer, parent);
        preview.setObjectName(QStringLiteral("dlgSheetPreview"));
        preview.setWindowTitle(QStringLiteral("发票单预览"));
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&](QPrinter* target) { PaintSheets(*target, sheets, error); });
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        preview.resize(QSize(900, 1000).boundedTo(screen->availableGeometry().size() * 0.9));
        preview.exec();
        return error;
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印发票单"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize |
                      QAbstractPrintDialog::PrintCollateCopies);
    if (dialog.exec() != QDialog::Accepted) return {};
    PaintSheets(printer, sheets, error);
    return error;
}
