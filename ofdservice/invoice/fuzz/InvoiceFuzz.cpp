// libFuzzer target for the invoice reader: the input, cut at each "\n---\n",
// becomes the tag file, the attached invoice XML and the page content of an
// otherwise well-formed invoice package. Any input must end in an answer or
// "no invoice", never in a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "InvoiceData.h"
#include "TestZip.h"

namespace {

const std::string kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

std::string Package(std::string_view tags, std::string_view attached, std::string_view page) {
    return ofdtest::MakeZip({
        {"OFD.xml", "<ofd:OFD " + kNs +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml"
                        "</ofd:DocRoot></ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + kNs +
             "><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/"
             "Content.xml\"/></ofd:Pages><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>"
             "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments></ofd:Document>"},
        {"Doc_0/Tags/CustomTags.xml", "<ofd:CustomTags " + kNs +
                                          "><ofd:CustomTag><ofd:FileLoc>"
                                          "Tag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>"},
        {"Doc_0/Attachs/Attachments.xml", "<ofd:Attachments " + kNs +
                                              "><ofd:Attachment Format=\"xml\"><ofd:FileLoc>a.xml"
                                              "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>"},
        {"Doc_0/Tags/Tag.xml", std::string(tags)},
        {"Doc_0/Attachs/a.xml", std::string(attached)},
        {"Doc_0/Pages/Page_0/Content.xml", std::string(page)},
    });
}

std::string_view Next(std::string_view& rest) {
    const auto cut = rest.find("\n---\n");
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 5);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view tags = Next(rest), attached = Next(rest), page = Next(rest);
    auto package = ofd::Package::Open(Package(tags, attached, page));
    if (auto invoice = ofd::invoice::ReadInvoice(*package)) ofd::invoice::BuildInvoiceXml(*invoice);
    return 0;
}
