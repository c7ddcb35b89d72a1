// The call contract of printofdlib.so, shared by the module and its wrapper:
// PrintOFD(images, key) with C linkage, both NUL-terminated texts.
//
// `images` is one Base64 text per page (PNG from the OFD service), joined with
// "|" in page order. `key` says what to do with them.
#pragma once

// Shows the print dialog and prints every chosen page.
inline constexpr const char* kPrintKey = "mtkr6813";
// Asks where to save and writes one PNG file per page.
inline constexpr const char* kImageKey = "<mtkr6813><png>";

// PrintOFD's results. Only kPrintDone means pages went out. A bad key and bad
// images are refused before any dialog opens.
enum PrintResult : int {
    kPrintDone = 0,
    kPrintCancelled = 1,     // the user closed the dialog without going on
    kPrintBadKey = -1,       // neither key above
    kPrintBadImages = -2,    // no pages, or a page that is not a decodable image
    kPrintNoGui = -3,        // no QApplication, or called off its thread
    kPrintFailed = -4,       // the print job could not be done
    kPrintWriteFailed = -5,  // an image file could not be written
    kPrintNoModule = -6,     // wrapper only: module or entry missing, no call made
};
