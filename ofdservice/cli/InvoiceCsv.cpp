#include "InvoiceCsv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "InputFile.h"
#include "InvoiceFile.h"
#include "InvoiceQr.h"
#include "InvoiceValues.h"
#include "SealReader.h"

namespace ofd::cli {

using invoice::Field;
using invoice::ItemField;

namespace {

constexpr std::size_t kMaxNamesInSummary = 10;
constexpr std::size_t kMaxDisagreementsNamed = 5;
constexpr std::size_t kMaxDuplicatesNamed = 10;

const char* const kFieldLabels[invoice::kFieldCount] = {
    "发票种类", "发票代码",   "发票号码",   "开票日期",   "校验码",
    "机器编号", "购买方名称", "购买方税号", "销售方名称", "销售方税号",
    "金额",     "税额",       "价税合计",   "开票人",     "备注",
};
const char* const kItemLabels[invoice::kItemFieldCount] = {
    "名称", "规格型号", "单位", "数量", "单价", "金额", "税率", "税额",
};

// "名称×N" per distinct item name, in the order they first appear.
std::string ItemSummary(const std::vector<invoice::Item>& items) {
    std::vector<std::pair<std::string, std::size_t>> names;
    for (const invoice::Item& item : items) {
        const std::string& name = item.Get(ItemField::kName);
        if (name.empty()) continue;
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const auto& n) { return n.first == name; });
        if (it == names.end())
            names.emplace_back(name, 1);
        else
            ++it->second;
    }
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kMaxNamesInSummary; ++i) {
        if (i) out += "；";
        out += names[i].first;
        if (names[i].second > 1) out += "×" + std::to_string(names[i].second);
    }
    if (names.size() > kMaxNamesInSummary) out += "等" + std::to_string(names.size()) + "种";
    return out;
}

// "附件XML与票面不一致：金额（票面：300.01）" for what the attached XML and
// the page say otherwise, "二维码与票面不一致：金额（二维码：300.01）" for
// what the QR code says otherwise, and that no QR code was found.
std::string DisagreementNote(const invoice::InvoiceData& d) {
    std::vector<std::string> page, qr;
    for (std::size_t i = 0; i < invoice::kFieldCount; ++i) {
        if (d.fields[i].disagree)
            page.push_back(std::string(kFieldLabels[i]) + "（票面：" + d.fields[i].pageText + "）");
        if (d.fields[i].qrDisagree)
            qr.push_back(std::string(kFieldLabels[i]) + "（二维码：" + d.fields[i].qrText + "）");
    }
    if (d.itemCountDisagrees)
        page.push_back("项目数（票面：" + std::to_string(d.pageItemCount) + "项）");
    for (std::size_t k = 0; k < d.items.size(); ++k)
        for (std::size_t f = 0; f < invoice::kItemFieldCount; ++f)
            if (d.items[k].fields[f].disagree)
                page.push_back("第" + std::to_string(k + 1) + "项" + kItemLabels[f] + "（票面：" +
                               d.items[k].fields[f].pageText + "）");
    std::vector<std::string> notes;
    for (const auto& [title, parts] :
         {std::pair{"附件XML与票面不一致：", &page}, std::pair{"二维码与票面不一致：", &qr}}) {
        if (parts->empty()) continue;
        std::string note = title;
        for (std::size_t i = 0; i < parts->size() && i < kMaxDisagreementsNamed; ++i)
            note += (i ? "、" : "") + (*parts)[i];
        if (parts->size() > kMaxDisagreementsNamed)
            note += "等" + std::to_string(parts->size()) + "处";
        notes.push_back(std::move(note));
    }
    if (d.qrChecked && d.qrCode.empty()) notes.push_back("票面上未找到二维码");
    std::string all;
    for (const std::string& n : notes) all += (all.empty() ? "" : "；") + n;
    return all;
}

