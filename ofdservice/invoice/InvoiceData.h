// The fields of a Chinese electronic invoice. In OFD, read from what the
// issuer put into the package:
//   - the invoice XML attached to the document (Attachments.xml and its
//     files, or an XML file in an "Attachs" folder): the eInvoice schemas of
//     2016 and 2019, an XBRL instance, or the fully digital invoice
//     (EInvoice with Header, EInvoiceData and TaxSupervisionInfo);
//   - the custom tags (CustomTags.xml and its tag files), whose elements point
//     with ObjectRef at text objects on the pages: the value is their text;
//   - as a last resort the name/value pairs of OFD.xml's CustomDatas.
// Element names are matched without prefix, case or "-"/"_", under the names
// and spellings producers use (InvoiceNo, InvoiceNumber, TotalAmWithoutTax,
// TaxExclusiveTotalAmount, ...). Where the attached XML and the page both say
// something, the attached XML is taken; a difference is kept and reported.
// A PDF invoice is read off its printed page (PageFields.h), an invoice XML
// file by its schema as an attached one is. The invoice's QR code, where a
// page image was searched for it (InvoiceQr.h), is a witness: its number,
// date, amount and check code are compared with the fields.
//
// The service's action "OFDInvoiceData" answers this XML in DATA as Base64,
// as "OFDSignSeal" answers the seal XML; a document without an invoice is
// answered with code 1007 and "不是发票文件", and no DATA.
//
// The answer XML (UTF-8, no declaration, no white space between elements):
//
//   <INVOICE>                      disagree="true" when any field below does
//     <attachment/>                the attached XML read: "eInvoice 2016",
//                                  "eInvoice 2019", "eInvoice", "XBRL",
//                                  "数电发票", "XML"; empty when there is none
//     <customTags/>                "true" when custom tags gave a value
//     <invoiceKind/>               e.g. "电子发票（增值税专用发票）", "增值税电子普通发票"
//     <invoiceCode/>               empty for a fully digital invoice
//     <invoiceNo/>                 never empty
//     <issueDate/>                 "YYYY-MM-DD" when it reads as a date
//     <checkCode/> <machineNo/>
//     <buyerName/> <buyerTaxId/> <sellerName/> <sellerTaxId/>
//     <totalAmount/>               without tax  } plain decimals ("4197.17"):
//     <totalTax/>                               } no currency sign, no
//     <totalWithTax/>              in figures   } thousands separator
//     <items>                      disagree="true" pageCount="N" when the page
//                                  lists another number of items
//       <item>                     one per line of goods, in order
//         <name/> <specification/> <unit/> <quantity/> <unitPrice/>
//         <amount/> <taxRate/> <tax/>          taxRate as "6%"; words kept
//       </item>
//     </items>
//     <issuer/> <remark/>
//     <qrCode/>                    the QR code's text; checked="true" when a
//                                  page image was searched for it (empty when
//                                  none was found), disagree="true" when a
//                                  field says otherwise
//     <voucher kind="铁路电子客票"> what kind of voucher it is (VoucherKindName,
//                                  "发票" for an invoice); taxonomy="rai" when
//                                  read from a voucher taxonomy's instance,
//                                  refund="true" for a refunded ticket,
//                                  pageText="true" when read off the page
//       <field name="车次" money="true">…</field>   the kind's own fields
//       <line><field …/>…</line>   a statement's entries
//     </voucher>
//   </INVOICE>
//
// A voucher (Vouchers.h) fills the invoice fields it has a meaning for: a
// ticket its number, date, amounts and buyer; a bank voucher its number,
// date and amount (totalWithTax).
//
// Every element is always present; an unknown value is empty. The text of a
// field is the attached XML's value when it has one, else the page's. A field
// (or an item's field) whose page value says otherwise carries the attributes
// disagree="true" and pageValue="what the page says"; invoiceKind and remark
// are not compared (the page's title and remark are laid out, not data). A
// field whose QR code value says otherwise carries qrDisagree="true" and
// qrValue="what the QR code says".
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OfdPackage.h"

