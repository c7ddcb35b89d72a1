// The fields of an electronic invoice as the OFD service reads them
// ("OFDInvoiceData"), for the reader's invoice panel. The service answers Base64
// of an XML document (UTF-8) whose root is INVOICE: one element per field,
// attributes disagree="true" and pageValue="..." where the invoice's attached
// XML and its page say different things, qrDisagree="true" and qrValue="..."
// where the invoice's QR code says otherwise, the goods in items/item, and
// the QR code's text in qrCode (checked="true" when the page was searched).
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the parse cache keeps for a document the service found is no invoice.
inline constexpr const char* kNotInvoiceText = "(not-invoice)";
// The kind of an invoice, as the service names it; anything else is a voucher.
inline constexpr const char* kInvoiceKind = "发票";

struct InvoiceField {
    const char* element = "";  // the element's name in the answer
    std::string label;         // the panel's caption
    bool money = false;        // shown in the money edit
    std::string value;
    bool disagree = false;
    std::string pageValue;  // what the page says, when it disagrees
    bool qrDisagree = false;
    std::string qrValue;  // what the QR code says, when it disagrees

    bool operator==(const InvoiceField&) const = default;
};

struct InvoiceItem {
    std::vector<std::string> values;  // in the order of kItemColumns
    bool operator==(const InvoiceItem&) const = default;
};

struct InvoiceData {
    // What kind of voucher it is: "发票", or "铁路电子客票", "航空电子客票行程单",
    // "银行电子回单", "银行对账单" (the service's names).
    std::string kind = kInvoiceKind;
    std::string taxonomy;                            // the voucher taxonomy read, "" when none
    bool refund = false;                             // a refunded ticket
    bool pageText = false;                           // read off the page's printed text
    std::vector<InvoiceField> details;               // a voucher's own fields (element "detail")
    std::vector<std::vector<InvoiceField>> entries;  // a statement's entries
    std::string attachment;                          // the attached invoice XML read, "" when none
    bool customTags = false;                         // the page's custom tags gave values
    bool disagree = false;             // the attached XML and the page disagree somewhere
    std::vector<InvoiceField> fields;  // in the panel's order
    std::vector<InvoiceItem> items;
    bool itemsDisagree = false;  // the page lists another number of items
    bool qrChecked = false;      // the service looked for the QR code on the page
    std::string qrCode;          // the QR code's text, "" when none was found
    bool operator==(const InvoiceData&) const = default;
};

// The captions of the item columns.
extern const std::vector<std::string> kItemColumns;

enum class InvoiceState { Unknown, NotInvoice, Read, Unreadable };

struct InvoiceReading {
    InvoiceState state = InvoiceState::Unknown;
    InvoiceData data;  // filled when state is Read
};

// Reads the cached or fetched invoice text: "" is Unknown (not fetched),
// kNotInvoiceText NotInvoice, an INVOICE document Read, anything else
// Unreadable. Never throws.
InvoiceReading ReadInvoiceText(const std::string& text);

// The panel's plain message for a state without fields.
std::string InvoiceStateMessage(InvoiceState state);

// What the panel says above the fields of an invoice that was read: where
// the attached XML and the page, or the QR code and the fields, disagree, and
// a QR code looked for and not found. Empty when there is nothing to say.
// `warning` is set when something disagrees.
std::string InvoiceNotice(const InvoiceData& data, bool& warning);

// Where the fields come from, for the panel: the attached invoice XML, the
// page's custom tags, or the printed page's text (a PDF invoice).
std::string InvoiceSource(const InvoiceData& data);

// A field's tooltip where it disagrees: what the page and the QR code say.
std::string FieldDisagreement(const InvoiceField& field);

// The panel's heading: "" for an invoice, else the voucher's kind
// ("铁路电子客票", "铁路电子客票（退票）").
std::string VoucherHeading(const InvoiceData& data);

// The rows the panel shows, in order: an invoice's fields; a ticket's number
// and date, then its own fields; a bank voucher's own fields.
std::vector<InvoiceField> PanelFields(const InvoiceData& data);

// The panel's table: an invoice's goods, or a statement's entries under the
// names their fields go by.
struct PanelTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};
PanelTable PanelRows(const InvoiceData& data);
