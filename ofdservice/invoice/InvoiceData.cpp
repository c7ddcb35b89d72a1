#include "InvoiceData.h"

#include "InvoiceFields.h"
#include "InvoiceSources.h"
#include "PageFields.h"
#include "Vouchers.h"
#include "support/XmlEscape.h"

namespace ofd::invoice {
namespace {

constexpr const char* kFieldElements[kFieldCount] = {
    "invoiceKind", "invoiceCode", "invoiceNo",    "issueDate",  "checkCode",
    "machineNo",   "buyerName",   "buyerTaxId",   "sellerName", "sellerTaxId",
    "totalAmount", "totalTax",    "totalWithTax", "issuer",     "remark",
};
constexpr const char* kItemElements[kItemFieldCount] = {
    "name", "specification", "unit", "quantity", "unitPrice", "amount", "taxRate", "tax",
};

// The page's title and remark are laid out for reading (a province in the
// title, payee and checker in the remark), so they are not held against the
// attached XML.
bool Compared(Field f) {
    return f != Field::kKind && f != Field::kRemark;
}

// The attached XML's value when it has one, else the page's; a page value
// that says otherwise is kept beside it.
Value Choose(ValueKind kind, const std::string& attached, const std::string& page, bool compare,
             bool pageGivesValues) {
    Value v;
    std::string a = CleanValue(kind, attached), p = CleanValue(kind, page);
    if (compare && !a.empty() && !p.empty() && !SameValue(kind, a, p)) {
        v.disagree = true;
        v.pageText = p;
    }
    if (!a.empty())
        v.text = std::move(a);
    else if (pageGivesValues)
        v.text = std::move(p);
    return v;
}

bool HasNonAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

void ChooseItems(const FieldSet& attached, const FieldSet& page, bool pageGivesValues,
                 InvoiceData& out) {
    const auto& a = attached.items;
    const auto& p = page.items;
    if (!a.empty() && !p.empty() && a.size() != p.size()) {
        out.itemCountDisagrees = true;
        out.pageItemCount = p.size();
    }
    const bool pairwise = !a.empty() && a.size() == p.size();
    const auto& base = a.empty() && pageGivesValues ? p : a;
    out.items.resize(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        for (std::size_t f = 0; f < kItemFieldCount; ++f) {
            const std::string none;
            const std::string& fromAttached = a.empty() ? none : a[i][f];
            const std::string& fromPage = a.empty() ? p[i][f] : pairwise ? p[i][f] : none;
            out.items[i].fields[f] = Choose(KindOf(static_cast<ItemField>(f)), fromAttached,
                                            fromPage, true, pageGivesValues);
        }
    }
}

void AppendValue(std::string& out, const char* name, const Value& v) {
    out.append("<").append(name);
    if (v.disagree)
        out.append(" disagree=\"true\" pageValue=\"")
            .append(XmlEscaped(v.pageText, XmlPlace::Attribute))
            .append("\"");
    if (v.qrDisagree)
        out.append(" qrDisagree=\"true\" qrValue=\"")
            .append(XmlEscaped(v.qrText, XmlPlace::Attribute))
            .append("\"");
    out += ">";
    AppendXmlEscaped(out, v.text);
    out.append("</").append(name).append(">");
}

Value Plain(std::string text) {
    Value v;
    v.text = std::move(text);
    return v;
}

void AppendItems(std::string& out, const InvoiceData& d) {
    out += "<items";
    if (d.itemCountDisagrees)
        out += " disagree=\"true\" pageCount=\"" + std::to_string(d.pageItemCount) + "\"";
    out += ">";
    for (const Item& item : d.items) {
        out += "<item>";
        for (std::size_t f = 0; f < kItemFieldCount; ++f)
            AppendValue(out, kItemElements[f], item.fields[f]);
        out += "</item>";
    }
    out += "</items>";
}

void AppendVoucherFields(std::string& out, const std::vector<VoucherField>& fields) {
    for (const VoucherField& f : fields) {
        out.append("<field name=\"").append(XmlEscaped(f.label, XmlPlace::Attribute)).append("\"");
        if (f.money) out += " money=\"true\"";
        out += ">";
        AppendXmlEscaped(out, f.value);
        out += "</field>";
    }
}

// <voucher kind="铁路电子客票" taxonomy="rai" refund="true" pageText="true">,
// its own fields, and a statement's entries each in a <line>.
void AppendVoucher(std::string& out, const InvoiceData& d) {
    out.append("<voucher kind=\"").append(VoucherKindName(d.kind)).append("\"");
    if (!d.taxonomy.empty())
        out.append(" taxonomy=\"").append(XmlEscaped(d.taxonomy, XmlPlace::Attribute)).append("\"");
    if (d.refund) out += " refund=\"true\"";
    if (d.fromPageText) out += " pageText=\"true\"";
    out += ">";
    AppendVoucherFields(out, d.details);
    for (const auto& line : d.lines) {
        out += "<line>";
        AppendVoucherFields(out, line);
        out += "</line>";
    }
    out += "</voucher>";
}

}  // namespace

void TakeVoucher(InvoiceData& d, Voucher v) {
    d.kind = v.kind;
    d.taxonomy = std::move(v.taxonomy);
    d.refund = v.refund;
    d.details = std::move(v.details);
    d.lines = std::move(v.lines);
}

bool InvoiceData::Disagrees() const {
    if (itemCountDisagrees) return true;
    for (const Value& v : fields)
        if (v.disagree || v.qrDisagree) return true;
    for (const Item& item : items)
        for (const Value& v : item.fields)
            if (v.disagree) return true;
    return false;
}

const char* ElementName(Field f) {
    return kFieldElements[static_cast<std::size_t>(f)];
}
const char* ElementName(ItemField f) {
    return kItemElements[static_cast<std::size_t>(f)];
}

std::optional<InvoiceData> Combine(FieldSet attached, FieldSet page, FieldSet fallback,
                                   bool pageGivesValues) {
    InvoiceData d;
    // A kind must be words: "01" or "10" is a code for a kind, not its name.
    for (FieldSet* set : {&attached, &page, &fallback})
        if (!HasNonAscii((*set)[Field::kKind])) (*set)[Field::kKind].clear();
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        d.fields[i] =
            Choose(KindOf(f), attached.values[i], page.values[i], Compared(f), pageGivesValues);
        if (d.fields[i].text.empty()) d.fields[i].text = CleanValue(KindOf(f), fallback.values[i]);
    }
    if (d.Get(Field::kNumber).empty()) return std::nullopt;
    ChooseItems(attached, page, pageGivesValues, d);
    return d;
}

