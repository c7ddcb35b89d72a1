#include "InvoiceQr.h"

#include <vector>

#include "InvoiceFields.h"
#include "InvoiceValues.h"

namespace ofd::invoice {
namespace {

std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.emplace_back(Trim(text.substr(start, comma - start)));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

bool Digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<QrFields> ParseInvoiceQr(std::string_view text) {
    if (text.size() > 512) return std::nullopt;
    const std::vector<std::string> p = Split(Trim(text));
    // A railway e-ticket's: "01,<type>,<number of 20 digits>,<amount>,<YYYYMMDD>,<CRC>".
    if (p.size() == 6 && p[0] == "01" && p[2].size() == 20 && Digits(p[2]) && p[4].size() == 8 &&
        Digits(p[4]))
        return QrFields{p[1], "", p[2], p[3], p[4], "", true};
    if (p.size() < 7 || p[0] != "01" || !Digits(p[3]) || p[5].size() != 8 || !Digits(p[5]))
        return std::nullopt;
    return QrFields{p[1], p[2], p[3], p[4], p[5], p[6], false};
}

Field QrAmountField(const QrFields& qr) {
    const bool fullyDigital = !qr.ticket && qr.code.empty() && qr.number.size() == 20;
    return fullyDigital ? Field::kTotalWithTax : Field::kTotalAmount;
}

void CheckAgainstQr(InvoiceData& data, std::string_view text) {
    data.qrChecked = true;
    data.qrCode = Truncated(std::string(Trim(text)), kMaxValueBytes);
    const auto qr = ParseInvoiceQr(text);
    if (!qr) return;
    const std::pair<Field, const std::string*> compared[] = {
        {Field::kCode, &qr->code},           {Field::kNumber, &qr->number},
        {Field::kIssueDate, &qr->date},      {QrAmountField(*qr), &qr->amount},
        {Field::kCheckCode, &qr->checkCode},
    };
    for (const auto& [field, qrValue] : compared) {
        Value& v = data.fields[static_cast<std::size_t>(field)];
        if (qrValue->empty() || v.text.empty()) continue;
        if (SameValue(KindOf(field), v.text, *qrValue)) continue;
        v.qrDisagree = true;
        v.qrText = CleanValue(KindOf(field), *qrValue);
    }
}

}  // namespace ofd::invoice
