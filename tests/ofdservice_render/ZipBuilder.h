// Builds small OFD packages in memory for tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TestZip.h"

namespace ofdtest {

inline const char* kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// A one-document package: OFD.xml, Doc_0/Document.xml with one page whose
// Content.xml holds `layerXml` inside one Layer, plus `extra` entries.
inline std::string MakeOfd(const std::string& layerXml, const std::string& publicRes = "",
                           std::vector<std::pair<std::string, std::string>> extra = {},
                           const std::string& physicalBox = "0 0 100 50") {
    std::string ns = kNs;
    std::vector<std::pair<std::string, std::string>> files = {
        {"OFD.xml", "<ofd:OFD " + ns +
                        "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></"
                        "ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns + "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>" + physicalBox +
             "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></"
             "ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" "
             "BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>"},
        {"Doc_0/PublicRes.xml", "<ofd:Res " + ns + " BaseLoc=\"Res\">" + publicRes + "</ofd:Res>"},
        {"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page " + ns +
                                               "><ofd:Content><ofd:Layer ID=\"2\">" + layerXml +
                                               "</ofd:Layer></ofd:Content></ofd:Page>"},
    };
    for (auto& e : extra) files.push_back(std::move(e));
    return MakeZip(files);
}

}  // namespace ofdtest
