// Printing the page images through Qt's print dialog.
#pragma once

#include <QByteArray>
#include <QPrinter>

#include <vector>

// Shows the print dialog and prints the pages the user chose, one page image
// per sheet turned to the page's shape: at the page's own size (the density
// its image states) centred on the paper, or, with "适合纸张" ticked, fitted
// to the printable area with its proportions kept. A page whose size is not
// known or is larger than the paper is fitted. Images are drawn at up to
// 300 dpi; only one page's pixels are held at a time. Returns a PrintResult.
// `pages` come from DecodePageImages, which checked them.
int PrintPages(const std::vector<QByteArray>& pages);

// Paints `chosen` (page numbers from 1, in order) on `printer`, which the
// dialog has set up, at actual size or `fit`. Returns a PrintResult.
int PaintPages(QPrinter& printer, const std::vector<QByteArray>& pages,
               const std::vector<int>& chosen, bool fit = false);
