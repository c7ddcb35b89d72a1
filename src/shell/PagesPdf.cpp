#include "PagesPdf.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cerrno>
#include <cstring>

#include "support/ReplaceFile.h"
#include "view/PageGeometry.h"

namespace {

constexpr double kMmPerCssPx = 25.4 / 96;
constexpr double kDpi = 300;  // the most an image is kept at on its page

// The page's own size in millimetres: its box from the page document, else
// its image's shape at 96 dpi.
QSizeF PageMm(const __TabData& record, std::int32_t page, const QSize& image) {
    if (auto svg = record.svgPages.find(page); svg != record.svgPages.end())
        if (std::optional<PageBox> box = PageBoxOf(svg->second))
            return QSizeF(box->width * kMmPerCssPx, box->height * kMmPerCssPx);
    return QSizeF(image.width() * kMmPerCssPx, image.height() * kMmPerCssPx);
}

QPageLayout LayoutFor(const QSizeF& mm) {
    // QPageSize keeps portrait sizes; the orientation turns a wide page.
    const bool wide = mm.width() > mm.height();
    const QPageSize size(wide ? mm.transposed() : mm, QPageSize::Millimeter, {},
                         QPageSize::ExactMatch);
    return QPageLayout(size, wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

struct Page {
    QImage image;
    QSizeF mm;
};

// The page image, read no larger than its page at kDpi (the service's images
// are larger than that, and larger than Qt reads whole), and the page's size.
Page ReadPage(const __TabData& record, std::int32_t page, const std::string& base64) {
    QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "PNG");
    const QSize full = reader.size();
    if (!full.isValid()) return {};
    const QSizeF mm = PageMm(record, page, full);
    const QSize most(qRound(mm.width() / 25.4 * kDpi), qRound(mm.height() / 25.4 * kDpi));
    if (full.width() > most.width() || full.height() > most.height())
        reader.setScaledSize(full.scaled(most, Qt::KeepAspectRatio));
    return {reader.read(), mm};
}

}  // namespace

bool WritePageImagesPdf(const __TabData& record, const std::string& path, std::string& error) {
    if (record.pngPages.empty()) {
        error = "没有页面图像";
        return false;
    }
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("lqreader"));
        QPainter painter;
        for (const auto& [page, png] : record.pngPages) {
            const Page read = ReadPage(record, page, png);
            if (read.image.isNull()) {
                error = "第" + std::to_string(page) + "页的页面图像无法读取";
                return false;
            }
            writer.setPageLayout(LayoutFor(read.mm));
            if (!painter.isActive() ? !painter.begin(&writer) : !writer.newPage()) {
                error = "PDF无法生成";
                return false;
            }
            const QRect target(QPoint(0, 0), QSize(writer.width(), writer.height()));
            painter.fillRect(target, Qt::white);
            painter.drawImage(target, read.image);
        }
        painter.end();
    }
    if (!ReplaceFile(path, bytes.toStdString())) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
