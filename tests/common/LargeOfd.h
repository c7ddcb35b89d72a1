// Long OFD documents for tests and benches: the three A4 pages of
// fonts-images-3pages.ofd repeated to any page count, every page with its own
// content file and annotation file, the resources shared as in the original.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestData.h"
#include "TestZip.h"

namespace ofdtest {

// The entries of a zip held in memory, in their order.
inline std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!z) {
        if (src) zip_source_free(src);
        throw std::runtime_error("not a zip");
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::string name = st.name, data(static_cast<std::size_t>(st.size), '\0');
        if (!name.empty() && name.back() == '/') continue;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f) throw std::runtime_error("zip entry " + name);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        files.emplace_back(std::move(name), std::move(data));
    }
    zip_close(z);
    return files;
}

// fonts-images-3pages.ofd with `pages` pages: page i shows the original's
// page i % 3. Page IDs follow the original's highest ID so none clashes.
inline std::string MakeLongOfd(int pages) {
    const auto source = ReadZip(testdata::Read("fonts-images-3pages.ofd"));
    std::vector<std::pair<std::string, std::string>> files;
    std::string content[3], annotation[3], document;
    for (const auto& [name, data] : source) {
        const std::string pagePrefix = "Doc_0/Pages/Page_";
        if (name.rfind(pagePrefix, 0) == 0) {
            const int n = name[pagePrefix.size()] - '0';
            (name.find("Annotation.xml") != std::string::npos ? annotation : content)[n] = data;
        } else if (name == "Doc_0/Document.xml") {
            document = data;
        } else if (name != "Doc_0/Annotations.xml") {
            files.emplace_back(name, data);
        }
    }
    const auto begin = document.find("<ofd:Pages>");
    const auto end = document.find("</ofd:Document>");
    if (begin == std::string::npos || end == std::string::npos)
        throw std::runtime_error("fonts-images-3pages.ofd: unexpected Document.xml");
    const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    std::string list = "<ofd:Pages>", annots = "<ofd:Annotations " + ns + ">";
    for (int i = 0; i < pages; ++i) {
        const std::string id = std::to_string(100000 + i), dir = "Pages/Page_" + std::to_string(i);
        list += "<ofd:Page ID=\"" + id + "\" BaseLoc=\"" + dir + "/Content.xml\"/>";
        annots += "<ofd:Page PageID=\"" + id + "\"><ofd:FileLoc>" + dir +
                  "/Annotation.xml</ofd:FileLoc></ofd:Page>";
        files.emplace_back("Doc_0/" + dir + "/Content.xml", content[i % 3]);
        files.emplace_back("Doc_0/" + dir + "/Annotation.xml", annotation[i % 3]);
    }
    list += "</ofd:Pages><ofd:Annotations>Annotations.xml</ofd:Annotations>";
    files.emplace_back("Doc_0/Document.xml",
                       document.substr(0, begin) + list + document.substr(end));
    files.emplace_back("Doc_0/Annotations.xml", annots + "</ofd:Annotations>");
    return MakeZip(files);
}

}  // namespace ofdtest