// A money value as a number, whatever its size; nullopt when it is none.
std::optional<double> MoneyNumber(const std::string& text) {
    const std::string clean = invoice::CleanValue(invoice::ValueKind::kMoney, text);
    if (clean.empty() || clean.find_first_not_of("+-.0123456789") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(clean.c_str(), &end);
    if (end != clean.c_str() + clean.size()) return std::nullopt;
    return v;
}

// Names the row's amounts past kMaxAmount; "" when there are none.
std::string OutOfRangeNote(const InvoiceRow& row) {
    std::string named;
    for (const InvoiceColumn& c : InvoiceColumns()) {
        if (c.kind != CellKind::kMoney) continue;
        const std::string text = c.value(row);
        const std::optional<double> v = MoneyNumber(text);
        if (!v || AmountValue(text)) continue;
        named += (named.empty() ? "" : "、") + std::string(c.header) + "（" + text + "）";
    }
    return named.empty() ? named : "金额超过10万亿元的限制，未计入合计：" + named;
}

bool IsPlainNumber(std::string_view s) {
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0, digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digits;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

bool DigitsOnly(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A bank voucher's number, date and amount are no invoice's: its columns
// stay empty (its fields go to 凭证信息), so that no sum takes them in.
std::string Value(const InvoiceRow& row, Field field) {
    return row.invoice && IsInvoiceRow(row) ? row.invoice->Get(field) : std::string{};
}

// "车次：G7101；出发站：南京", a voucher's own fields; a statement's entries
// are counted, not listed.
std::string VoucherText(const InvoiceRow& row) {
    if (!row.invoice) return {};
    std::string out;
    for (const invoice::VoucherField& f : row.invoice->details)
        out += (out.empty() ? "" : "；") + f.label + "：" + f.value;
    if (!row.invoice->lines.empty())
        out += (out.empty() ? "" : "；") + std::to_string(row.invoice->lines.size()) + "笔交易";
    return out;
}

template <Field F>
std::string FieldValue(const InvoiceRow& row) {
    return Value(row, F);
}

std::string ItemValue(const InvoiceRow& row, std::size_t item, ItemField f) {
    return row.invoice && item < row.invoice->items.size() ? row.invoice->items[item].Get(f)
                                                           : std::string{};
}

template <ItemField F>
std::string ItemFieldValue(const InvoiceRow& row, std::size_t item) {
    return ItemValue(row, item, F);
}

// What the seal check says of a file of each format.
std::string SealText(const invoice::FileReading& r) {
    if (r.seals) return ContentVerdict(*r.seals);
    return r.format == invoice::FileFormat::kXml ? "未验证（XML文件）" : "";
}

// Fills `row` from `file`; every failure becomes its note.
void ReadRow(const std::filesystem::path& file, InvoiceRow& row) {
    const auto unreadable = [&](std::string why) {
        row.unreadable = true;
        row.invoice.reset();
        row.seal.clear();
        row.certificate.clear();
        row.note = "无法读取：" + why;
    };
    std::string why;
    const std::optional<std::string> bytes = ReadInputFile(file.string(), why);
    // A name that leads nowhere readable keeps the words rows have always had.
    if (!bytes)
        return unreadable(why.rfind("无法打开文件", 0) == 0 ? "文件不存在或不是普通文件" : why);
    invoice::ReadOptions options;
    options.seals = true;
    try {
        invoice::FileReading r = invoice::ReadInvoiceFile(*bytes, options);
        if (r.format == invoice::FileFormat::kOther) return unreadable("不是OFD、PDF或XML文件");
        row.invoice = std::move(r.invoice);
        row.seal = SealText(r);
        if (r.seals) row.certificate = CertificateVerdict(*r.seals);
    } catch (const std::bad_alloc&) {
        return unreadable("内存不足");
    } catch (const std::exception& e) {
        return unreadable(e.what());
    }
    if (!row.invoice) {
        row.note = "不是发票文件";
        return;
    }
    row.note = DisagreementNote(*row.invoice);
    if (const std::string range = OutOfRangeNote(row); !range.empty())
        row.note += (row.note.empty() ? "" : "；") + range;
}

}  // namespace

std::optional<double> AmountValue(const std::string& text) {
    const std::optional<double> v = MoneyNumber(text);
    if (v && std::fabs(*v) <= kMaxAmount) return v;
    return std::nullopt;
}

InvoiceRow ReadInvoiceRow(const std::filesystem::path& file) {
    InvoiceRow row;
    row.path = file.string();
    try {
        ReadRow(file, row);
        return row;
    } catch (const std::bad_alloc&) {
        // The file's bytes did not fit beside what the other jobs hold. The
        // row is made without asking for more memory: the path is moved and
        // the note left out when even its few bytes cannot be had.
        InvoiceRow failed;
        failed.path = std::move(row.path);
        failed.unreadable = true;
        try {
            failed.note = "无法读取：内存不足";
        } catch (const std::bad_alloc&) {
        }
        return failed;
    }
}

void MarkDuplicates(std::vector<InvoiceRow>& rows) {
    std::map<std::string, std::vector<std::size_t>> byInvoice;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!IsInvoiceRow(rows[i])) continue;
        const std::string& code = rows[i].invoice->Get(Field::kCode);
        const std::string& number = rows[i].invoice->Get(Field::kNumber);
        // A fully digital invoice has no code: its 20-digit number alone is
        // unique. An older invoice's 8-digit number repeats under other codes,
        // so without its code it is compared with nothing.
        if (!code.empty() && !number.empty())
            byInvoice[code + "/" + number].push_back(i);
        else if (code.empty() && number.size() == 20)
            byInvoice["#" + number].push_back(i);
    }
    for (const auto& [key, same] : byInvoice) {
        if (same.size() < 2) continue;
        for (std::size_t i : same) {
            std::string others;
            std::size_t named = 0;
            for (std::size_t j : same) {
                if (named == kMaxDuplicatesNamed) break;
                if (j == i) continue;
                if (!others.empty()) others += "；";
                others += rows[j].path;
                ++named;
            }
            if (same.size() - 1 > named)
                others += "等" + std::to_string(same.size() - 1) + "个文件";
            rows[i].duplicates = others;
        }
    }
}

