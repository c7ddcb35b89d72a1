// Voucher instances written from the taxonomies' element names.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace voucherstest {

// An XBRL instance of taxonomy `code` dated `date` holding `facts`
// (element, value), all in one context whose identifier is `identifier`.
inline std::string Instance(const std::string& code, const std::string& date,
                            const std::vector<std::pair<std::string, std::string>>& facts,
                            const std::string& identifier = "20000000000000000001") {
    // The v: prefix is bound to a namespace URI built from `date` and `code`, so taxonomy "rai"
    // dated "2021-11-30" yields ".../taxonomy/2021-11-30/rai"; the one declared context, "c",
    // carries `identifier` as its entity identifier.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xbrli:xbrl "
        "xmlns:xbrli=\"http://www.xbrl.org/2003/instance\" xmlns:v=\"http://xbrl.mof.gov.cn/"
        "taxonomy/" +
        date + "/" + code +
        "\"><xbrli:context id=\"c\"><xbrli:entity>"
        "<xbrli:identifier scheme=\"http://xbrl.mof.gov.cn\">" +
        identifier + "</xbrli:identifier></xbrli:entity></xbrli:context>";
    for (const auto& [name, value] : facts) {
        // A fact named "Balance@e1" is written against context "e1", and a name without '@' is
        // written against "c"; this lets one instance hold several statement entries.
        const std::size_t at = name.find('@');  // "Name@context"
        // When there is no '@', `at` is npos and substr(0, npos) keeps the whole name.
        const std::string element = name.substr(0, at);
        const std::string context = at == std::string::npos ? "c" : name.substr(at + 1);
        // Element names and values are spliced in exactly as given, with no escaping, so facts
        // must hold no XML markup characters.
        out +=
            "<v:" + element + " contextRef=\"" + context + "\">" + value + "</v:" + element + ">";
    }
    return out + "</xbrli:xbrl>";
}

// A refunded railway e-ticket and a bank statement of two entries.
inline std::string RefundedTicket() {
    // Business type "退" marks the refund: the tests expect the refunded 90.50, not the 181.00
    // fare, to become the negative total, with 83.03 + 7.47 = 90.50 as its net and tax.
    return Instance("rai", "2021-11-30",
                    {{"TypeOfVoucher", "电子发票（铁路电子客票）"},
                     {"TypeOfBusiness", "退"},
                     {"ElectronicInvoiceRailwayETicketNumber", "22119130671000000050"},
                     {"DateOfIssue", "2022-03-18"},
                     {"Fare", "181.00"},
                     {"AmountRefunded", "90.50"},
                     {"TotalAmountExcludingTax", "83.03"},
                     {"TaxAmount", "7.47"},
                     {"TrainNumber", "G7101"}});
}

inline std::string TwoEntryStatement() {
    // Each entry's date, amount and balance share a context: e1 is a debit of 100.00 leaving
    // 900.00, and e2 is a credit of 250.00 leaving 1150.00.
    return Instance("bkrs", "2021-11-30",
                    {{"AccountNumber", "6222020200000001"},
                     {"NumberOfBankStatement", "S202301"},
                     {"DateOfTransaction@e1", "2023-01-03"},
                     {"DebitAmount@e1", "100.00"},
                     {"Balance@e1", "900.00"},
                     {"DateOfTransaction@e2", "2023-01-09"},
                     {"CreditAmount@e2", "250.00"},
                     {"Balance@e2", "1150.00"}});
}

}  // namespace voucherstest
