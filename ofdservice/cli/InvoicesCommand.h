// `ofdservice invoices PATH... [--csv OUT.csv] [--xlsx OUT.xlsx]
// [--copy-to DIR --name PATTERN] [--jobs N]`: every file named, and every
// .ofd, .pdf and .xml file found under the folders named (recursively, sorted
// by path), to one row each: the invoice's fields, its items summarised, the
// seal verdict, the other files that hold the same invoice (same code and
// number, or the same number of a fully digital invoice, whatever the
// formats), and why a file is not an invoice or cannot be read, or where its
// attached XML or its QR code says otherwise than its page. At least one of
// --csv, --xlsx and --copy-to is given; --copy-to needs --name
// (InvoiceFiling.h). The workbook is described in InvoiceXlsx.h.
//
// The CSV is UTF-8 with a byte-order mark, CRLF line ends, quoted as RFC 4180
// says (fields with commas, quotes or line breaks in double quotes, quotes
// doubled). A text that a spreadsheet would run as a formula (starting with
// "=", "+", "-" or "@" and not a number) gets a leading "'"; an ID of digits
// alone is written ="044001900111" so that every digit stays. The file is
// written whole under a temporary name and then renamed over OUT.csv, so a
// failed run leaves an earlier OUT.csv as it was.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ofd::cli {

// Returns the exit status: 0 the outputs were written (files that are no
// invoice or cannot be read are rows too; a copy that failed is named on
// `err`), 1 nothing could be written (no file found, or OUT.csv or OUT.xlsx
// cannot be written; the reason on `err`), 2 bad arguments. Files are
// read on N threads (default: one per core). Progress goes to `err` about once
// a second, the summary to `out`.
int RunInvoices(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ofd::cli
