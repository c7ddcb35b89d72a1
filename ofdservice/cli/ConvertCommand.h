// `ofdservice convert FILE.ofd OUTDIR [--png] [--pdf] [--dpi N] [--no-seals]`:
// writes page-1.svg, page-2.svg, ... (and page-N.png at 96 dpi or N dpi, and
// document.pdf) into OUTDIR, creating it if needed. Seal pictures of the
// document's signatures are drawn on their pages unless --no-seals. A PDF
// file (known by its content) converts the same way, with the same budget,
// issues and exit status; its document.pdf is a copy of it and its pages
// show what the PDF draws (a PDF signature's picture is part of its page,
// so --no-seals leaves it there).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ofd::cli {

// Returns the process exit status: 0 done, 1 the document could not be
// converted (message on `err`), 2 bad arguments, 3 every page was written but
// some could not be read (they carry a notice). What a page leaves out is
// reported on `err` as "FILE: 第N页：reason", once per page and reason.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ofd::cli
