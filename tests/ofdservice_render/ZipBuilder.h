// Builds small OFD packages in memory for tests.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ofdtest {

// Returns the bytes of a zip holding `files` (name, content), deflated.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open_from_source");
    zip_source_keep(src);
    for (const auto& [name, data] : files) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_int64_t idx = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) throw std::runtime_error("zip_file_add");
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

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
