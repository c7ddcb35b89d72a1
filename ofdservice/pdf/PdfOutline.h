// A PDF's bookmarks as the document's outline (Outline.h).
#pragma once

#include <string_view>
#include <vector>

#include "Outline.h"

namespace ofd::pdf {

// The bookmarks of the PDF in `bytes`, each with the page its destination
// names (named destinations looked up); empty when it has none. Throws
// PdfError when the bytes cannot be opened as a PDF.
std::vector<OutlineItem> ReadPdfOutline(std::string_view bytes);

}  // namespace ofd::pdf
