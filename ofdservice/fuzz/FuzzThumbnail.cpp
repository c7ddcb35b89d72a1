// libFuzzer target for the thumbnailer's path: arbitrary bytes as the file a
// file manager hands over (OFD or PDF, known by content), opened with its
// seal pictures and its first page drawn small, as `ofdservice thumbnail`
// does. Must never crash, hang or exhaust memory; the errors a file that
// cannot be drawn raises are expected outcomes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OfdPackage.h"
#include "PdfDocument.h"
#include "RenderBudget.h"
#include "ThumbnailCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        ofd::cli::DrawThumbnail(bytes, 48, nullptr, [](const std::string&) {});
    } catch (const ofd::PackageError&) {
    } catch (const ofd::RenderError&) {
    } catch (const ofd::pdf::PdfError&) {
    }
    return 0;
}
