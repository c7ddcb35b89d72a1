#include "invoice/InvoiceData.h"

#include <algorithm>
#include <string_view>

#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Xmlex.h"

const std::vector<std::string> kItemColumns = {"项目名称", "规格型号", "单位", "数量",
                                               "单价",     "金额",     "税率", "税额"};

namespace {

const char* const kItemElements[] = {"name",      "specification", "unit",    "quantity",
                                     "unitPrice", "amount",        "taxRate", "tax"};

InvoiceField Field(const char* element, const char* label, bool money = false) {
    InvoiceField f;
    f.element = element;
    f.label = label;
    f.money = money;
    return f;
}

std::vector<InvoiceField> EmptyFields() {
    return {Field("invoiceKind", "发票种类"),
            Field("invoiceCode", "发票代码"),
            Field("invoiceNo", "发票号码"),
            Field("issueDate", "开票日期"),
            Field("checkCode", "校验码"),
            Field("machineNo", "机器编号"),
            Field("buyerName", "购买方名称"),
            Field("buyerTaxId", "购买方税号"),
            Field("sellerName", "销售方名称"),
            Field("sellerTaxId", "销售方税号"),
            Field("totalAmount", "金额", true),
            Field("totalTax", "税额", true),
            Field("totalWithTax", "价税合计", true),
            Field("issuer", "开票人"),
            Field("remark", "备注")};
}

std::string Attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

void ReadField(xmlNodePtr root, InvoiceField& field) {
    xmlNodePtr node = XmlEX::Child(root, field.element);
    if (!node) return;
    field.value = XmlEX::Text(node);
    field.disagree = Attribute(node, "disagree") == "true";
    field.pageValue = Attribute(node, "pageValue");
    field.qrDisagree = Attribute(node, "qrDisagree") == "true";
    field.qrValue = Attribute(node, "qrValue");
}

void ReadItems(xmlNodePtr root, InvoiceData& data) {
    xmlNodePtr items = XmlEX::Child(root, "items");
    if (!items) return;
    data.itemsDisagree = Attribute(items, "disagree") == "true";
    for (xmlNodePtr item = XmlEX::FirstElement(items->children); item;
         item = XmlEX::NextElement(item)) {
        InvoiceItem line;
        for (const char* name : kItemElements) line.values.push_back(XmlEX::ChildText(item, name));
        data.items.push_back(std::move(line));
    }
}

std::vector<InvoiceField> VoucherFields(xmlNodePtr parent) {
    std::vector<InvoiceField> fields;
    for (xmlNodePtr f = XmlEX::FirstElement(parent->children); f; f = XmlEX::NextElement(f)) {
        if (XmlEX::Name(f) != "field") continue;
        InvoiceField field = Field("detail", "", Attribute(f, "money") == "true");
        field.label = Attribute(f, "name");
        field.value = XmlEX::Text(f);
        fields.push_back(std::move(field));
    }
    return fields;
}

// A service that knows no vouchers answers no <voucher>: an invoice.
void ReadVoucher(xmlNodePtr root, InvoiceData& data) {
    xmlNodePtr voucher = XmlEX::Child(root, "voucher");
    if (!voucher) return;
    if (std::string kind = Attribute(voucher, "kind"); !kind.empty()) data.kind = kind;
    data.taxonomy = Attribute(voucher, "taxonomy");
    data.refund = Attribute(voucher, "refund") == "true";
    data.pageText = Attribute(voucher, "pageText") == "true";
    data.details = VoucherFields(voucher);
    for (xmlNodePtr line = XmlEX::FirstElement(voucher->children); line;
         line = XmlEX::NextElement(line))
        if (XmlEX::Name(line) == "line") data.entries.push_back(VoucherFields(line));
}

bool IsBankVoucher(const InvoiceData& data) {
    return data.kind.find("银行") != std::string::npos;
}

}  // namespace

