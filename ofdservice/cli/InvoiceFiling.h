// `invoices --copy-to DIR --name PATTERN`: each invoice copied into DIR under
// a name made from its fields, "{开票日期}_{销售方名称}_{价税合计}" with the
// headers of InvoiceColumns() as placeholders. Never moves a file and never
// writes over one: a name taken is numbered ("… (2).pdf").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "InvoiceCsv.h"

namespace ofd::cli {

// The placeholder of PATTERN that no column has, or nullopt when all are known.
std::optional<std::string> UnknownPlaceholder(const std::string& pattern);

// The file name (without extension) PATTERN gives for `row`: characters no
// file name may hold (/ \ : * ? " < > | and control characters) become "_",
// leading and trailing dots and spaces go, at most 200 bytes; "发票" when
// nothing is left.
std::string FiledName(const std::string& pattern, const InvoiceRow& row);

struct FilingResult {
    std::size_t copied = 0;
    std::vector<std::string> failures;  // "FILE：reason"
};

// Copies the file of every row holding an invoice into `dir` (created when
// missing) under FiledName and the file's own extension.
FilingResult CopyInvoices(const std::vector<InvoiceRow>& rows, const std::filesystem::path& dir,
                          const std::string& pattern);

}  // namespace ofd::cli
