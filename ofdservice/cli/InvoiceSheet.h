// Invoice sheets: the pages of several documents on A4 portrait sheets, each
// at its own size, for printing and cutting apart. Two cells per sheet (one
// above the other, 210 x 148.5 mm) for ordinary invoices, four (2 x 2, 105 x
// 148.5 mm) for small tickets; a page is centred in its cell and scaled down
// only when it does not fit, never up. Dashed cut lines run between the
// cells. An optional summary, on sheets of its own before the others, lists
// each invoice with its number, date, seller and total, and the sum.
//
// The sheets are one PDF drawn by cairo: every page is drawn by its
// PageSource (vector, text kept as text, seal pictures included), clipped to
// its own box so that nothing spills into the next cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CairoPtr.h"
#include "Geometry.h"
#include "InvoiceData.h"
#include "PageSource.h"

namespace ofd::cli {

inline constexpr double kSheetWidthMm = 210;
inline constexpr double kSheetHeightMm = 297;

// Where a page of `pageBox`'s size goes in cell `cell` (0-based, row by row)
// of a sheet with `perSheet` cells (2 or 4): its top left corner and scale,
// in millimetres on the sheet.
struct Placement {
    double x, y, scale;
};
Placement PlaceInCell(const Rect& pageBox, int perSheet, int cell);

// One line of the summary.
struct SummaryRow {
    std::string file;  // shown when the document holds no invoice
    invoice::VoucherKind kind = invoice::VoucherKind::kInvoice;  // when it holds a voucher
    bool invoice = false;  // the fields below were read (a ticket is an invoice)
    std::string number, date, seller, totalWithTax;
};

// Cents of a plain decimal amount ("212", "-5.5", "4197.17"); nullopt for
// anything else or more than two decimals.
std::optional<std::int64_t> AmountCents(const std::string& text);
// "1234.50" for 123450, "-0.05" for -5.
std::string CentsText(std::int64_t cents);

// Writes the sheets into a PDF as pages are added. Not thread-safe.
class SheetWriter {
  public:
    explicit SheetWriter(int perSheet);
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // The summary sheets; call before any page is added.
    void AddSummary(const std::vector<SummaryRow>& rows);
    // Draws page `pageIndex` of `doc` into the next free cell, starting a
    // sheet when needed. Throws what PageSource::DrawPage throws; the cell
    // then keeps what was drawn before the failure and stays taken.
    void AddPage(const PageSource& doc, int pageIndex);
    int PagesPlaced() const { return m_pagesPlaced; }
    // The PDF; throws RenderError when cairo failed. Call once, after at
    // least one page or summary.
    std::string Finish();

  private:
    void StartSheet();
    void DrawCutLines();

    int m_perSheet;
    int m_nextCell = 0;  // in the open sheet; m_perSheet: no sheet open
    int m_pagesPlaced = 0;
    int m_sheets = 0;     // sheets of pages started
    std::string m_bytes;  // written by m_surface as it goes
    SurfacePtr m_surface;
    CairoPtr m_cr;
};

}  // namespace ofd::cli
