// libFuzzer target for the "OFDOutline" answer: the input is a Document.xml
// (its Pages, Outlines and Bookmarks) in a fixed package with a bookmark
// list, or a whole PDF; the outline is read and its XML built under a small
// size limit. The answer must be well-formed XML whenever it is made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OfdPackage.h"
#include "Outline.h"
#include "PdfDocument.h"
#include "PdfOutline.h"
#include "RenderBudget.h"
#include "ZipBuilder.h"
#include "support/XmlParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<ofd::OutlineItem> items;
        if (ofd::pdf::IsPdf(input)) {
            items = ofd::pdf::ReadPdfOutline(input);
        } else {
            const auto pkg = ofd::Package::Open(ofdtest::MakeZip({
                {"OFD.xml", "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>"},
                {"Doc_0/Document.xml", input},
                {"Doc_0/Bookmarks.xml",
                 "<Bookmarks><Bookmark Name=\"a\"><Dest PageID=\"1\"/></Bookmark>"
                 "<Bookmark Name=\"&amp;b\"><Dest PageID=\"2\"/></Bookmark></Bookmarks>"},
            }));
            items = ofd::ReadOfdOutline(*pkg);
        }
        const std::string xml = ofd::OutlineXml(items, 64 << 10);
        if (!xmlparse::Parse(xml, {})) __builtin_trap();
    } catch (const ofd::PackageError&) {
    } catch (const ofd::BudgetError&) {
    } catch (const ofd::pdf::PdfError&) {
    }
    return 0;
}