InvoiceReading ReadInvoiceText(const std::string& text) {
    if (text.empty()) return {InvoiceState::Unknown, {}};
    if (text == kNotInvoiceText) return {InvoiceState::NotInvoice, {}};
    try {
        const std::string xml = Base64Decode(text);
        if (!IsUtf8(xml)) return {InvoiceState::Unreadable, {}};
        XmlEX document(xml);
        xmlNodePtr root = document.ErrorText().empty() ? document.Find("INVOICE") : nullptr;
        if (!root) return {InvoiceState::Unreadable, {}};
        InvoiceReading reading{InvoiceState::Read, {}};
        InvoiceData& data = reading.data;
        data.attachment = XmlEX::ChildText(root, "attachment");
        data.customTags = XmlEX::ChildText(root, "customTags") == "true";
        data.disagree = Attribute(root, "disagree") == "true";
        data.fields = EmptyFields();
        for (InvoiceField& field : data.fields) ReadField(root, field);
        ReadItems(root, data);
        ReadVoucher(root, data);
        if (xmlNodePtr qr = XmlEX::Child(root, "qrCode")) {
            data.qrChecked = Attribute(qr, "checked") == "true";
            data.qrCode = XmlEX::Text(qr);
        }
        return reading;
    } catch (const std::exception&) {  // a field that holds elements
        return {InvoiceState::Unreadable, {}};
    }
}

std::string InvoiceStateMessage(InvoiceState state) {
    switch (state) {
        case InvoiceState::Unknown:
            return "正在读取发票信息...";
        case InvoiceState::NotInvoice:
            return "此文档不是发票，没有发票信息。";
        case InvoiceState::Unreadable:
            return "发票信息无法读取。";
        case InvoiceState::Read:
            return {};
    }
    return {};
}

std::string InvoiceNotice(const InvoiceData& data, bool& warning) {
    bool page = data.itemsDisagree, qr = false;
    for (const InvoiceField& f : data.fields) {
        page = page || f.disagree;
        qr = qr || f.qrDisagree;
    }
    warning = page || qr;
    std::string notice;
    if (page) notice = "发票附件与页面内容不一致，以附件为准；不一致处已标红。";
    if (qr)
        notice += std::string(notice.empty() ? "" : "\n") +
                  "发票二维码与票面内容不一致；不一致处已标红。";
    if (data.qrChecked && data.qrCode.empty())
        notice += std::string(notice.empty() ? "" : "\n") + "页面上未找到发票二维码。";
    return notice;
}

std::string FieldDisagreement(const InvoiceField& field) {
    std::string tip;
    if (field.disagree) tip = "页面上为：" + field.pageValue;
    if (field.qrDisagree) tip += (tip.empty() ? "" : "；") + ("二维码为：" + field.qrValue);
    return tip;
}

std::string InvoiceSource(const InvoiceData& data) {
    const bool voucher = data.kind != kInvoiceKind;
    if (!data.attachment.empty()) {
        std::string format = data.attachment;
        if (!data.taxonomy.empty()) format += "，" + data.taxonomy;
        return (voucher ? "凭证附件（" : "发票附件（") + format + "）";
    }
    return data.customTags ? "页面标签" : "票面文字";
}

std::string VoucherHeading(const InvoiceData& data) {
    if (data.kind == kInvoiceKind) return {};
    return data.kind + (data.refund ? "（退票）" : "");
}

std::vector<InvoiceField> PanelFields(const InvoiceData& data) {
    if (data.kind == kInvoiceKind) return data.fields;
    std::vector<InvoiceField> rows;
    if (!IsBankVoucher(data))
        for (const InvoiceField& f : data.fields)
            if ((std::string_view(f.element) == "invoiceNo" ||
                 std::string_view(f.element) == "issueDate") &&
                !f.value.empty())
                rows.push_back(f);
    rows.insert(rows.end(), data.details.begin(), data.details.end());
    return rows;
}

PanelTable PanelRows(const InvoiceData& data) {
    PanelTable table;
    if (data.entries.empty()) {
        table.columns = kItemColumns;
        for (const InvoiceItem& item : data.items) table.rows.push_back(item.values);
        return table;
    }
    for (const auto& entry : data.entries)
        for (const InvoiceField& f : entry)
            if (std::find(table.columns.begin(), table.columns.end(), f.label) ==
                table.columns.end())
                table.columns.push_back(f.label);
    for (const auto& entry : data.entries) {
        std::vector<std::string>& row = table.rows.emplace_back(table.columns.size());
        for (const InvoiceField& f : entry) {
            const auto at = std::find(table.columns.begin(), table.columns.end(), f.label);
            row[static_cast<std::size_t>(at - table.columns.begin())] = f.value;
        }
    }
    return table;
}
