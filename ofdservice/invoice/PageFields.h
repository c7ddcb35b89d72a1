// Reading an invoice's fields off its printed page, from the words and where
// they stand, as a person reads them: by their labels ("发票号码：",
// "名称：", "（小写）") and, for the lines of goods, by the column headings
// above them. Two layouts are known:
//   - the fully digital invoice: number and date at the top right, buyer and
//     seller side by side ("购买方信息" | "销售方信息"), the goods table, "合计",
//     "价税合计（大写）… （小写）¥…", remark, "开票人：";
//   - the older e-invoice: code, number, date and check code at the top
//     right, machine number under the QR code, the buyer above the goods
//     table, "合计", "价税合计", the seller below, then "收款人 复核 开票人".
// Where a layout puts a buyer and a seller under the same label ("名称："),
// the first one in reading order (top to bottom, left to right) is the buyer.
#pragma once

#include <string>
#include <vector>

#include "InvoiceFields.h"

namespace ofd::invoice {

// A word of the page: text without white space, its box (any unit, y down).
struct PageWord {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The fields as printed (values as written: "¥318.00", "2020年10月10日"),
// from the words of the invoice's pages in order. Never throws except
// std::bad_alloc.
FieldSet ReadPageFields(const std::vector<std::vector<PageWord>>& pages);

// A printed "label:value" of a page.
struct LabeledValue {
    std::string label;  // without its colon
    std::string value;  // "" when nothing follows the label
};

// Every label of the page with its value, in reading order (top to bottom,
// left to right): the label is what stands before a colon, its value what
// follows in the same text or else the next text on the line. A value that
// runs into the next label ("029402419起息日:2022-06-28") ends where that
// label's characters begin.
std::vector<LabeledValue> LabeledValues(const std::vector<PageWord>& page);

// The page's texts as a person reads them (words a space apart joined), line
// by line, top to bottom.
std::vector<std::vector<std::string>> PageLines(const std::vector<PageWord>& page);

// The largest text on the page that names a kind of invoice ("…发票…"
// without a colon), or "".
std::string PageTitle(const std::vector<PageWord>& page);

}  // namespace ofd::invoice
