// What poppler's command-line tools see in a PDF file.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// The page count pdfinfo reports; -1 when it cannot read the file.
int PdfPageCount(const QString& pdf);

// Every page rendered by pdftoppm at `dpi`, in page order.
std::vector<QImage> RenderPdfPages(const QString& pdf, int dpi);

// The smallest rectangle holding every pixel that is not near white.
QRect InkBox(const QImage& page);
