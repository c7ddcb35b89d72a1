// libFuzzer target for the page interpreter: the input is a page's
// Content.xml, placed into a fixed package with a template, resources (draw
// parameters with a Relative chain, a font, a picture, a composite unit) and
// annotations, then drawn to SVG and a small PNG. The zip layer would hide
// most mutations from the interpreter, hence this separate target.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OfdRender.h"
#include "ZipBuilder.h"

namespace {

const char* kRes =
    R"(<ofd:DrawParams><ofd:DrawParam ID="30" LineWidth="0.7"><ofd:StrokeColor Value="0 0 255"/></ofd:DrawParam><ofd:DrawParam ID="31" Relative="30"><ofd:FillColor Value="0 255 0"/></ofd:DrawParam></ofd:DrawParams><ofd:ColorSpaces><ofd:ColorSpace ID="50" Type="CMYK"/></ofd:ColorSpaces><ofd:Fonts><ofd:Font ID="9" FontName="宋体"/></ofd:Fonts><ofd:MultiMedias><ofd:MultiMedia ID="20" Type="Image"><ofd:MediaFile>a.bmp</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias><ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="60" Width="5" Height="5"><ofd:Content><ofd:CompositeObject ID="61" Boundary="0 0 5 5" ResourceID="60"/></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string bmp(
        "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
        "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0",
        58);
    std::string page(reinterpret_cast<const char*>(data), size);
    try {
        std::string ns = ofdtest::kNs;
        std::string zip = ofdtest::MakeZip({
            {"OFD.xml", "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>"},
            {"Doc_0/Document.xml",
             "<ofd:Document " + ns +
                 "><ofd:CommonData><ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:TemplatePage "
                 "ID=\"1\" "
                 "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:CommonData><ofd:Pages><ofd:Page "
                 "ID=\"7\" "
                 "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages><ofd:Annotations>A.xml</"
                 "ofd:Annotations></ofd:Document>"},
            {"Doc_0/PublicRes.xml", "<ofd:Res " + ns + " BaseLoc=\"Res\">" + kRes + "</ofd:Res>"},
            {"Doc_0/Res/a.bmp", bmp},
            {"Doc_0/A.xml",
             "<Annotations><Page "
             "PageID=\"7\"><FileLoc>Pages/Page_0/Content.xml</FileLoc></Page></Annotations>"},
            {"Doc_0/Pages/Page_0/Content.xml", page},
        });
        auto doc = ofd::Document::Open(zip);
        doc->SetSealStamps(
            {{7, 1, 1, 10, 10, "ofd", std::make_shared<const std::string>(zip), {}}});
        doc->RenderSvg(0);
        doc->RenderPng(0, 64, 64);
    } catch (const ofd::PackageError&) {
    } catch (const ofd::RenderError&) {
    }
    return 0;
}
