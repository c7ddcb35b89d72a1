// Small PDFs made by the tests: cairo draws ordinary pages, qpdf turns and
// encrypts them, and a signed PDF is written by hand and signed with OpenSSL
// the way PDF signers do (a detached CMS over the file minus its /Contents).
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace pdftest {

struct Page {
    double w, h;  // points
    std::string text;
};

// Each page: a red 100 x 50 pt block in its top left corner and `text` in
// black at (40, 100), in a CJK font so that Chinese text has glyphs.
inline std::string MakePdf(const std::vector<Page>& pages) {
    std::string pdf;
    auto write = [](void* c, const unsigned char* d, unsigned n) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* s =
        cairo_pdf_surface_create_for_stream(write, &pdf, pages.at(0).w, pages.at(0).h);
    cairo_t* cr = cairo_create(s);
    for (const Page& p : pages) {
        cairo_pdf_surface_set_size(s, p.w, p.h);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, 100, 50);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 20);
        cairo_move_to(cr, 40, 100);
        cairo_show_text(cr, p.text.c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return pdf;
}

// `pdf` put through `qpdf ARGS in out`; empty when qpdf fails.
inline std::string Qpdf(const std::string& pdf, const std::string& args) {
    namespace fs = std::filesystem;
    static int serial = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("lq_qpdf_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(dir);
    coretest::WriteFile(dir / "in.pdf", pdf);
    const std::string cmd = "qpdf " + args + " " + (dir / "in.pdf").string() + " " +
                            (dir / "out.pdf").string() + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    std::string out = rc == 0 ? coretest::ReadFile(dir / "out.pdf") : std::string{};
    fs::remove_all(dir);
    return out;
}

// A self-signed P-256 certificate and its key.
struct Signer {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

inline Signer MakeSigner(const std::string& commonName, const std::string& organisation) {
    Signer s;
    s.key.reset(EVP_EC_gen("P-256"));
    s.cert.reset(X509_new());
    X509* c = s.cert.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 0x5EA1);
    X509_gmtime_adj(X509_getm_notBefore(c), -86400);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 365);
    X509_NAME* name = X509_get_subject_name(c);
    auto add = [&](const char* field, const std::string& v) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(v.c_str()), -1, -1, 0);
    };
    add("C", "CN");
    add("O", organisation);
    add("CN", commonName);
    X509_set_issuer_name(c, name);
    X509_set_pubkey(c, s.key.get());
    X509_sign(c, s.key.get(), EVP_sha256());
    return s;
}

// A one-page PDF (300 x 200 pt, "Signed" in Helvetica) with one signature
// field whose value covers the whole file. `subFilter` names the signature
// format; a value Poppler does not know makes a signature it cannot check.
// `rangeCopies` copies of the signature's /ByteRange stand in a comment before
// it, inside the signed bytes, as stale copies of a dictionary can.
inline std::string SignedPdf(const Signer& signer,
                             const std::string& subFilter = "adbe.pkcs7.detached",
                             int rangeCopies = 0, STACK_OF(X509) * chain = nullptr) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string content = "1 0 0 rg 0 150 100 50 re f BT /F1 24 Tf 40 60 Td (Signed) Tj ET";
    object("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [5 0 R] "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        ">> >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream");
    object(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 "
        "/P 3 0 R /V 6 0 R >>");
    const std::string range = "/ByteRange [0 ########## ########## ##########]";
    for (int i = 0; i < rangeCopies; ++i) out += "% " + range + "\n";
    object("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + subFilter +
           " /M (D:20240102030405+08'00') " + range + " /Contents <" + std::string(8192, '0') +
           "> >>");
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    const std::size_t gapStart = out.find("/Contents <") + 10;
    const std::size_t gapEnd = out.find('>', gapStart) + 1;
    // Every copy of the range gets the same three numbers.
    const std::size_t values[] = {gapStart, gapEnd, out.size() - gapEnd};
    for (std::size_t slot = out.find("##########"), k = 0; slot != std::string::npos;
         slot = out.find("##########", slot), ++k) {
        const std::string n = std::to_string(values[k % 3]);
        out.replace(slot, 10, n + std::string(10 - n.size(), ' '));
    }
    const std::string signedBytes = out.substr(0, gapStart) + out.substr(gapEnd);
    BIO* data = BIO_new_mem_buf(signedBytes.data(), static_cast<int>(signedBytes.size()));
    CMS_ContentInfo* cms =
        CMS_sign(signer.cert.get(), signer.key.get(), chain, data, CMS_DETACHED | CMS_BINARY);
    unsigned char* der = nullptr;
    const int n = cms ? i2d_CMS_ContentInfo(cms, &der) : 0;
    std::string hex;
    for (int i = 0; i < n; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", der[i]);
        hex += two;
    }
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    out.replace(gapStart + 1, hex.size(), hex);
    return out;
}

