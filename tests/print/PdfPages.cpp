#include "PdfPages.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

int PdfPageCount(const QString& pdf) {
    const auto match = QRegularExpression("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption)
                           .match(Run("pdfinfo", {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::vector<QImage> RenderPdfPages(const QString& pdf, int dpi) {
    QTemporaryDir dir;
    Run("pdftoppm", {"-r", QString::number(dpi), "-png", pdf, dir.filePath("page")});
    std::vector<QImage> pages;
    // pdftoppm pads the numbers to one width, so name order is page order.
    for (const QString& name : QDir(dir.path()).entryList({"page-*.png"}, QDir::Files, QDir::Name))
        pages.emplace_back(dir.filePath(name));
    return pages;
}

QRect InkBox(const QImage& page) {
    const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) < 200 || qGreen(line[x]) < 200 || qBlue(line[x]) < 200)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}
