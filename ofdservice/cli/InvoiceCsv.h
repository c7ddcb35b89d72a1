// The rows of the `invoices` command: one file (OFD, PDF or the invoice XML)
// read into its invoice fields, QR code check and seal verdict, duplicates
// found across files, and the columns the CSV and the workbook share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InvoiceData.h"

namespace ofd::cli {

struct InvoiceRow {
    std::string path;  // as named or found
    std::optional<invoice::InvoiceData> invoice;
    std::string seal;         // the seal verdict, "" when the file could not be read
    std::string certificate;  // the signers' trust (CertificateVerdict), "" without a seal
    std::string note;         // why it is no invoice or unreadable; disagreements
    std::string duplicates;   // the other files with the same invoice
    bool unreadable = false;
};

// How a column's cells are written: an ID stays text whatever its digits
// (a spreadsheet would drop a leading zero or round past 15 digits), an
// amount is a number with two decimals, a date a date.
enum class CellKind { kText, kId, kMoney, kDate };

struct InvoiceColumn {
    const char* header;
    CellKind kind;
    std::string (*value)(const InvoiceRow& row);
};

// Whether the row holds an invoice (a ticket is one; a bank voucher is not).
bool IsInvoiceRow(const InvoiceRow& row);
// The 类型 column: "增值税专用发票", "普通发票", "数电发票", "铁路电子客票",
// "航空电子客票行程单", "银行电子回单", "银行对账单" or "发票"; "" for a file that
// holds none.
std::string LedgerType(const InvoiceRow& row);

// The columns of the CSV and of the workbook's first sheet, in order.
const std::vector<InvoiceColumn>& InvoiceColumns();
// Their headers.
std::vector<std::string> InvoiceColumnHeaders();

// The columns of the workbook's sheet of goods: one row per line of goods.
struct ItemColumn {
    const char* header;
    CellKind kind;
    std::string (*value)(const InvoiceRow& row, std::size_t item);
};
const std::vector<ItemColumn>& ItemColumns();

// Largest amount, in yuan, written as a number and added to the totals: past
// it (far past any invoice) an amount stays text, out of every total, and its
// row's note says so.
inline constexpr double kMaxAmount = 1e13;

// A money value ("318.00", a sign allowed) as a number within kMaxAmount;
// nullopt for anything else.
std::optional<double> AmountValue(const std::string& text);

// Reads one file. Never throws: every failure, running out of memory too, is
// a note.
InvoiceRow ReadInvoiceRow(const std::filesystem::path& file);

// Fills `duplicates` of every row whose invoice another row holds too.
void MarkDuplicates(std::vector<InvoiceRow>& rows);

// The whole CSV: byte-order mark, header, one line per row.
std::string InvoiceCsv(const std::vector<InvoiceRow>& rows);

// One field as the CSV carries it (quoting, formula guard, invalid UTF-8
// replaced by U+FFFD). An ID of digits alone is written as the formula
// ="044001900111", which spreadsheets show as the text it is.
std::string CsvField(std::string_view text, CellKind kind = CellKind::kText);

// Every byte that does not start a well-formed UTF-8 sequence replaced by
// U+FFFD.
std::string ValidUtf8(std::string_view s);

}  // namespace ofd::cli