// A one-page PDF (200 x 200 pt) written by hand: `content` is its content
// stream, `resources` its resource dictionary, and `objects` the bodies of
// objects 5, 6, ... which the resources name.
inline std::string HandMadePdf(const std::string& content, const std::string& resources,
                               const std::vector<std::string>& objects = {}) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " +
           resources + " >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream");
    for (const std::string& body : objects) object(body);
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// An image XObject of w x h pixels declared with `dict` (filter, colour), its
// stream `data` (never decoded when the size is refused first).
inline std::string ImageObject(int w, int h, const std::string& dict, const std::string& data) {
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
           std::to_string(h) + " " + dict + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
}

// `pdf` with an incremental update appended: `objects` (number -> body) new
// or replacing, then `tail` (a comment, say) before the new cross-reference.
inline std::string AppendRevision(const std::string& pdf, const std::map<int, std::string>& objects,
                                  const std::string& tail = {}) {
    const std::size_t prev = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
    std::string out = pdf;
    std::map<int, std::size_t> at;
    int size = 0;
    for (const auto& [number, body] : objects) {
        at[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        size = std::max(size, number + 1);
    }
    out += tail;
    const std::size_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [number, offset] : at) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += std::to_string(number) + " 1\n" + entry;
    }
    out += "trailer\n<< /Size " + std::to_string(std::max(size, 7)) + " /Root 1 0 R /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// `pdf` ending in a comment that holds a copy of `genuine`'s signature value
// under a /ByteRange reaching the new end of the file.
inline std::string WithCopiedValueComment(std::string pdf, const std::string& genuine) {
    const std::size_t from = genuine.find("/Contents <") + 10;
    const std::string value = genuine.substr(from, genuine.find('>', from) + 1 - from);
    const std::size_t at = pdf.size();
    pdf += "% /ByteRange [0 ########## ########## ##########] /Contents ";
    const std::size_t gapStart = pdf.size();
    pdf += value;
    const std::size_t gapEnd = pdf.size();
    pdf += "\n";
    std::size_t slot = pdf.find("##########", at);
    for (std::size_t v : {gapStart, gapEnd, pdf.size() - gapEnd}) {
        const std::string n = std::to_string(v);
        pdf.replace(slot, 10, n + std::string(10 - n.size(), ' '));
        slot = pdf.find("##########", at);
    }
    return pdf;
}

// The forgery of a signed PDF (SignedPdf): an appended revision draws
// "Forged" instead of "Signed", adds a second signature field whose value is
// the genuine signature dictionary, and ends in a comment holding a copy of
// the genuine value under a /ByteRange that reaches the new end of the file.
inline std::string ForgedPdf(const std::string& genuine) {
    const std::string content = "1 0 0 rg 0 150 100 50 re f BT /F1 24 Tf 40 60 Td (Forged) Tj ET";
    std::string pdf = AppendRevision(
        genuine,
        {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 9 0 R] /SigFlags 3 >> >>"},
         {3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 8 0 R "
          "/Annots [5 0 R 9 0 R] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
          "/BaseFont /Helvetica >> >> >> >>"},
         {8, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                 "\nendstream"},
         {9,
          "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) /Rect [0 0 0 0] /F 132 "
          "/P 3 0 R /V 6 0 R >>"}});
    // The comment goes after the last xref, so its range can reach the end.
    return WithCopiedValueComment(pdf, genuine);
}

// `pdf` with a revision appended after its signature: one new object.
inline std::string WithRevisionAppended(const std::string& pdf) {
    const std::size_t prev = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
    std::string out = pdf;
    const std::size_t at = out.size();
    out += "7 0 obj\n(added after signing)\nendobj\n";
    const std::size_t xref = out.size();
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    out += std::string("xref\n0 1\n0000000000 65535 f \n7 1\n") + entry +
           "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace pdftest
