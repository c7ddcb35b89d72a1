// The words of a PDF's pages with where they stand, for reading a document's
// fields by their labels (an invoice's "发票号码：…").
//
// Text a font gives without a Unicode map comes out of Poppler as one Latin-1
// or Windows-1252 character per byte; where those bytes read as GBK and give
// Chinese, the word is taken in GBK, as older invoice software wrote it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ofd::pdf {

// One word: text without white space, its box in points from the page's top
// left corner.
struct TextWord {
    std::string text;  // UTF-8
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PageText {
    double width = 0, height = 0;  // points
    std::vector<TextWord> words;   // in Poppler's reading order
};

// Bounds on what one document may make the reader collect.
inline constexpr std::size_t kMaxTextChars = 200000;  // per page

// The text of the first `maxPages` pages. Throws PdfError (PdfDocument.h)
// when the bytes cannot be opened as a PDF, as PdfDocument::Open does.
std::vector<PageText> ReadPageTexts(std::string_view bytes, int maxPages);

// `word` taken as GBK when it is text without a Unicode map (see above),
// else unchanged.
std::string RecoverGbk(const std::string& word);

}  // namespace ofd::pdf
