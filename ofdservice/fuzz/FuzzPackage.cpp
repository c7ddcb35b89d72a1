// libFuzzer target: arbitrary bytes as an OFD package, every page (up to a
// few) converted to SVG and to a small PNG. Must never crash, hang or exhaust
// memory; PackageError/RenderError are expected outcomes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "OfdRender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto doc = ofd::Document::Open(std::string_view(reinterpret_cast<const char*>(data), size));
        for (int i = 0; i < doc->PageCount() && i < 3; ++i) {
            doc->RenderSvg(i);
            doc->RenderPng(i, 64, 64);
        }
    } catch (const ofd::PackageError&) {
    } catch (const ofd::RenderError&) {
    }
    return 0;
}
