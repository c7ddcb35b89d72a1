#include "InvoiceXlsx.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "InvoiceValues.h"
#include "support/ReplaceFile.h"

namespace ofd::cli {
namespace {

struct Formats {
    lxw_format* header;
    lxw_format* text;
    lxw_format* money;
    lxw_format* date;
    lxw_format* totalLabel;
    lxw_format* total;
};

Formats MakeFormats(lxw_workbook* wb) {
    Formats f{};
    f.header = workbook_add_format(wb);
    format_set_bold(f.header);
    format_set_bg_color(f.header, 0xDDEBF7);
    f.text = workbook_add_format(wb);
    format_set_num_format(f.text, "@");
    f.money = workbook_add_format(wb);
    format_set_num_format(f.money, "0.00");
    f.date = workbook_add_format(wb);
    format_set_num_format(f.date, "yyyy-mm-dd");
    f.totalLabel = workbook_add_format(wb);
    format_set_bold(f.totalLabel);
    f.total = workbook_add_format(wb);
    format_set_bold(f.total);
    format_set_num_format(f.total, "0.00");
    return f;
}

// What a worksheet cell may hold: valid UTF-8 without the control
// characters XML 1.0 cannot carry.
std::string CellText(std::string_view raw) {
    std::string s = ValidUtf8(raw);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
    return s;
}

// "2020-10-10" as a date.
std::optional<lxw_datetime> Date(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    return lxw_datetime{y, m, d, 0, 0, 0};
}

void WriteCell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, CellKind kind, const std::string& value,
               const Formats& f) {
    if (value.empty()) return;
    if (kind == CellKind::kMoney) {
        if (auto v = AmountValue(value)) {
            worksheet_write_number(ws, r, c, *v, f.money);
            return;
        }
    } else if (kind == CellKind::kDate) {
        if (auto d = Date(value)) {
            worksheet_write_datetime(ws, r, c, &*d, f.date);
            return;
        }
    }
    worksheet_write_string(ws, r, c, CellText(value).c_str(),
                           kind == CellKind::kId ? f.text : nullptr);
}

bool IsBankRow(const InvoiceRow& row) {
    return row.invoice && !IsInvoiceRow(row);
}

std::string ColumnName(lxw_col_t c) {
    std::string name;
    for (int n = c + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// The column widths, in characters, that show a typical value whole.
double Width(const char* header, CellKind kind) {
    if (kind == CellKind::kMoney) return 12;
    if (kind == CellKind::kDate) return 11;
    if (kind == CellKind::kId) return 22;
    return std::string_view(header) == "文件" ? 40 : 24;
}

void WriteInvoices(lxw_workbook* wb, const std::vector<InvoiceRow>& rows, const Formats& f) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, "发票");
    const auto& columns = InvoiceColumns();
    const auto last = static_cast<lxw_col_t>(columns.size() - 1);
    for (lxw_col_t c = 0; c <= last; ++c) {
        worksheet_write_string(ws, 0, c, columns[c].header, f.header);
        worksheet_set_column(ws, c, c, Width(columns[c].header, columns[c].kind),
                             columns[c].kind == CellKind::kId ? f.text : nullptr);
    }
    lxw_row_t r = 1;
    for (const InvoiceRow& row : rows) {
        if (IsBankRow(row)) continue;  // on a sheet of their own, not summed
        for (lxw_col_t c = 0; c <= last; ++c)
            WriteCell(ws, r, c, columns[c].kind, columns[c].value(row), f);
        ++r;
    }
    worksheet_freeze_panes(ws, 1, 0);
    worksheet_autofilter(ws, 0, 0, r - 1, last);
    // The total row stands below the filtered range; SUBTOTAL(109, …) sums
    // the rows a filter shows. Its cached value is the sum of all, in cents.
    worksheet_write_string(ws, r + 1, 0, "合计", f.totalLabel);
    for (lxw_col_t c = 0; c <= last; ++c) {
        if (columns[c].kind != CellKind::kMoney) continue;
        // Each amount is within kMaxAmount; however many there are, their
        // cents do not overflow 128 bits.
        __int128 cents = 0;
        for (const InvoiceRow& row : rows)
            if (auto v = AmountValue(columns[c].value(row)); v && !IsBankRow(row))
                cents += static_cast<long long>(*v * 100 + (*v < 0 ? -0.5 : 0.5));
        const std::string col = ColumnName(c);
        const std::string formula = "=SUBTOTAL(109," + col + "2:" + col + std::to_string(r) + ")";
        worksheet_write_formula_num(ws, r + 1, c, formula.c_str(), f.total,
                                    static_cast<double>(cents) / 100);
    }
}

// A column of a bank voucher's sheet: the voucher's field of that name.
struct BankColumn {
    const char* header;
    CellKind kind;
};

std::string DetailOf(const std::vector<invoice::VoucherField>& fields, std::string_view label) {
    for (const invoice::VoucherField& d : fields)
        if (d.label == label) return d.value;
    return {};
}

// One sheet of rows that are not invoices: each file's row (a receipt) or
// each of its entries (a statement), under the voucher's own field names.
void WriteBankSheet(lxw_workbook* wb, const char* name, invoice::VoucherKind kind,
                    const std::vector<BankColumn>& columns, const std::vector<InvoiceRow>& rows,
                    const Formats& f) {
    const bool any = std::any_of(rows.begin(), rows.end(), [&](const InvoiceRow& r) {
        return r.invoice && r.invoice->kind == kind;
    });
    if (!any) return;
    lxw_worksheet* ws = workbook_add_worksheet(wb, name);
    const char* fixed[] = {"文件", "签章验证"};
    const auto last = static_cast<lxw_col_t>(columns.size() + 1);
    worksheet_write_string(ws, 0, 0, fixed[0], f.header);
    worksheet_set_column(ws, 0, 0, Width(fixed[0], CellKind::kText), nullptr);
    for (lxw_col_t c = 0; c < columns.size(); ++c) {
        worksheet_write_string(ws, 0, c + 1, columns[c].header, f.header);
        worksheet_set_column(ws, c + 1, c + 1, Width(columns[c].header, columns[c].kind),
                             columns[c].kind == CellKind::kId ? f.text : nullptr);
    }
    worksheet_write_string(ws, 0, last, fixed[1], f.header);
    worksheet_set_column(ws, last, last, Width(fixed[1], CellKind::kText), nullptr);
    lxw_row_t r = 1;
    auto write = [&](const InvoiceRow& row, const std::vector<invoice::VoucherField>& head,
                     const std::vector<invoice::VoucherField>* entry) {
        WriteCell(ws, r, 0, CellKind::kText, row.path, f);
        for (lxw_col_t c = 0; c < columns.size(); ++c) {
            std::string v = entry ? DetailOf(*entry, columns[c].header) : std::string{};
            if (v.empty()) v = DetailOf(head, columns[c].header);
            WriteCell(ws, r, c + 1, columns[c].kind, v, f);
        }
        WriteCell(ws, r, last, CellKind::kText, row.seal, f);
        ++r;
    };
    for (const InvoiceRow& row : rows) {
        if (!row.invoice || row.invoice->kind != kind) continue;
        if (row.invoice->lines.empty()) write(row, row.invoice->details, nullptr);
        for (const auto& entry : row.invoice->lines) write(row, row.invoice->details, &entry);
    }
    worksheet_freeze_panes(ws, 1, 0);
    worksheet_autofilter(ws, 0, 0, r > 1 ? r - 1 : 1, last);
}

void WriteBankVouchers(lxw_workbook* wb, const std::vector<InvoiceRow>& rows, const Formats& f) {
    WriteBankSheet(wb, "银行电子回单", invoice::VoucherKind::kBankReceipt,
                   {{"回单编号", CellKind::kId},
                    {"流水号", CellKind::kId},
                    {"记账日期", CellKind::kDate},
                    {"付款人户名", CellKind::kText},
                    {"付款人账号", CellKind::kId},
                    {"付款人开户行", CellKind::kText},
                    {"收款人户名", CellKind::kText},
                    {"收款人账号", CellKind::kId},
                    {"收款人开户行", CellKind::kText},
                    {"金额", CellKind::kMoney},
                    {"币种", CellKind::kText},
                    {"用途", CellKind::kText},
                    {"摘要", CellKind::kText}},
                   rows, f);
    WriteBankSheet(wb, "银行对账单", invoice::VoucherKind::kBankStatement,
                   {{"账号", CellKind::kId},
                    {"户名", CellKind::kText},
                    {"交易日期", CellKind::kDate},
                    {"摘要", CellKind::kText},
                    {"借方金额", CellKind::kMoney},
                    {"贷方金额", CellKind::kMoney},
                    {"金额", CellKind::kMoney},
                    {"余额", CellKind::kMoney},
                    {"对方户名", CellKind::kText},
                    {"对方账号", CellKind::kId},
                    {"流水号", CellKind::kId}},
                   rows, f);
}

void WriteItems(lxw_workbook* wb, const std::vector<InvoiceRow>& rows, const Formats& f) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, "项目");
    const auto& columns = ItemColumns();
    const auto last = static_cast<lxw_col_t>(columns.size() - 1);
    for (lxw_col_t c = 0; c <= last; ++c) {
        worksheet_write_string(ws, 0, c, columns[c].header, f.header);
        worksheet_set_column(ws, c, c, Width(columns[c].header, columns[c].kind), nullptr);
    }
    lxw_row_t r = 1;
    for (const InvoiceRow& row : rows) {
        if (!row.invoice) continue;
        for (std::size_t i = 0; i < row.invoice->items.size(); ++i, ++r)
            for (lxw_col_t c = 0; c <= last; ++c)
                WriteCell(ws, r, c, columns[c].kind, columns[c].value(row, i), f);
    }
    worksheet_freeze_panes(ws, 1, 0);
    worksheet_autofilter(ws, 0, 0, r > 1 ? r - 1 : 1, last);
}

}  // namespace

