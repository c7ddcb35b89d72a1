// The fields of an electronic invoice as the OFD service reads them
// ("OFDInvoiceData"), for the reader's invoice panel. The service answers Base64
// of an XML document (UTF-8) whose root is INVOICE: one element per field,
// attributes disagree="true" and pageValue="..." where the invoice's attached
// XML and its page say different things, and the goods in items/item.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the parse cache keeps for a document the service found is no invoice.
inline constexpr const char* kNotInvoiceText = "(not-invoice)";

struct InvoiceField {
    const char* element = "";  // the element's name in the answer
    const char* label = "";    // the panel's caption
    bool money = false;        // shown in the money edit
    std::string value;
    bool disagree = false;
    std::string pageValue;  // what the page says, when it disagrees

    bool operator==(const InvoiceField&) const = default;
};

struct InvoiceItem {
    std::vector<std::string> values;  // in the order of kItemColumns
    bool operator==(const InvoiceItem&) const = default;
};

struct InvoiceData {
    std::string attachment;            // the attached invoice XML read, "" when none
    bool disagree = false;             // the attached XML and the page disagree somewhere
    std::vector<InvoiceField> fields;  // in the panel's order
    std::vector<InvoiceItem> items;
    bool itemsDisagree = false;  // the page lists another number of items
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