namespace ofd::invoice {

enum class Field {
    kKind,
    kCode,
    kNumber,
    kIssueDate,
    kCheckCode,
    kMachineNo,
    kBuyerName,
    kBuyerTaxId,
    kSellerName,
    kSellerTaxId,
    kTotalAmount,
    kTotalTax,
    kTotalWithTax,
    kIssuer,
    kRemark,
};
inline constexpr std::size_t kFieldCount = 15;

enum class ItemField {
    kName,
    kSpecification,
    kUnit,
    kQuantity,
    kUnitPrice,
    kAmount,
    kTaxRate,
    kTax
};
inline constexpr std::size_t kItemFieldCount = 8;

struct Value {
    std::string text;
    bool disagree = false;
    std::string pageText;  // what the page says, when it disagrees
    bool qrDisagree = false;
    std::string qrText;  // what the QR code says, when it disagrees
};

struct Item {
    std::array<Value, kItemFieldCount> fields;
    const std::string& Get(ItemField f) const { return fields[static_cast<std::size_t>(f)].text; }
};

// What kind of voucher a document is (Vouchers.h): an invoice, or one of the
// vouchers filed beside invoices.
enum class VoucherKind { kInvoice, kRailwayTicket, kAirItinerary, kBankReceipt, kBankStatement };

// "发票", "铁路电子客票", "航空电子客票行程单", "银行电子回单", "银行对账单".
const char* VoucherKindName(VoucherKind kind);
// Tickets are invoices; bank vouchers are not.
inline bool IsInvoiceKind(VoucherKind kind) {
    return kind != VoucherKind::kBankReceipt && kind != VoucherKind::kBankStatement;
}

// One field of a voucher under its own name ("车次", "付款人户名").
struct VoucherField {
    std::string label;
    std::string value;
    bool money = false;
    bool operator==(const VoucherField&) const = default;
};

struct InvoiceData {
    VoucherKind kind = VoucherKind::kInvoice;
    std::string taxonomy;                          // a voucher's taxonomy code, when read from one
    bool fromPageText = false;                     // read off the page's printed text
    bool refund = false;                           // a refunded ticket: its amounts count negative
    std::vector<VoucherField> details;             // a voucher's own fields
    std::vector<std::vector<VoucherField>> lines;  // a statement's entries
    std::array<Value, kFieldCount> fields;
    std::vector<Item> items;
    bool itemCountDisagrees = false;
    std::size_t pageItemCount = 0;  // set when itemCountDisagrees
    std::string attachment;         // the attached XML's format, "" without
    bool fromCustomTags = false;
    bool qrChecked = false;  // a page image was searched for the QR code
    std::string qrCode;      // its text, "" when none was found

    const std::string& Get(Field f) const { return fields[static_cast<std::size_t>(f)].text; }
    bool Disagrees() const;
};

// Bounds on what one document may make the reader do.
inline constexpr std::size_t kMaxValueBytes = 16 * 1024;
inline constexpr std::size_t kMaxItems = 5000;
// A part of the package read for invoice data (an attached XML, a tag file, a
// page): real ones are kilobytes, a hundred lines of goods make some 50 KB.
inline constexpr std::size_t kMaxPartBytes = std::size_t{4} << 20;

struct PageWord;

// What reading an OFD invoice may rely on beyond its package.
struct InvoiceContext {
    // The entries the document's signatures cover, when it is signed: values
    // are then taken from those parts alone, since a part no signature covers
    // may say anything, while the page as drawn is still held against them.
    const std::set<std::string>* signedParts = nullptr;
    // The words of the pages as drawn, first page first: asked for, in a
    // signed document, when no custom tag says what the page shows.
    std::function<std::vector<std::vector<PageWord>>()> drawnWords;
};

// The invoice the package carries, or nullopt when it carries none (no invoice
// number anywhere). Damaged or hostile parts are skipped, never fatal: this
// never throws except std::bad_alloc (and what `drawnWords` throws).
std::optional<InvoiceData> ReadInvoice(const Package& package, const InvoiceContext& context = {});

// The invoice an invoice XML file holds (any schema an attachment may have),
// or nullopt when it holds none or is no XML. Never throws except
// std::bad_alloc.
std::optional<InvoiceData> ReadInvoiceXmlFile(std::string_view bytes);

// The answer XML described above.
std::string BuildInvoiceXml(const InvoiceData& data);

// The answer's element name of a field, e.g. "buyerTaxId".
const char* ElementName(Field f);
const char* ElementName(ItemField f);

}  // namespace ofd::invoice
