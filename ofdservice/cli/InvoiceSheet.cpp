#include "InvoiceSheet.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <charconv>

#include "RenderBudget.h"

namespace ofd::cli {
namespace {

constexpr double kPtPerMm = 72 / 25.4;

// The summary's layout, in millimetres on the sheet.
constexpr double kMargin = 15;
constexpr double kFontSize = 3.5;
constexpr double kRowHeight = 7;
constexpr double kTableTop = 42;  // the header's baseline
constexpr int kRowsPerSheet = static_cast<int>((kSheetHeightMm - kMargin - kTableTop) / kRowHeight);

struct Column {
    const char* title;
    double x, width;
    bool right = false;  // aligned to x + width
};
constexpr Column kColumns[] = {{"序号", kMargin, 10},
                               {"发票号码", kMargin + 11, 46},
                               {"开票日期", kMargin + 58, 22},
                               {"销售方/行程", kMargin + 81, 70},
                               {"价税合计", kMargin + 152, 28, true}};

int Columns(int perSheet) {
    return perSheet == 4 ? 2 : 1;
}

// What a table cell shows, and which end of it goes when it does not fit: a
// file's path keeps its end, where the file's name is.
struct Cell {
    Cell(std::string text, bool keepEnd = false) : text(std::move(text)), keepEnd(keepEnd) {}
    Cell(const char* text) : Cell(std::string(text)) {}
    std::string text;
    bool keepEnd;
};

double Advance(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    return ext.x_advance;
}

// The cell's text cut at a character boundary, with "…", so that it fits
// `width`. Past the one measure of the whole, characters are measured one by
// one from the end kept, and only as many as fit.
std::string Fitted(cairo_t* cr, const Cell& cell, double width) {
    const std::string& text = cell.text;
    if (Advance(cr, text) <= width) return text;
    const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    double room = width - Advance(cr, "…");
    std::size_t kept = 0;  // bytes kept, from the end kept
    while (kept < text.size()) {
        std::size_t from, to;  // the next character's bytes
        if (cell.keepEnd) {
            to = text.size() - kept;
            from = to - 1;
            while (from > 0 && continuation(from)) --from;
        } else {
            from = kept;
            to = from + 1;
            while (to < text.size() && continuation(to)) ++to;
        }
        room -= Advance(cr, text.substr(from, to - from));
        if (room < 0) break;
        kept += to - from;
    }
    if (kept == 0) return "…";
    return cell.keepEnd ? "…" + text.substr(text.size() - kept) : text.substr(0, kept) + "…";
}

void ShowText(cairo_t* cr, const Cell& cell, const Column& column, double baseline) {
    const std::string shown = Fitted(cr, cell, column.width);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, shown.c_str(), &ext);
    cairo_move_to(cr, column.right ? column.x + column.width - ext.x_advance : column.x, baseline);
    cairo_show_text(cr, shown.c_str());
}

void Rule(cairo_t* cr, double y, double width) {
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, kMargin, y);
    cairo_line_to(cr, kSheetWidthMm - kMargin, y);
    cairo_stroke(cr);
}

void ShowRow(cairo_t* cr, const std::vector<Cell>& cells, double baseline) {
    for (std::size_t c = 0; c < cells.size(); ++c) ShowText(cr, cells[c], kColumns[c], baseline);
}

// The title, the count and sum, and the table header of a summary sheet.
void SummaryHead(cairo_t* cr, const std::string& countLine) {
    cairo_set_font_size(cr, 6);
    cairo_move_to(cr, kMargin, 24);
    cairo_show_text(cr, "发票汇总");
    cairo_set_font_size(cr, kFontSize);
    cairo_move_to(cr, kMargin, 32);
    cairo_show_text(cr, countLine.c_str());
    std::vector<Cell> titles;
    for (const Column& c : kColumns) titles.emplace_back(c.title);
    ShowRow(cr, titles, kTableTop);
    Rule(cr, kTableTop + 2, 0.3);
}

struct Sum {
    int invoices = 0;
    int unsummed = 0;  // invoices whose total does not read as an amount
    std::int64_t cents = 0;
};

Sum Add(const std::vector<SummaryRow>& rows) {
    Sum sum;
    for (const SummaryRow& row : rows) {
        if (!row.invoice) continue;
        ++sum.invoices;
        if (auto cents = AmountCents(row.totalWithTax))
            sum.cents += *cents;
        else
            ++sum.unsummed;
    }
    return sum;
}

std::string CountLine(const Sum& sum, std::size_t files) {
    std::string line =
        "共" + std::to_string(sum.invoices) + "张发票，价税合计 ¥" + CentsText(sum.cents);
    if (sum.unsummed) line += "（" + std::to_string(sum.unsummed) + "张金额无法读取，未计入）";
    if (files > static_cast<std::size_t>(sum.invoices))
        line += "；" + std::to_string(files - sum.invoices) + "个文件不是发票";
    return line;
}

