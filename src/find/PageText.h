// The text of a page as a reader searches it: the page's text objects (the
// <text> elements of its SVG, with their positions) gathered into lines in
// reading order, each character with its box on the page.
//
// Characters are kept normalised for matching: full-width ASCII letters,
// digits and signs as their half-width forms, Latin letters in lower case,
// white space left out (invoices space out their labels: "名  称"). Runs of one
// line are joined without a break, so a word split across text objects is one
// string; runs far apart on a line (another table cell) are not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace findtext {

// A rectangle in the page's own coordinates (the user space of its outer
// <svg>, the units of its viewBox).
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

// The smallest box holding both.
Box Union(const Box& a, const Box& b);

// One line: its characters, normalised, and each character's box.
struct TextLine {
    std::u32string text;
    std::vector<Box> boxes;  // boxes[i] belongs to text[i]
};

// A character as search compares it (see above); 0 for white space.
char32_t Normalise(char32_t c);

// `utf8` decoded and normalised, white space left out; invalid bytes are
// dropped.
std::u32string NormaliseText(std::string_view utf8);

// The lines of the page in `pageDocument`: an SVG, or a page document holding
// one (HTML around it). Text inside <defs>, clip paths, masks, patterns and
// symbols is not part of the page. Empty when there is no SVG or it does not
// parse. Never throws.
std::vector<TextLine> ReadPageText(std::string_view pageDocument);

}  // namespace findtext