std::optional<InvoiceData> ReadInvoice(const Package& package, const InvoiceContext& context) {
    DocumentSources sources(package, context.signedParts);
    FieldSet attached;
    std::string format;
    std::optional<Voucher> voucher;
    for (AttachedInvoice& a : sources.Attachments()) {
        if (format.empty()) format = a.format;
        if (!voucher && a.voucher) voucher = std::move(a.voucher);
        attached.FillFrom(a.fields);
    }
    FieldSet page = sources.CustomTags();
    const bool fromTags = !page.Empty();
    bool pageGivesValues = !sources.ReadUnsigned();
    bool fromPageText = false;
    std::vector<std::vector<PageWord>> words;
    bool wordsRead = false;
    auto drawn = [&]() -> const std::vector<std::vector<PageWord>>& {
        if (!wordsRead && context.drawnWords) words = context.drawnWords();
        wordsRead = true;
        return words;
    };
    if (!fromTags && attached.Empty() && context.drawnWords) {
        // No data attached and no tags: a voucher is read off its printed page.
        if (std::optional<Voucher> printed = ReadVoucherPage(drawn())) {
            voucher = std::move(printed);
            page = voucher->fields;
            fromPageText = true;
        }
    } else if (!fromTags && context.signedParts && context.drawnWords && !attached.Empty()) {
        // A signed document whose tags say nothing of the page is held against
        // the page as it is drawn, read off its layout: its fields only, as the
        // lines of goods of a layout are read reliably from PDFs alone.
        if (voucher) {
            if (std::optional<Voucher> printed = ReadVoucherPage(drawn())) page = printed->fields;
        } else {
            page = ReadPageFields(drawn());
        }
        page.items.clear();
        pageGivesValues = false;
    }
    auto d = Combine(std::move(attached), std::move(page), sources.CustomDatas(), pageGivesValues);
    if (!d) return std::nullopt;
    d->attachment = std::move(format);
    d->fromCustomTags = fromTags;
    d->fromPageText = fromPageText;
    if (voucher) TakeVoucher(*d, std::move(*voucher));
    if (d->Get(Field::kKind).empty()) d->fields[0].text = sources.Title();
    return d;
}

std::optional<InvoiceData> ReadInvoiceXmlFile(std::string_view bytes) {
    if (bytes.size() > kMaxPartBytes) return std::nullopt;
    const auto doc = xml::Doc::Parse(bytes);
    auto a = ReadInvoiceXml(doc ? doc->Root() : nullptr);
    if (!a) return std::nullopt;
    auto d = Combine(std::move(a->fields), {}, {});
    if (!d) return d;
    d->attachment = a->format;
    if (a->voucher) TakeVoucher(*d, std::move(*a->voucher));
    return d;
}

std::string BuildInvoiceXml(const InvoiceData& d) {
    std::string out = d.Disagrees() ? "<INVOICE disagree=\"true\">" : "<INVOICE>";
    AppendValue(out, "attachment", Plain(d.attachment));
    AppendValue(out, "customTags", Plain(d.fromCustomTags ? "true" : "false"));
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (static_cast<Field>(i) == Field::kIssuer) AppendItems(out, d);
        AppendValue(out, kFieldElements[i], d.fields[i]);
    }
    out += "<qrCode";
    if (d.qrChecked) out += " checked=\"true\"";
    for (const Value& v : d.fields)
        if (v.qrDisagree) {
            out += " disagree=\"true\"";
            break;
        }
    out += ">";
    AppendXmlEscaped(out, d.qrCode);
    out += "</qrCode>";
    AppendVoucher(out, d);
    out += "</INVOICE>";
    return out;
}

}  // namespace ofd::invoice
