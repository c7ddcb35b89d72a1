// The rows of the `invoices` command: one file read into its invoice fields
// and seal verdict, duplicates found across files, and the CSV text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InvoiceData.h"

namespace ofd::cli {

// The columns, in order.
extern const std::vector<std::string> kInvoiceCsvColumns;

struct InvoiceRow {
    std::string path;  // as named or found
    std::optional<invoice::InvoiceData> invoice;
    std::string seal;        // the seal verdict, "" when the file could not be read
    std::string certificate; // the signers' trust (CertificateVerdict), "" without a seal
    std::string note;        // why it is no invoice or unreadable; disagreements
    std::string duplicates;  // the other files with the same invoice
    bool unreadable = false;
};

// Reads one file. Never throws: every failure, running out of memory too, is
// a note.
InvoiceRow ReadInvoiceRow(const std::filesystem::path& file);

// Fills `duplicates` of every row whose invoice another row holds too.
void MarkDuplicates(std::vector<InvoiceRow>& rows);

// The whole CSV: byte-order mark, header, one line per row.
std::string InvoiceCsv(const std::vector<InvoiceRow>& rows);

// One field as the CSV carries it (quoting, formula guard, invalid UTF-8
// replaced by U+FFFD).
std::string CsvField(std::string_view text);

}  // namespace ofd::cli
