// PDF invoices made by the tests with cairo, laid out as issuers lay them out:
// the fully digital invoice and the older VAT e-invoice, with the labels,
// texts and QR code (libqrencode) where real ones put them; and a PDF whose
// text has no Unicode map, its strings GBK bytes, as older invoice software
// wrote them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <qrencode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Codepage.h"

namespace invoicetest {

// A text at x, y (millimetres from the top left, y at the baseline), `size`
// millimetres high.
struct PdfText {
    double x, y;
    std::string text;
    double size = 3.2;
};

struct PdfPage {
    std::vector<PdfText> texts;
    std::string qr;            // the QR code's text, "" for none
    double qrX = 10, qrY = 6;  // its top left corner, 20 mm wide
};

inline cairo_status_t AppendPdf(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

inline void DrawQr(cairo_t* cr, const std::string& text, double x, double y, double width) {
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return;
    const double module = width / code->width;
    for (int r = 0; r < code->width; ++r)
        for (int c = 0; c < code->width; ++c)
            if (code->data[r * code->width + c] & 1)
                cairo_rectangle(cr, x + c * module, y + r * module, module, module);
    cairo_fill(cr);
    QRcode_free(code);
}

// The page, 210 x 140 mm, as a one-page PDF.
inline std::string MakePdf(const PdfPage& page) {
    constexpr double kPt = 72 / 25.4;
    std::string pdf;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(AppendPdf, &pdf, 210 * kPt, 140 * kPt);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kPt, kPt);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    for (const PdfText& t : page.texts) {
        cairo_set_font_size(cr, t.size);
        cairo_move_to(cr, t.x, t.y);
        cairo_show_text(cr, t.text.c_str());
    }
    if (!page.qr.empty()) DrawQr(cr, page.qr, page.qrX, page.qrY, 20);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pdf;
}

// A label drawn as real invoices draw some: its characters spread apart.
inline void Spread(std::vector<PdfText>& texts, double x, double y, const std::string& a,
                   const std::string& b, double gap = 10) {
    texts.push_back({x, y, a});
    texts.push_back({x + gap, y, b});
}

// One character under another, as the side captions "购买方信息" stand.
inline void Vertical(std::vector<PdfText>& texts, double x, double y, const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size(); i += 3, y += 3.6)
        texts.push_back({x, y, utf8.substr(i, 3)});
}

inline const std::string kDigitalQr = "01,32,,24312000000012345678,212.00,20240528,,B6E1";

// A fully digital invoice: two lines of goods, 200.00 + 12.00 tax = 212.00.
inline PdfPage DigitalPage(const std::string& qr = kDigitalQr) {
    PdfPage p;
    p.qr = qr;
    auto& t = p.texts;
    t.push_back({70, 15, "电子发票（普通发票）", 6});
    t.push_back({140, 12, "发票号码：24312000000012345678"});
    t.push_back({140, 18, "开票日期：2024年05月28日"});
    Vertical(t, 12, 32, "购买方信息");
    t.push_back({20, 35, "名称：上海某某网络有限公司"});
    t.push_back({20, 43, "统一社会信用代码/纳税人识别号：91310115MA1H7XXX0Q"});
    Vertical(t, 107, 32, "销售方信息");
    t.push_back({115, 35, "名称：北京某某科技有限公司"});
    t.push_back({115, 43, "统一社会信用代码/纳税人识别号：91110108690017781B"});
    const double headerY = 56;
    for (const PdfText& h : {PdfText{22, headerY, "项目名称"}, PdfText{62, headerY, "规格型号"},
                             PdfText{85, headerY, "单位"}, PdfText{100, headerY, "数量"},
                             PdfText{116, headerY, "单价"}, PdfText{140, headerY, "金额"},
                             PdfText{158, headerY, "税率/征收率"}, PdfText{185, headerY, "税额"}})
        t.push_back(h);
    t.push_back({12, 62, "*信息技术服务*技术服务费"});
    t.push_back({86, 62, "次"});
    t.push_back({102, 62, "1"});
    t.push_back({114, 62, "150.00"});
    t.push_back({138, 62, "150.00"});
    t.push_back({162, 62, "6%"});
    t.push_back({185, 62, "9.00"});
    t.push_back({12, 68, "*信息技术服务*维护费"});
    t.push_back({86, 68, "次"});
    t.push_back({102, 68, "1"});
    t.push_back({115, 68, "50.00"});
    t.push_back({139, 68, "50.00"});
    t.push_back({162, 68, "6%"});
    t.push_back({185, 68, "3.00"});
    Spread(t, 20, 95, "合", "计");
    t.push_back({136, 95, "¥200.00"});
    t.push_back({183, 95, "¥12.00"});
    t.push_back({12, 103, "价税合计（大写）"});
    t.push_back({60, 103, "ⓧ贰佰壹拾贰圆整"});
    t.push_back({150, 103, "（小写）¥212.00"});
    t.push_back({12, 112, "备注"});
    t.push_back({30, 112, "项目A"});
    t.push_back({20, 132, "开票人：王五"});
    return p;
}

inline const std::string kVatQr =
    "01,10,031001900111,12345678,300.00,20201010,14754822929856772523,E400,";

