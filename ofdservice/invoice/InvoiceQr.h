// The QR code printed on a Chinese invoice, as a witness of its fields. Its
// text is "01,<type>,<code>,<number>,<amount>,<YYYYMMDD>,<check code>,<CRC>"
// (some issuers add a trailing comma); a fully digital invoice has no code
// and no check code, and a number of 20 digits. A railway e-ticket's is
// "01,<type>,<number>,<amount>,<YYYYMMDD>,<CRC>", its amount without tax
// (166.05 where the fare is 181.00).
//
// Which amount the code carries depends on the kind of invoice. Read off real
// layouts: the VAT invoices with a code (type 10, the e-invoice; 01, 04, 08
// the same way) carry the amount without tax, "合计" (300.00 where 价税合计 is
// 318.00); the fully digital invoice (type 31, 32, a 20-digit number and no
// code) carries the total with tax, "价税合计（小写）" (4449.00 where the amount
// without tax is 4197.17).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "InvoiceData.h"

namespace ofd::invoice {

struct QrFields {
    std::string type, code, number, amount, date, checkCode;
    bool ticket = false;  // a railway e-ticket's shorter code, its amount without tax
};

// The fields of an invoice QR code, or nullopt for any other text.
std::optional<QrFields> ParseInvoiceQr(std::string_view text);

// The invoice field the code's amount stands for (see above).
Field QrAmountField(const QrFields& qr);

// Records that a page image was searched for the code (`text` its text, ""
// when none was found) and marks every field the code says otherwise about:
// code, number, issue date, the amount QrAmountField names and check code,
// each compared where both the code and the invoice have a value.
void CheckAgainstQr(InvoiceData& data, std::string_view text);

}  // namespace ofd::invoice
