// Printing the page images through Qt's print dialog.
#pragma once

#include <QByteArray>
#include <QPrinter>

#include <vector>

// Shows the print dialog and prints the pages the user chose, one page image
// per sheet, fitted to the printable area with its aspect kept, at the
// printer's resolution. Only one page's pixels are held at a time. Returns a
// PrintResult. `pages` come from DecodePageImages, which checked them.
int PrintPages(const std::vector<QByteArray>& pages);

// Paints `chosen` (page numbers from 1, in order) on `printer`, which the
// dialog has set up. Returns a PrintResult.
int PaintPages(QPrinter& printer, const std::vector<QByteArray>& pages,
               const std::vector<int>& chosen);
