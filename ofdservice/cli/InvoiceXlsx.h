// The rows of the `invoices` command as an Excel workbook (libxlsxwriter):
// sheet "发票" with the columns of InvoiceColumns(), a frozen and filtered
// header row and a total row (subtotals, so that a filter narrows them); sheet
// "项目" with one row per line of goods. IDs are text, amounts numbers shown
// with two decimals, dates dates; a value that does not read as its kind
// ("***", "见备注") is written as the text it is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "InvoiceCsv.h"

namespace ofd::cli {

// Writes the workbook under a temporary name beside `file` and renames it
// over `file`: a failed run leaves an earlier workbook as it was. False, with
// the reason in `error`, when it cannot be written.
bool WriteInvoiceXlsx(const std::filesystem::path& file, const std::vector<InvoiceRow>& rows,
                      std::string& error);

}  // namespace ofd::cli