// An older VAT e-invoice: buyer above the goods, seller below, labels spread
// apart, a name of goods wrapped onto a second line; 300.00 + 18.00 = 318.00.
inline PdfPage VatPage(const std::string& qr = kVatQr) {
    PdfPage p;
    p.qr = qr;
    p.qrY = 5;
    auto& t = p.texts;
    t.push_back({10, 30, "机器编号：661234567890"});
    t.push_back({65, 15, "上海增值税电子普通发票", 6});
    t.push_back({145, 10, "发票代码：031001900111"});
    t.push_back({145, 16, "发票号码：12345678"});
    t.push_back({145, 22, "开票日期：2020年10月10日"});
    t.push_back({145, 28, "校验码：14754 82292 98567 72523"});
    Vertical(t, 12, 38, "购买方");
    Spread(t, 18, 39, "名", "称：", 12);
    t.push_back({45, 39, "某某科技（上海）有限公司"});
    t.push_back({18, 45, "纳税人识别号："});
    t.push_back({45, 45, "91310000MA1FL0000X"});
    t.push_back({125, 42, "密码区"});
    t.push_back({138, 40, "03*4<1>+/9-7>2*<+53/10-+-1"});
    t.push_back({138, 45, "<0+71/3*58>>-6+/2<9*0>1-29"});
    const double headerY = 56;
    t.push_back({15, headerY, "货物或应税劳务、服务名称"});
    t.push_back({66, headerY, "规格型号"});
    Spread(t, 86, headerY, "单", "位", 5);
    Spread(t, 100, headerY, "数", "量", 5);
    Spread(t, 115, headerY, "单", "价", 5);
    Spread(t, 137, headerY, "金", "额", 6);
    t.push_back({158, headerY, "税率"});
    Spread(t, 178, headerY, "税", "额", 6);
    t.push_back({12, 62, "*餐饮服务*餐费"});
    t.push_back({88, 62, "次"});
    t.push_back({103, 62, "1"});
    t.push_back({115, 62, "250"});
    t.push_back({137, 62, "250.00"});
    t.push_back({159, 62, "6%"});
    t.push_back({178, 62, "15.00"});
    t.push_back({12, 67, "*餐饮服务*饮料（玻璃瓶"});
    t.push_back({88, 67, "瓶"});
    t.push_back({103, 67, "2"});
    t.push_back({116, 67, "25"});
    t.push_back({138, 67, "50.00"});
    t.push_back({159, 67, "6%"});
    t.push_back({179, 67, "3.00"});
    t.push_back({12, 71, "装）"});
    Spread(t, 28, 95, "合", "计", 12);
    t.push_back({135, 95, "¥300.00"});
    t.push_back({176, 95, "¥18.00"});
    t.push_back({12, 101, "价税合计（大写）"});
    t.push_back({60, 101, "ⓧ叁佰壹拾捌圆整"});
    t.push_back({150, 101, "（小写）¥318.00"});
    Vertical(t, 12, 107, "销售方");
    Spread(t, 18, 109, "名", "称：", 12);
    t.push_back({45, 109, "杭州某某咨询有限公司"});
    t.push_back({18, 115, "纳税人识别号："});
    t.push_back({45, 115, "91330100MA2CE71F65"});
    t.push_back({125, 112, "备注"});
    t.push_back({15, 132, "收款人："});
    t.push_back({60, 132, "复核："});
    t.push_back({105, 132, "开票人：任盈盈"});
    t.push_back({150, 132, "销售方：（章）"});
    return p;
}

// A PDF whose strings are GBK bytes in a font without a Unicode map: a
// TrueType font by name with no ToUnicode and no encoding, whose text readers
// without GBK show as "·¢Æ±ºÅÂë"; or (`cidFont`) a CID font under the
// predefined GBK-EUC-H encoding, which Poppler maps with poppler-data.
inline std::string GbkPdf(bool cidFont = false) {
    struct Line {
        double x, y;  // points from the bottom left
        std::string text;
    };
    const std::vector<Line> lines = {
        {200, 370, "北京增值税电子普通发票"},    {420, 360, "发票代码：011001900311"},
        {420, 345, "发票号码：07654321"},        {420, 330, "开票日期：2019年03月04日"},
        {60, 300, "名称：某某软件有限公司"},     {60, 285, "纳税人识别号：91110000MA0000000A"},
        {60, 120, "名称：北京某某餐饮有限公司"}, {60, 105, "纳税人识别号：91110105MA0000000B"},
        {400, 150, "（小写）￥106.00"},
    };
    std::string content;
    for (const Line& l : lines) {
        std::string escaped;
        for (char c : Utf8ToGbk(l.text)) {
            if (c == '(' || c == ')' || c == '\\') escaped += '\\';
            escaped += c;
        }
        char pos[64];
        std::snprintf(pos, sizeof pos, "1 0 0 1 %.0f %.0f Tm ", l.x, l.y);
        content += std::string("BT /F1 10 Tf ") + pos + "(" + escaped + ") Tj ET\n";
    }
    std::string widths;
    for (int i = 0; i < 256; ++i) widths += "500 ";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 400] "
        "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        cidFont ? "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /GBK-EUC-H "
                  "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
                  "/FontDescriptor << /Type /FontDescriptor /FontName /SimSun /Flags 4 "
                  "/FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 "
                  "/CapHeight 700 /StemV 80 >> /DW 1000 >>] >>"
                : "<< /Type /Font /Subtype /TrueType /BaseFont /SimSun /FirstChar 0 "
                  "/LastChar 255 /Widths [" +
                      widths + "] >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace invoicetest