std::vector<Cell> RowCells(const SummaryRow& row, std::size_t index) {
    if (!row.invoice) {
        const std::string what =
            row.kind == invoice::VoucherKind::kInvoice
                ? "（不是发票）"
                : "（" + std::string(invoice::VoucherKindName(row.kind)) + "）";
        return {std::to_string(index + 1), what, "", {row.file, true}, ""};
    }
    return {std::to_string(index + 1), row.number, row.date, row.seller, row.totalWithTax};
}

}  // namespace

Placement PlaceInCell(const Rect& pageBox, int perSheet, int cell) {
    const int columns = Columns(perSheet);
    const double cellW = kSheetWidthMm / columns;
    const double cellH = kSheetHeightMm / (perSheet / columns);
    const double scale = std::min({1.0, cellW / pageBox.w, cellH / pageBox.h});
    const double cellX = (cell % columns) * cellW, cellY = (cell / columns) * cellH;
    return {cellX + (cellW - pageBox.w * scale) / 2, cellY + (cellH - pageBox.h * scale) / 2,
            scale};
}

std::optional<std::int64_t> AmountCents(const std::string& text) {
    std::string_view s = text;
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    const std::size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
    if (whole.empty() || whole.size() > 15 || fraction.size() > 2) return std::nullopt;
    for (char c : std::string(whole) + std::string(fraction))
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t units = 0;
    int hundredths = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), units);
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), hundredths);
    if (fraction.size() == 1) hundredths *= 10;
    const std::int64_t cents = units * 100 + hundredths;
    return negative ? -cents : cents;
}

std::string CentsText(std::int64_t cents) {
    const std::int64_t abs = cents < 0 ? -cents : cents;
    std::string fraction = std::to_string(abs % 100);
    if (fraction.size() == 1) fraction.insert(0, "0");
    return (cents < 0 ? "-" : "") + std::to_string(abs / 100) + "." + fraction;
}

SheetWriter::SheetWriter(int perSheet)
    : m_perSheet(perSheet == 4 ? 4 : 2),
      m_nextCell(m_perSheet),
      m_surface(cairo_pdf_surface_create_for_stream(
          AppendToString, &m_bytes, kSheetWidthMm * kPtPerMm, kSheetHeightMm * kPtPerMm)),
      m_cr(cairo_create(m_surface.get())) {
    cairo_scale(m_cr.get(), kPtPerMm, kPtPerMm);  // millimetres from here on
    cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_TITLE, "发票单");
}

SheetWriter::~SheetWriter() = default;

void SheetWriter::AddSummary(const std::vector<SummaryRow>& rows) {
    cairo_t* cr = m_cr.get();
    const Sum sum = Add(rows);
    const std::string countLine = CountLine(sum, rows.size());
    cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Row i goes on sheet i / kRowsPerSheet; the sum line follows the last row.
    for (std::size_t i = 0; i <= rows.size(); ++i) {
        const int line = static_cast<int>(i % kRowsPerSheet);
        if (line == 0) {
            if (i > 0) cairo_show_page(cr);
            SummaryHead(cr, countLine);
        }
        const double baseline = kTableTop + kRowHeight * (line + 1);
        if (i < rows.size()) {
            ShowRow(cr, RowCells(rows[i], i), baseline);
        } else {
            Rule(cr, baseline - kRowHeight + 2, 0.3);
            ShowRow(
                cr,
                {"", "合计", "", std::to_string(sum.invoices) + "张", "¥" + CentsText(sum.cents)},
                baseline);
        }
    }
    cairo_show_page(cr);
}

void SheetWriter::StartSheet() {
    if (m_sheets++ > 0) cairo_show_page(m_cr.get());
    DrawCutLines();
    m_nextCell = 0;
}

void SheetWriter::DrawCutLines() {
    cairo_t* cr = m_cr.get();
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 0.25);
    const double dash[] = {3, 2};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, 0, kSheetHeightMm / 2);
    cairo_line_to(cr, kSheetWidthMm, kSheetHeightMm / 2);
    if (Columns(m_perSheet) == 2) {
        cairo_move_to(cr, kSheetWidthMm / 2, 0);
        cairo_line_to(cr, kSheetWidthMm / 2, kSheetHeightMm);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void SheetWriter::AddPage(const PageSource& doc, int pageIndex) {
    const Rect box = doc.PageBox(pageIndex);
    if (m_nextCell >= m_perSheet) StartSheet();
    const Placement at = PlaceInCell(box, m_perSheet, m_nextCell++);
    cairo_t* cr = m_cr.get();
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    cairo_rectangle(cr, 0, 0, box.w * at.scale, box.h * at.scale);
    cairo_clip(cr);
    try {
        doc.DrawPage(pageIndex, cr, at.scale);
    } catch (...) {
        cairo_restore(cr);
        throw;
    }
    cairo_restore(cr);
    ++m_pagesPlaced;
}

std::string SheetWriter::Finish() {
    const cairo_status_t status = cairo_status(m_cr.get());
    m_cr.reset();
    cairo_surface_finish(m_surface.get());
    m_surface.reset();
    if (status != CAIRO_STATUS_SUCCESS)
        throw RenderError(std::string("PDF生成失败: ") + cairo_status_to_string(status));
    return std::move(m_bytes);
}

}  // namespace ofd::cli
