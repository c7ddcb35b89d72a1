// The fallback of "转换为PDF" for a service that cannot make the PDF itself:
// each page image the reader holds on a white page of the page's own size.
#pragma once

#include <string>

#include "tabs/TabData.h"

// Writes every page of `record` (its page images, in page order) into one
// PDF at `path`, replacing the file as a whole. False, with the reason in
// `error`, when there are no page images, one does not decode, or the file
// cannot be written.
bool WritePageImagesPdf(const __TabData& record, const std::string& path, std::string& error);