bool IsInvoiceRow(const InvoiceRow& row) {
    return row.invoice && invoice::IsInvoiceKind(row.invoice->kind);
}

std::string LedgerType(const InvoiceRow& row) {
    if (!row.invoice) return {};
    const invoice::InvoiceData& d = *row.invoice;
    if (d.kind != invoice::VoucherKind::kInvoice) return invoice::VoucherKindName(d.kind);
    // A fully digital invoice has no code and a number of 20 digits, whatever
    // its title says of VAT.
    if (d.attachment == "数电发票" ||
        (d.Get(Field::kCode).empty() && d.Get(Field::kNumber).size() == 20))
        return "数电发票";
    if (d.Get(Field::kKind).find("专用") != std::string::npos) return "增值税专用发票";
    if (d.Get(Field::kKind).find("普通") != std::string::npos) return "普通发票";
    return "发票";
}

const std::vector<InvoiceColumn>& InvoiceColumns() {
    static const std::vector<InvoiceColumn> columns = {
        {"类型", CellKind::kText, LedgerType},
        {"文件", CellKind::kText, [](const InvoiceRow& r) { return r.path; }},
        {"发票种类", CellKind::kText, FieldValue<Field::kKind>},
        {"发票代码", CellKind::kId, FieldValue<Field::kCode>},
        {"发票号码", CellKind::kId, FieldValue<Field::kNumber>},
        {"开票日期", CellKind::kDate, FieldValue<Field::kIssueDate>},
        {"校验码", CellKind::kId, FieldValue<Field::kCheckCode>},
        {"购买方名称", CellKind::kText, FieldValue<Field::kBuyerName>},
        {"购买方税号", CellKind::kId, FieldValue<Field::kBuyerTaxId>},
        {"销售方名称", CellKind::kText, FieldValue<Field::kSellerName>},
        {"销售方税号", CellKind::kId, FieldValue<Field::kSellerTaxId>},
        {"金额", CellKind::kMoney, FieldValue<Field::kTotalAmount>},
        {"税额", CellKind::kMoney, FieldValue<Field::kTotalTax>},
        {"价税合计", CellKind::kMoney, FieldValue<Field::kTotalWithTax>},
        {"项目", CellKind::kText,
         [](const InvoiceRow& r) {
             return r.invoice ? ItemSummary(r.invoice->items) : std::string{};
         }},
        {"开票人", CellKind::kText, FieldValue<Field::kIssuer>},
        {"备注", CellKind::kText, FieldValue<Field::kRemark>},
        {"凭证信息", CellKind::kText, VoucherText},
        {"签章验证", CellKind::kText, [](const InvoiceRow& r) { return r.seal; }},
        {"证书", CellKind::kText, [](const InvoiceRow& r) { return r.certificate; }},
        {"重复", CellKind::kText, [](const InvoiceRow& r) { return r.duplicates; }},
        {"说明", CellKind::kText, [](const InvoiceRow& r) { return r.note; }},
    };
    return columns;
}

