#include "InvoiceCsv.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "SealReader.h"

namespace ofd::cli {

using invoice::Field;
using invoice::ItemField;

const std::vector<std::string> kInvoiceCsvColumns = {
    "文件",       "发票种类",   "发票代码",   "发票号码", "开票日期", "校验码",   "购买方名称",
    "购买方税号", "销售方名称", "销售方税号", "金额",     "税额",     "价税合计", "项目",
    "开票人",     "备注",       "签章验证",   "证书",     "重复",     "说明",
};

namespace {

// The same cap as a package's whole size: a bigger file is no OFD to read.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;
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

std::string DisagreementNote(const invoice::InvoiceData& d) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < invoice::kFieldCount; ++i)
        if (d.fields[i].disagree)
            parts.push_back(std::string(kFieldLabels[i]) + "（票面：" + d.fields[i].pageText +
                            "）");
    if (d.itemCountDisagrees)
        parts.push_back("项目数（票面：" + std::to_string(d.pageItemCount) + "项）");
    for (std::size_t k = 0; k < d.items.size(); ++k)
        for (std::size_t f = 0; f < invoice::kItemFieldCount; ++f)
            if (d.items[k].fields[f].disagree)
                parts.push_back("第" + std::to_string(k + 1) + "项" + kItemLabels[f] + "（票面：" +
                                d.items[k].fields[f].pageText + "）");
    std::string note = "附件XML与票面不一致：";
    for (std::size_t i = 0; i < parts.size() && i < kMaxDisagreementsNamed; ++i)
        note += (i ? "、" : "") + parts[i];
    if (parts.size() > kMaxDisagreementsNamed) note += "等" + std::to_string(parts.size()) + "处";
    return note;
}

bool ReadWhole(const std::filesystem::path& file, std::uintmax_t size, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
}

// Replaces every byte that does not start a well-formed UTF-8 sequence by
// U+FFFD: file names come from the file system as bytes.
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

void AppendLine(std::string& csv, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) csv += ',';
        csv += CsvField(fields[i]);
    }
    csv += "\r\n";
}

std::vector<std::string> Fields(const InvoiceRow& row) {
    std::vector<std::string> f{row.path};
    const auto value = [&](Field field) {
        return row.invoice ? row.invoice->Get(field) : std::string{};
    };
    for (Field field :
         {Field::kKind, Field::kCode, Field::kNumber, Field::kIssueDate, Field::kCheckCode,
          Field::kBuyerName, Field::kBuyerTaxId, Field::kSellerName, Field::kSellerTaxId,
          Field::kTotalAmount, Field::kTotalTax, Field::kTotalWithTax})
        f.push_back(value(field));
    f.push_back(row.invoice ? ItemSummary(row.invoice->items) : std::string{});
    f.push_back(value(Field::kIssuer));
    f.push_back(value(Field::kRemark));
    f.push_back(row.seal);
    f.push_back(row.certificate);
    f.push_back(row.duplicates);
    f.push_back(row.note);
    return f;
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
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return unreadable("文件不存在或不是普通文件");
    if (size > kMaxFileBytes) return unreadable("文件超过256MB");
    std::string bytes;
    if (!ReadWhole(file, size, bytes)) return unreadable("读取文件失败");
    try {
        auto package = Package::Open(bytes);
        row.invoice = invoice::ReadInvoice(*package);
        const SealReport seals = CheckSeals(*package);
        row.seal = ContentVerdict(seals);
        row.certificate = CertificateVerdict(seals);
    } catch (const std::bad_alloc&) {
        return unreadable("内存不足");
    } catch (const std::exception& e) {
        return unreadable(e.what());
    }
    if (!row.invoice)
        row.note = "不是发票文件";
    else if (row.invoice->Disagrees())
        row.note = DisagreementNote(*row.invoice);
}

}  // namespace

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
        if (!rows[i].invoice) continue;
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

std::string CsvField(std::string_view text) {
    std::string value = ValidUtf8(text);
    if (!value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos &&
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
    AppendLine(csv, kInvoiceCsvColumns);
    for (const InvoiceRow& row : rows) AppendLine(csv, Fields(row));
    return csv;
}

}  // namespace ofd::cli
