// `ofdservice sheet FILES... --pdf OUT.pdf [--per-sheet 2|4] [--summary]`:
// the pages of the invoices named (OFD or PDF, known by their content) on A4
// portrait sheets at their own size (InvoiceSheet.h), two per sheet or four
// for small tickets, with their seals; with --summary, sheets listing each
// invoice and the sum come first. OUT.pdf is written whole under a temporary
// name and renamed, so a failed run leaves an earlier file as it was.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ofd::cli {

// Returns the exit status: 0 written; 1 nothing written (no file could be
// read, or OUT.pdf cannot be written; the reason on `err`); 2 bad arguments;
// 3 written, but a file could not be read and was left out, or a page could
// not be drawn whole. Each file left out and each page issue is named on
// `err` ("FILE: reason", "FILE: 第N页：reason").
int RunSheet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ofd::cli
