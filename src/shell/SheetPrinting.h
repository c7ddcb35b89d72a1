// Invoice sheets made by `ofdservice sheet` shown in a print preview and
// printed through Qt's print dialog, each sheet at its own size (100%).
#pragma once

#include <QString>

class QPdfDocument;
class QPrinter;
class QWidget;

// Paints every page of `sheets` on `printer`, one page per sheet of paper,
// each at its own size centred on the paper (the sheets are A4, so on A4 each
// fills its sheet exactly). The pages are drawn as images at the printer's
// resolution, at most 300 dpi, one page's pixels held at a time. False, with
// the reason in `error`, when the printer cannot start, turn a page or finish,
// or a page cannot be drawn.
bool PaintSheets(QPrinter& printer, QPdfDocument& sheets, QString& error);

// What the user asked of the sheets in `pdf`.
enum class SheetOutput { Preview, Print };

// Shows Qt's print preview of `pdf` (the user can print from it) or its print
// dialog, and prints what the user accepts. Returns what the user should be
// told: empty after printing, a cancel or a closed preview.
QString ShowSheets(const QString& pdf, SheetOutput output, QWidget* parent);
