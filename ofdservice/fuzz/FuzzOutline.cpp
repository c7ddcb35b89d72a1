// libFuzzer target for the "OFDOutline" answer: the input is a Document.xml
// (its Pages, Outlines and Bookmarks) in a fixed package with a bookmark
// list; the outline is read and its XML built under a small size limit. The
// answer must be well-formed XML whenever it is made. (A PDF's bookmarks
// come through Poppler, which fuzz_pdf exercises; here it would take nearly
// all the time of each run.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OfdPackage.h"
#include "Outline.h"
#include "RenderBudget.h"
#include "support/XmlParse.h"

namespace {

unsigned long Crc32(std::string_view data) {
    unsigned long crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFF;
}

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& out, unsigned long v) {
    Put16(out, static_cast<unsigned>(v & 0xFFFF));
    Put16(out, static_cast<unsigned>(v >> 16 & 0xFFFF));
}

// A zip of stored entries: deflating every input would cost the target most
// of its time.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out, directory;
    for (const auto& [name, data] : files) {
        const unsigned long crc = Crc32(data);
        const unsigned long offset = out.size();
        for (std::string* part : {&out, &directory}) {
            const bool central = part == &directory;
            Put32(*part, central ? 0x02014b50 : 0x04034b50);
            if (central) Put16(*part, 20);
            for (unsigned v : {20u, 0u, 0u, 0u, 0x21u}) Put16(*part, v);  // version .. date
            Put32(*part, crc);
            Put32(*part, data.size());
            Put32(*part, data.size());
            Put16(*part, static_cast<unsigned>(name.size()));
            Put16(*part, 0);
            if (central) {
                for (unsigned v : {0u, 0u, 0u}) Put16(*part, v);
                Put32(*part, 0);
                Put32(*part, offset);
            }
            *part += name;
        }
        out += data;
    }
    const unsigned long at = out.size();
    out += directory;
    Put32(out, 0x06054b50);
    for (unsigned v : {0u, 0u}) Put16(out, v);
    for (int i = 0; i < 2; ++i) Put16(out, static_cast<unsigned>(files.size()));
    Put32(out, directory.size());
    Put32(out, at);
    Put16(out, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        const auto pkg = ofd::Package::Open(StoredZip({
            {"OFD.xml", "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>"},
            {"Doc_0/Document.xml", input},
            {"Doc_0/Bookmarks.xml",
             "<Bookmarks><Bookmark Name=\"a\"><Dest PageID=\"1\"/></Bookmark>"
             "<Bookmark Name=\"&amp;b\"><Dest PageID=\"2\"/></Bookmark></Bookmarks>"},
        }));
        const std::string xml = ofd::OutlineXml(ofd::ReadOfdOutline(*pkg), 64 << 10);
        if (!xmlparse::Parse(xml, {})) __builtin_trap();
    } catch (const ofd::PackageError&) {
    } catch (const ofd::BudgetError&) {
    }
    return 0;
}
