// A forgery of a sealed invoice that keeps every signed entry byte for byte:
// only the entry file is rewritten, to serve as its own document with one
// page, the original first page with its amount and seller changed. Where
// the signature leaves the entry file out, nothing signed has changed.
#pragma once

#include <zip.h>

#include <map>
#include <stdexcept>
#include <string>

#include "TestZip.h"

namespace ofdtest {

using ZipFiles = std::map<std::string, std::string>;

// Every file entry of the zip in `bytes`, by name.
inline ZipFiles Unzipped(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) throw std::runtime_error("zip_open_from_source");
    ZipFiles files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string name = st.name;
        if (name.empty() || name.back() == '/') continue;
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        files[name] = std::move(data);
    }
    zip_discard(z);
    zip_error_fini(&err);
    return files;
}

inline std::string Zipped(const ZipFiles& files) {
    return MakeZip({files.begin(), files.end()});
}

inline void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

inline std::string Between(const std::string& s, const std::string& open,
                           const std::string& close) {
    const std::size_t a = s.find(open), b = s.find(close, a);
    if (a == std::string::npos || b == std::string::npos) throw std::runtime_error("no " + open);
    return s.substr(a, b + close.size() - a);
}

// The invoice in `sampleBytes` (an "ofd:"-prefixed package with Doc_0/) with
// OFD.xml rewritten: DocRoot names OFD.xml itself, which carries the
// document's CommonData (paths from the package root) and one page, ID 10,
// whose BaseLoc is OFD.xml too, followed by the first page's Area, Template
// and Content with `amount` shown as `forgedAmount` and `seller` as
// `forgedSeller`.
inline std::string ForgedEntryFile(const std::string& sampleBytes, const std::string& amount,
                                   const std::string& forgedAmount, const std::string& seller,
                                   const std::string& forgedSeller) {
    ZipFiles files = Unzipped(sampleBytes);
    std::string common =
        Between(files.at("Doc_0/Document.xml"), "<ofd:CommonData>", "</ofd:CommonData>");
    ReplaceAll(common, "BaseLoc=\"", "BaseLoc=\"Doc_0/");
    ReplaceAll(common, "<ofd:PublicRes>", "<ofd:PublicRes>Doc_0/");
    ReplaceAll(common, "<ofd:DocumentRes>", "<ofd:DocumentRes>Doc_0/");
    const std::string& page = files.at("Doc_0/Pages/Page_0/Content.xml");
    const std::size_t open = page.find('>', page.find("<ofd:Page"));
    std::string content = page.substr(open + 1, page.rfind("</ofd:Page>") - open - 1);
    ReplaceAll(content, amount, forgedAmount);
    ReplaceAll(content, seller, forgedSeller);
    std::string& entry = files.at("OFD.xml");
    std::string body = Between(entry, "<ofd:DocBody>", "</ofd:DocBody>");
    ReplaceAll(body, Between(body, "<ofd:DocRoot>", "</ofd:DocRoot>"),
               "<ofd:DocRoot>OFD.xml</ofd:DocRoot>");
    entry =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\" DocType=\"OFD\" Version=\"1.0\">" +
        body + common + "<ofd:Pages><ofd:Page ID=\"10\" BaseLoc=\"OFD.xml\"/></ofd:Pages>" +
        content + "</ofd:OFD>";
    return Zipped(files);
}

// The five-page sample forged as above: 价税合计 10600.00 shown as 96600.00.
inline std::string ForgedFivePageInvoice(const std::string& sampleBytes) {
    return ForgedEntryFile(sampleBytes, "10600.00", "96600.00", "财天下科技有限公司",
                           "好运来贸易有限公司");
}

}  // namespace ofdtest
