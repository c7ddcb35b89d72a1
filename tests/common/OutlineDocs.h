// Documents with an outline, made from the samples: the 5-page invoice with
// Outlines in its Document.xml, and a 3-page PDF with bookmarks (cairo).
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <string>

#include "OfdPackage.h"
#include "TestData.h"
#include "TestZip.h"

namespace outlinetest {

// An outline entry that goes to the page with ID `pageId` ("" for none).
inline std::string Entry(const std::string& title, const std::string& pageId,
                         const std::string& children = "") {
    std::string e = "<ofd:OutlineElem Title=\"" + title + "\">";
    if (!pageId.empty())
        e += "<ofd:Actions><ofd:Action Event=\"CLICK\"><ofd:Goto><ofd:Dest Type=\"XYZ\" PageID=\"" +
             pageId + "\" Left=\"0\" Top=\"0\"/></ofd:Goto></ofd:Action></ofd:Actions>";
    return e + children + "</ofd:OutlineElem>";
}

// invoice-5pages-sealed.ofd (pages with IDs 10, 92, 271, 450, 629) with:
//   发票 -> 1; 销货清单 -> 2 { 第2页 & 3 -> 3, 第4页 -> 5 }; 说明 (no page);
//   失效 (an ID no page has).
inline std::string OfdWithOutline() {
    const std::string sample = testdata::Read("invoice-5pages-sealed.ofd");
    const auto pkg = ofd::Package::Open(sample);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : pkg->Names()) {
        std::string bytes(*pkg->Read(name));
        if (name == "Doc_0/Document.xml") {
            const std::string outline =
                "<ofd:Outlines>" + Entry("发票", "10") +
                Entry("销货清单", "92", Entry("第2页 &amp; 3", "271") + Entry("第4页", "629")) +
                Entry("说明", "") + Entry("失效", "9999") + "</ofd:Outlines>";
            bytes.insert(bytes.find("</ofd:Document>"), outline);
        }
        files.emplace_back(name, std::move(bytes));
    }
    return ofdtest::MakeZip(files);
}

inline cairo_status_t AppendBytes(void* out, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Three A4 pages, each saying "Page N" (a Latin face: nothing to subset but
// Latin); bookmarks 封面 -> 1 { 正文 -> 2 }, 附录 -> 3.
inline std::string PdfWithBookmarks() {
    std::string pdf;
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(AppendBytes, &pdf, 595, 842);
    cairo_t* cr = cairo_create(s);
    for (int page = 1; page <= 3; ++page) {
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 24);
        cairo_move_to(cr, 72, 100);
        cairo_show_text(cr, ("Page " + std::to_string(page)).c_str());
        cairo_show_page(cr);
    }
    const int cover = cairo_pdf_surface_add_outline(
        s, CAIRO_PDF_OUTLINE_ROOT, "封面", "page=1 pos=[0 0]", CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_pdf_surface_add_outline(s, cover, "正文", "page=2 pos=[0 0]",
                                  CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "附录", "page=3 pos=[0 0]",
                                  CAIRO_PDF_OUTLINE_FLAG_OPEN);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return pdf;
}

}  // namespace outlinetest