std::vector<std::string> InvoiceColumnHeaders() {
    std::vector<std::string> headers;
    for (const InvoiceColumn& c : InvoiceColumns()) headers.emplace_back(c.header);
    return headers;
}

const std::vector<ItemColumn>& ItemColumns() {
    static const std::vector<ItemColumn> columns = {
        {"文件", CellKind::kText, [](const InvoiceRow& r, std::size_t) { return r.path; }},
        {"发票号码", CellKind::kId,
         [](const InvoiceRow& r, std::size_t) { return Value(r, Field::kNumber); }},
        {"序号", CellKind::kText,
         [](const InvoiceRow&, std::size_t i) { return std::to_string(i + 1); }},
        {"项目名称", CellKind::kText, ItemFieldValue<ItemField::kName>},
        {"规格型号", CellKind::kText, ItemFieldValue<ItemField::kSpecification>},
        {"单位", CellKind::kText, ItemFieldValue<ItemField::kUnit>},
        {"数量", CellKind::kText, ItemFieldValue<ItemField::kQuantity>},
        {"单价", CellKind::kText, ItemFieldValue<ItemField::kUnitPrice>},
        {"金额", CellKind::kMoney, ItemFieldValue<ItemField::kAmount>},
        {"税率", CellKind::kText, ItemFieldValue<ItemField::kTaxRate>},
        {"税额", CellKind::kMoney, ItemFieldValue<ItemField::kTax>},
    };
    return columns;
}

// File names come from the file system as bytes.
std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) {
            return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
        };
        const unsigned lead = b(0);
        std::size_t len = 0;
        if (lead < 0x80) {
            len = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            len = (b(1) & 0xC0) == 0x80 ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
            len = b(1) >= lo && b(1) <= hi && (b(2) & 0xC0) == 0x80 ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
            len =
                b(1) >= lo && b(1) <= hi && (b(2) & 0xC0) == 0x80 && (b(3) & 0xC0) == 0x80 ? 4 : 0;
        }
        if (len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string CsvField(std::string_view text, CellKind kind) {
    std::string value = ValidUtf8(text);
    if (kind == CellKind::kId && DigitsOnly(value))
        value = "=\"" + value + "\"";
    else if (!value.empty() &&
             std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos &&
             !IsPlainNumber(value))
        value.insert(0, "'");
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string InvoiceCsv(const std::vector<InvoiceRow>& rows) {
    std::string csv = "\xEF\xBB\xBF";
    const auto& columns = InvoiceColumns();
    for (std::size_t c = 0; c < columns.size(); ++c)
        csv += (c ? "," : "") + CsvField(columns[c].header);
    csv += "\r\n";
    for (const InvoiceRow& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            csv += (c ? "," : "") + CsvField(columns[c].value(row), columns[c].kind);
        csv += "\r\n";
    }
    return csv;
}

}  // namespace ofd::cli
