// Electronic vouchers filed beside invoices: railway e-tickets, air
// itineraries, bank electronic receipts and bank statements.
//
// They come as OFD with an XBRL instance attached, written to the Ministry of
// Finance's voucher taxonomies, whose namespaces end in ".../taxonomy/<date>/
// <code>" ("rai" railway e-tickets, "bker" bank electronic receipts, "bkrs"
// bank statements, "inv" fully digital invoices). The kind is told by the
// voucher's own TypeOfVoucher where it has one, else by the taxonomy's code,
// whatever its date; facts are found by their element names, which a
// taxonomy keeps from one date to the next. Without the attachment, a
// voucher's page is read by its printed labels ("票价:", "付款人户名:").
//
// A ticket is an invoice: its number, date, amounts and buyer are the
// invoice's fields, and a refund ("退") counts negative. A bank voucher is no
// invoice: its number, date and amount stand in those fields for the ledger,
// which lists it apart and does not add it to the invoices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "InvoiceData.h"
#include "InvoiceFields.h"
#include "OfdXml.h"
#include "PageFields.h"

namespace ofd::invoice {

struct Voucher {
    VoucherKind kind = VoucherKind::kInvoice;
    std::string taxonomy;  // "rai", "bker", ...; "" when read off the page
    bool refund = false;
    std::vector<VoucherField> details;             // the kind's own fields, in reading order
    std::vector<std::vector<VoucherField>> lines;  // a statement's entries
    FieldSet fields;  // what it says in the invoice's terms (see above)
};

// The voucher an XBRL instance holds, or nullopt when `root` is no XBRL
// instance of a voucher other than an invoice (an invoice's instance is read
// as invoices are). Bounded like the other readers; never throws except
// std::bad_alloc.
std::optional<Voucher> ReadXbrlVoucher(xml::Node root);

// The voucher whose page this is, read by its printed title and labels, or
// nullopt when the title names no voucher but an invoice (or nothing).
std::optional<Voucher> ReadVoucherPage(const std::vector<std::vector<PageWord>>& pages);

// Gives `data` the voucher's kind and its own fields.
void TakeVoucher(InvoiceData& data, Voucher voucher);

// The kind a voucher's title or TypeOfVoucher names ("电子发票（铁路电子客票）",
// "银行电子回单"), kInvoice for an invoice or anything else.
VoucherKind KindOfTitle(std::string_view title);

}  // namespace ofd::invoice
