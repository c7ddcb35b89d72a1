// libFuzzer target for PDF input: the bytes are opened as a PDF and its first
// pages drawn as the service draws them, SVG and a small page image, metered
// by the document's budget. Poppler itself is not instrumented here; what
// this finds is in the service's own handling and in what Poppler crashes on.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "PdfDocument.h"
#include "RenderBudget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto doc =
            ofd::pdf::PdfDocument::Open(std::string_view(reinterpret_cast<const char*>(data), size),
                                        ofd::RenderBudget::kMaxPages);
        for (int i = 0; i < doc->PageCount() && i < 2; ++i) {
            doc->RenderSvg(i);
            doc->RenderPng(i, 120, 120);
        }
    } catch (const std::exception&) {
        // Refusals are answers; only crashes, leaks and hangs are findings.
    }
    return 0;
}
