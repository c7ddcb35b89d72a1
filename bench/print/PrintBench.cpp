// Page images of the size the OFD service sends (4960 x 6968): checking them on
// arrival, decoding one for a 300 dpi printer, and printing a page to PDF.
//
// "held MB" is the pixel memory a page needs at its peak. Decoding straight
// to printer pixels against decoding in full and scaling afterwards shows what
// the scaled read saves in memory and what it costs in time, in one run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include "PageImages.h"
#include "Printing.h"

namespace {

const QSize kServiceSize(4960, 6968);
const QSize kA4At300Dpi(2480, 3508);

double Megabytes(const QSize& size) {
    return 4.0 * size.width() * size.height() / (1 << 20);
}

// An invoice-like page: white, a frame, lines of text.
const QByteArray& ServicePage() {
    static const QByteArray png = [] {
        QImage page(kServiceSize, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font;
        font.setPixelSize(60);
        painter.setFont(font);
        for (int y = 300; y < kServiceSize.height() - 200; y += 90)
            painter.drawText(200, y, "电子发票 购买方 销售方 纳税人识别号 91110108MA01 ￥1,234.00");
        painter.setPen(QPen(Qt::red, 8));
        painter.drawRect(100, 100, kServiceSize.width() - 200, kServiceSize.height() - 200);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

void BM_CheckPageOnArrival(benchmark::State& state) {
    const QByteArray text = ServicePage().toBase64();
    QString why;
    for (auto _ : state) benchmark::DoNotOptimize(DecodePageImages(text.constData(), why));
}
BENCHMARK(BM_CheckPageOnArrival)->Unit(benchmark::kMillisecond);

void BM_DecodeToPrinterPixels(benchmark::State& state) {
    QSize held;
    for (auto _ : state) held = ReadPageImage(ServicePage(), kA4At300Dpi).size();
    state.counters["held MB"] = Megabytes(held);
}
BENCHMARK(BM_DecodeToPrinterPixels)->Unit(benchmark::kMillisecond);

void BM_DecodeFullThenScale(benchmark::State& state) {
    QImageReader::setAllocationLimit(0);
    QSize scaled;
    for (auto _ : state) {
        const QImage full = QImage::fromData(ServicePage());
        scaled = full.scaled(kA4At300Dpi, Qt::KeepAspectRatio, Qt::SmoothTransformation).size();
    }
    state.counters["held MB"] = Megabytes(kServiceSize) + Megabytes(scaled);
}
BENCHMARK(BM_DecodeFullThenScale)->Unit(benchmark::kMillisecond);

// The whole job for one page into a PDF at 1200 dpi, where the page image is
// embedded at its own size.
void BM_PrintPageToPdf(benchmark::State& state) {
    QTemporaryDir dir;
    const std::vector<QByteArray> pages{ServicePage()};
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("page.pdf"));
        benchmark::DoNotOptimize(PaintPages(printer, pages, {1}));
    }
    state.counters["held MB"] = Megabytes(kServiceSize);
}
BENCHMARK(BM_PrintPageToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