bool WriteInvoiceXlsx(const std::filesystem::path& file, const std::vector<InvoiceRow>& rows,
                      std::string& error) {
    namespace fs = std::filesystem;
    // The library opens its file by name, following links: it writes into a
    // folder of its own, new, beside the target (mkdtemp: no one else's).
    std::string folder = file.string() + ".tmpXXXXXX";
    if (!::mkdtemp(folder.data())) {
        error = std::strerror(errno);
        return false;
    }
    struct RemoveFolder {
        const std::string& path;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removeFolder{folder};
    const fs::path temp = fs::path(folder) / "book.xlsx";
    lxw_workbook* wb = workbook_new(temp.c_str());
    if (!wb) {
        error = "无法创建工作簿";
        return false;
    }
    const Formats f = MakeFormats(wb);
    WriteInvoices(wb, rows, f);
    WriteItems(wb, rows, f);
    WriteBankVouchers(wb, rows, f);
    const lxw_error closed = workbook_close(wb);
    if (closed != LXW_NO_ERROR) {
        error = lxw_strerror(closed);
        return false;
    }
    // Written again through ReplaceFile, which flushes it to disk before the
    // rename: the library writes through stdio and leaves that to the caller.
    std::ifstream in(temp, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || !ReplaceFile(file, bytes.str())) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ofd::cli
