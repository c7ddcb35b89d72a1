// `ofdservice thumbnail FILE OUT.png SIZE`: the first page of a document (OFD
// or PDF, known by its content) as a PNG fitted into SIZE x SIZE pixels, for
// file managers (packaging/lqreader.thumbnailer runs it on files nobody has
// vetted). The document's own budgets bound the work and a time limit, from
// the first byte read, ends it; OUT.png is the only file written, whole under
// a temporary name and renamed.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ofd::cli {

// Largest SIZE accepted: file managers ask for at most 1024.
constexpr int kMaxThumbnailSize = 2048;

// The first page of the document in `bytes` (OFD or PDF) fitted into `size` x
// `size` pixels, as PNG, with its seal pictures (one that cannot be read is
// left off and said on `log`). Throws PackageError, PdfError, RenderError
// (BudgetError past a budget or once `stop` is up).
std::string DrawThumbnail(const std::string& bytes, int size, const std::atomic<bool>* stop,
                          const std::function<void(const std::string&)>& log);

// Returns the exit status: 0 written; 1 nothing written (the file cannot be
// read or drawn, past its budget or `timeLimit`, or OUT.png cannot be
// written; the reason on `err`); 2 bad arguments. Work that does not stop at
// `timeLimit` ends the process two seconds later, with the reason on `err` and
// exit status 1.
int RunThumbnail(const std::vector<std::string>& args, std::ostream& err,
                 std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

}  // namespace ofd::cli
