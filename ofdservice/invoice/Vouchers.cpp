#include "Vouchers.h"

#include <algorithm>
#include <map>
#include <set>

#include "InvoiceValues.h"

namespace ofd::invoice {
namespace {

// Facts read from an instance, at most this many: a statement of a busy
// account runs to thousands of entries.
constexpr std::size_t kMaxFacts = 100000;
constexpr std::size_t kMaxLines = 5000;

// Element names as compared: ASCII lower case, "-", "_" and "." dropped.
std::string Norm(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

bool Has(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

struct Fact {
    std::string name;     // normalised local name
    std::string context;  // contextRef
    std::string value;    // trimmed text; "" for a nil fact
};

// How a field is found: by exact names first, else by a name holding every
// part of one of `parts` (for taxonomies whose names are not known here).
struct Rule {
    const char* label;
    ValueKind kind;
    std::vector<std::string_view> names;
    std::vector<std::vector<std::string_view>> parts = {};
};

bool Matches(const Rule& r, std::string_view name) {
    if (std::find(r.names.begin(), r.names.end(), name) != r.names.end()) return true;
    return std::any_of(r.parts.begin(), r.parts.end(), [&](const auto& all) {
        return std::all_of(all.begin(), all.end(),
                           [&](std::string_view p) { return Has(name, p); });
    });
}

const std::vector<Rule>& TicketRules() {
    static const std::vector<Rule> rules = {
        {"电子客票号", ValueKind::kId, {"eticketnumber", "numberofeticket"}},
        {"乘车日期", ValueKind::kDate, {"traveldate", "dateoftravel"}},
        {"车次", ValueKind::kText, {"trainnumber"}},
        {"出发站", ValueKind::kText, {"departurestation"}},
        {"到达站", ValueKind::kText, {"destinationstation", "arrivalstation"}},
        {"开车时间", ValueKind::kText, {"departuretime"}},
        {"席别", ValueKind::kText, {"seatlevel", "seatclass"}},
        {"车厢", ValueKind::kText, {"carriage"}},
        {"座位", ValueKind::kText, {"seat", "seatnumber"}},
        {"票价", ValueKind::kMoney, {"fare", "ticketprice"}},
        {"金额", ValueKind::kMoney, {"totalamountexcludingtax", "amountexcludingtax"}},
        {"税率", ValueKind::kRate, {"taxrate"}},
        {"税额", ValueKind::kMoney, {"taxamount", "totaltaxamount"}},
        {"购买方名称", ValueKind::kText, {"nameofpurchaser", "purchasername"}},
        {"统一社会信用代码",
         ValueKind::kId,
         {"unifiedsocialcreditcodeofpurchaser",
          "taxpayeridentificationnumberunifiedsocialcreditcodeofpurchaser"}},
        {"乘车人", ValueKind::kText, {"name", "nameofpassenger", "passengername"}},
        {"证件号码", ValueKind::kText, {"idnumber", "identitycardnumber"}},
        {"业务类型", ValueKind::kText, {"typeofbusiness"}},
        {"退票金额", ValueKind::kMoney, {"amountrefunded"}},
        {"原发票号码", ValueKind::kId, {"numberoforiginalinvoice"}},
    };
    return rules;
}

const std::vector<Rule>& AirRules() {
    static const std::vector<Rule> rules = {
        {"电子客票号码", ValueKind::kId, {"eticketnumber", "numberofeticket"}},
        {"旅客姓名", ValueKind::kText, {"nameofpassenger", "passengername", "name"}},
        {"有效身份证件号码", ValueKind::kText, {"idnumber", "identitycardnumber"}},
        {"航班号", ValueKind::kText, {"flightnumber", "numberofflight"}, {{"flight", "number"}}},
        {"出发地",
         ValueKind::kText,
         {"departurestation", "placeofdeparture"},
         {{"departure", "airport"}}},
        {"到达地",
         ValueKind::kText,
         {"destinationstation", "placeofdestination"},
         {{"destination", "airport"}, {"arrival", "airport"}}},
        {"乘机日期", ValueKind::kDate, {"dateofflight", "flightdate", "traveldate"}},
        {"舱位等级", ValueKind::kText, {"classofseat", "seatclass", "cabinclass"}},
        {"票价", ValueKind::kMoney, {"fare", "ticketprice"}},
        {"燃油附加费", ValueKind::kMoney, {"fuelsurcharge"}, {{"fuel"}}},
        {"民航发展基金",
         ValueKind::kMoney,
         {"civilaviationdevelopmentfund"},
         {{"development", "fund"}}},
        {"金额", ValueKind::kMoney, {"totalamountexcludingtax", "amountexcludingtax"}},
        {"税率", ValueKind::kRate, {"taxrate"}},
        {"税额", ValueKind::kMoney, {"taxamount", "totaltaxamount"}},
        {"合计",
         ValueKind::kMoney,
         {"totalamount", "totalamountincludingtax", "taxincludedamountinfigures"}},
        {"购买方名称", ValueKind::kText, {"nameofpurchaser", "purchasername"}},
        {"统一社会信用代码", ValueKind::kId, {"unifiedsocialcreditcodeofpurchaser"}},
        {"业务类型", ValueKind::kText, {"typeofbusiness"}},
    };
    return rules;
}

const std::vector<Rule>& ReceiptRules() {
    static const std::vector<Rule> rules = {
        {"回单编号", ValueKind::kId, {"numberofbankelectronicreceipt", "receiptnumber"}},
        {"流水号", ValueKind::kId, {"transactionserialnumber", "serialnumber", "journalnumber"}},
        {"记账日期",
         ValueKind::kDate,
         {"dateofbookkeeping", "dateoftransaction", "transactiondate"}},
        {"付款人户名", ValueKind::kText, {"accountnameofpayer", "nameofpayer"}},
        {"付款人账号", ValueKind::kId, {"accountnumberofpayer"}},
        {"付款人开户行", ValueKind::kText, {"openingbankofpayer", "bankofpayer"}},
        {"收款人户名", ValueKind::kText, {"accountnameofpayee", "nameofpayee"}},
        {"收款人账号", ValueKind::kId, {"accountnumberofpayee"}},
        {"收款人开户行", ValueKind::kText, {"openingbankofpayee", "bankofpayee"}},
        {"金额", ValueKind::kMoney, {"transactionamountinfigures", "amountinfigures", "amount"}},
        {"币种", ValueKind::kText, {"currency"}},
        {"用途", ValueKind::kText, {"usage", "purpose"}},
        {"摘要", ValueKind::kText, {"summary", "abstract"}},
        {"附言", ValueKind::kText, {"postscript", "notes"}},
    };
    return rules;
}

// A statement: the account it is of, then each entry's fields.
const std::vector<Rule>& StatementRules() {
    static const std::vector<Rule> rules = {
        {"账号", ValueKind::kId, {"accountnumber", "bankaccountnumber"}},
        {"户名", ValueKind::kText, {"accountname", "nameofaccount"}},
        {"开户行", ValueKind::kText, {"openingbank", "nameofbank"}},
        {"币种", ValueKind::kText, {"currency"}},
        {"起始日期", ValueKind::kDate, {"startdate", "begindate"}, {{"start", "date"}}},
        {"截止日期", ValueKind::kDate, {"enddate"}, {{"end", "date"}}},
    };
    return rules;
}

const std::vector<Rule>& StatementLineRules() {
    static const std::vector<Rule> rules = {
        {"交易日期", ValueKind::kDate, {"dateoftransaction", "transactiondate"}, {{"date"}}},
        {"摘要", ValueKind::kText, {"summary", "abstract", "usage"}, {{"summary"}, {"usage"}}},
        {"借方金额", ValueKind::kMoney, {"debitamount", "amountofdebit"}, {{"debit"}}},
        {"贷方金额", ValueKind::kMoney, {"creditamount", "amountofcredit"}, {{"credit"}}},
        {"金额", ValueKind::kMoney, {"transactionamount", "amount"}},
        {"余额", ValueKind::kMoney, {"balance", "accountbalance"}, {{"balance"}}},
        {"对方户名", ValueKind::kText, {}, {{"counterparty", "name"}, {"opposite", "name"}}},
        {"对方账号", ValueKind::kId, {}, {{"counterparty", "account"}, {"opposite", "account"}}},
        {"流水号", ValueKind::kId, {"serialnumber"}, {{"serial"}}},
    };
    return rules;
}

// The first fact a rule finds, cleaned as its kind; "" when none.
std::string Find(const std::vector<const Fact*>& facts, const Rule& rule) {
    for (const Fact* f : facts)
        if (!f->value.empty() && Matches(rule, f->name)) return CleanValue(rule.kind, f->value);
    return {};
}

std::vector<VoucherField> Details(const std::vector<const Fact*>& facts,
                                  const std::vector<Rule>& rules) {
    std::vector<VoucherField> out;
    for (const Rule& r : rules)
        if (std::string v = Find(facts, r); !v.empty())
            out.push_back(
                {r.label, Truncated(std::move(v), kMaxValueBytes), r.kind == ValueKind::kMoney});
    return out;
}

const std::string* Detail(const Voucher& v, std::string_view label) {
    for (const VoucherField& f : v.details)
        if (f.label == label) return &f.value;
    return nullptr;
}

std::string Negative(const std::string& amount) {
    if (amount.empty() || amount[0] == '-') return amount;
    return "-" + amount;
}

// The taxonomy's code in a namespace ".../taxonomy/<date>/<code>[/...]".
std::string TaxonomyCode(std::string_view ns) {
    const std::size_t at = ns.find("/taxonomy/");
    if (at == std::string_view::npos) return {};
    std::string_view rest = ns.substr(at + 10);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    rest = rest.substr(slash + 1);
    return std::string(rest.substr(0, rest.find('/')));
}

VoucherKind KindOfCode(std::string_view code) {
    if (code == "rai") return VoucherKind::kRailwayTicket;
    if (code == "bker") return VoucherKind::kBankReceipt;
    if (code == "bkrs") return VoucherKind::kBankStatement;
    return VoucherKind::kInvoice;
}

class InstanceReader {
  public:
    // `identifier`: the first context's entity identifier, a voucher's
    // number where no fact carries it.
    explicit InstanceReader(std::string identifier) : m_identifier(std::move(identifier)) {}

    std::optional<Voucher> Read(xml::Node root) {
        for (xml::Node n = xml::FirstElement(root); n && m_facts.size() < kMaxFacts;
             n = xml::NextElement(n))
            Collect(n, "");
        Voucher v;
        v.kind = KindOfTitle(Value("typeofvoucher"));
        if (v.kind == VoucherKind::kInvoice) v.kind = KindOfCode(m_code);
        if (v.kind == VoucherKind::kInvoice && (Named({"flight"}) || Named({"fuelsurcharge"})))
            v.kind = VoucherKind::kAirItinerary;
        if (v.kind == VoucherKind::kInvoice) return std::nullopt;
        v.taxonomy = m_code;
        std::vector<const Fact*> all;
        for (const Fact& f : m_facts) all.push_back(&f);
        switch (v.kind) {
            case VoucherKind::kRailwayTicket:
            case VoucherKind::kAirItinerary:
                Ticket(v, all);
                break;
            case VoucherKind::kBankReceipt:
                Receipt(v, all);
                break;
            case VoucherKind::kBankStatement:
                Statement(v);
                break;
            case VoucherKind::kInvoice:
                break;
        }
        return v;
    }

  private:
    // A fact, or a tuple whose facts are its children (each tuple an entry).
    void Collect(xml::Node n, const std::string& tuple) {
        const std::string name = Norm(xml::LocalName(n));
        if (name == "context" || name == "unit" || name == "schemaref" || name == "rolereference" ||
            name == "arcrolereference" || name == "footnotelink")
            return;
        if (m_code.empty() && n->ns && n->ns->href)
            m_code = TaxonomyCode(reinterpret_cast<const char*>(n->ns->href));
        if (xml::FirstElement(n)) {
            const std::string id = "tuple" + std::to_string(m_tuples++);
            for (xml::Node c = xml::FirstElement(n); c && m_facts.size() < kMaxFacts;
                 c = xml::NextElement(c))
                Collect(c, id);
            return;
        }
        std::string context =
            tuple.empty() ? std::string(xml::Attr(n, "contextRef").value_or("")) : tuple;
        m_facts.push_back({name, std::move(context), std::string(Trim(xml::Text(n)))});
    }

    std::string Value(std::string_view name) const {
        for (const Fact& f : m_facts)
            if (f.name == name && !f.value.empty()) return f.value;
        return {};
    }

    bool Named(std::vector<std::string_view> parts) const {
        return std::any_of(m_facts.begin(), m_facts.end(), [&](const Fact& f) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](std::string_view p) { return Has(f.name, p); });
        });
    }

    void Ticket(Voucher& v, const std::vector<const Fact*>& all) {
        const bool rail = v.kind == VoucherKind::kRailwayTicket;
        v.details = Details(all, rail ? TicketRules() : AirRules());
        FieldSet& f = v.fields;
        f[Field::kKind] = Value("typeofvoucher");
        if (f[Field::kKind].empty()) f[Field::kKind] = VoucherKindName(v.kind);
        for (std::string_view n : {"electronicinvoicerailwayeticketnumber", "numberofinvoice",
                                   "invoicenumber", "electronicinvoicenumber"})
            if (f[Field::kNumber].empty()) f[Field::kNumber] = Value(n);
        if (f[Field::kNumber].empty()) f[Field::kNumber] = m_identifier;
        for (std::string_view n : {"dateofissue", "issuedate", "dateofinvoice"})
            if (f[Field::kIssueDate].empty()) f[Field::kIssueDate] = Value(n);
        const std::string* business = Detail(v, "业务类型");
        v.refund = business && (business->find("退") != std::string::npos);
        auto take = [&](Field field, std::initializer_list<std::string_view> labels) {
            for (std::string_view l : labels)
                if (const std::string* d = Detail(v, l); d && f[field].empty()) f[field] = *d;
        };
        // A railway fare is the total with tax; an itinerary adds fees to its fare.
        take(Field::kTotalWithTax, rail ? std::initializer_list<std::string_view>{"票价", "合计"}
                                        : std::initializer_list<std::string_view>{"合计", "票价"});
        if (v.refund) {
            if (const std::string* refunded = Detail(v, "退票金额"))
                f[Field::kTotalWithTax] = *refunded;
        }
        take(Field::kTotalAmount, {"金额"});
        take(Field::kTotalTax, {"税额"});
        take(Field::kBuyerName, {"购买方名称"});
        take(Field::kBuyerTaxId, {"统一社会信用代码"});
        f[Field::kSellerName] = Value("issueparty");
        f[Field::kRemark] = Value("remarks");
        if (v.refund)
            for (Field money : {Field::kTotalWithTax, Field::kTotalAmount, Field::kTotalTax})
                f[money] = Negative(f[money]);
        JoinSeat(v);
    }

    // "01车05C号 软卧": carriage, seat and class read as one, as printed.
    static void JoinSeat(Voucher& v) {
        std::string seat;
        for (std::string_view part : {"车厢", "座位", "席别"}) {
            auto it = std::find_if(v.details.begin(), v.details.end(),
                                   [&](const VoucherField& d) { return d.label == part; });
            if (it == v.details.end()) continue;
            seat += (part == "席别" && !seat.empty() ? " " : "") + it->value;
            if (part != "座位") v.details.erase(it);
        }
        for (VoucherField& d : v.details)
            if (d.label == "座位") d.value = seat;
    }

    void Receipt(Voucher& v, const std::vector<const Fact*>& all) {
        v.details = Details(all, ReceiptRules());
        FieldSet& f = v.fields;
        f[Field::kKind] = VoucherKindName(v.kind);
        if (const std::string* n = Detail(v, "回单编号")) f[Field::kNumber] = *n;
        if (f[Field::kNumber].empty()) f[Field::kNumber] = m_identifier;
        if (const std::string* d = Detail(v, "记账日期")) f[Field::kIssueDate] = *d;
        if (f[Field::kIssueDate].empty()) f[Field::kIssueDate] = Value("issuedate");
        if (const std::string* a = Detail(v, "金额")) f[Field::kTotalWithTax] = *a;
    }

    // The facts of the first fact's context describe the account; those of
    // other contexts (or tuples) are the entries, one per context. Where all
    // share one context, a concept given again starts the next entry.
    void Statement(Voucher& v) {
        std::map<std::string, int> count;
        for (const Fact& f : m_facts) ++count[f.name];
        const std::string main = m_facts.empty() ? std::string{} : m_facts.front().context;
        const bool oneContext = std::all_of(m_facts.begin(), m_facts.end(),
                                            [&](const Fact& f) { return f.context == main; });
        std::vector<const Fact*> header;
        std::vector<std::vector<const Fact*>> entries;
        std::map<std::string, std::size_t> entryOf;  // context -> entry
        std::set<std::string> inEntry;               // concepts of the last entry, one context
        for (const Fact& f : m_facts) {
            if (oneContext ? count[f.name] == 1 : f.context == main) {
                header.push_back(&f);
            } else if (oneContext) {
                if (entries.empty() || inEntry.count(f.name))
                    entries.emplace_back(), inEntry.clear();
                inEntry.insert(f.name);
                entries.back().push_back(&f);
            } else {
                auto [it, added] = entryOf.try_emplace(f.context, entries.size());
                if (added) entries.emplace_back();
                entries[it->second].push_back(&f);
            }
        }
        v.details = Details(header, StatementRules());
        for (const auto& entry : entries) {
            if (v.lines.size() >= kMaxLines) break;
            std::vector<VoucherField> line = Details(entry, StatementLineRules());
            if (!line.empty()) v.lines.push_back(std::move(line));
        }
        FieldSet& f = v.fields;
        f[Field::kKind] = VoucherKindName(v.kind);
        f[Field::kNumber] = Value("numberofbankstatement");
        if (f[Field::kNumber].empty()) f[Field::kNumber] = m_identifier;
        for (std::string_view n : {"issuedate", "dateofissue", "enddate"})
            if (f[Field::kIssueDate].empty()) f[Field::kIssueDate] = Value(n);
    }

    std::string m_identifier;
    std::vector<Fact> m_facts;
    std::string m_code;
    int m_tuples = 0;
};

std::string FirstIdentifier(xml::Node root) {
    for (xml::Node c = xml::FirstElement(root); c; c = xml::NextElement(c)) {
        if (!xml::Is(c, "context")) continue;
        xml::Node id = xml::Child(xml::Child(c, "entity"), "identifier");
        return id ? std::string(Trim(xml::Text(id))) : std::string{};
    }
    return {};
}

// A printed label and the field it stands for on a voucher's page.
struct PageLabel {
    std::vector<std::string_view> labels;
    const char* field;  // the detail's label
    ValueKind kind;
};

const std::vector<PageLabel>& TicketLabels() {
    static const std::vector<PageLabel> labels = {
        {{"电子客票号", "电子客票号码"}, "电子客票号", ValueKind::kId},
        {{"票价"}, "票价", ValueKind::kMoney},
        {{"金额"}, "金额", ValueKind::kMoney},
        {{"税率"}, "税率", ValueKind::kRate},
        {{"税额"}, "税额", ValueKind::kMoney},
        {{"购买方名称"}, "购买方名称", ValueKind::kText},
        {{"统一社会信用代码", "纳税人识别号"}, "统一社会信用代码", ValueKind::kId},
        {{"原发票号码"}, "原发票号码", ValueKind::kId},
        {{"航班号"}, "航班号", ValueKind::kText},
        {{"旅客姓名"}, "旅客姓名", ValueKind::kText},
    };
    return labels;
}

const std::vector<PageLabel>& ReceiptLabels() {
    static const std::vector<PageLabel> labels = {
        {{"回单编号", "回单号", "回单号码"}, "回单编号", ValueKind::kId},
        {{"流水号", "交易流水号"}, "流水号", ValueKind::kId},
        {{"记账日期", "交易日期", "日期"}, "记账日期", ValueKind::kDate},
        {{"付款人户名", "付款人名称", "付款人", "付款方户名"}, "付款人户名", ValueKind::kText},
        {{"付款人账号", "付款方账号"}, "付款人账号", ValueKind::kId},
        {{"付款人开户行", "付款方开户行"}, "付款人开户行", ValueKind::kText},
        {{"收款人户名", "收款人名称", "收款人", "收款方户名"}, "收款人户名", ValueKind::kText},
        {{"收款人账号", "收款方账号"}, "收款人账号", ValueKind::kId},
        {{"收款人开户行", "收款方开户行"}, "收款人开户行", ValueKind::kText},
        {{"小写", "金额（小写）", "金额(小写)", "交易金额"}, "金额", ValueKind::kMoney},
        {{"币种"}, "币种", ValueKind::kText},
        {{"用途"}, "用途", ValueKind::kText},
        {{"摘要"}, "摘要", ValueKind::kText},
        {{"附言"}, "附言", ValueKind::kText},
    };
    return labels;
}

// The largest text naming a voucher, and the kind it names.
VoucherKind PageKind(const std::vector<PageWord>& page) {
    VoucherKind kind = VoucherKind::kInvoice;
    double size = 0;
    for (const PageWord& w : page) {
        if (Has(w.text, ":") || Has(w.text, "：")) continue;
        const VoucherKind k = KindOfTitle(w.text);
        if (k != VoucherKind::kInvoice && w.y1 - w.y0 > size) kind = k, size = w.y1 - w.y0;
    }
    return kind;
}

void AddDetail(Voucher& v, const char* label, std::string value, ValueKind kind) {
    value = CleanValue(kind, value);
    if (value.empty() || Detail(v, label)) return;
    v.details.push_back(
        {label, Truncated(std::move(value), kMaxValueBytes), kind == ValueKind::kMoney});
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A train number: a letter of the train's class and up to four digits ("G7101").
bool IsTrainNumber(std::string_view s) {
    if (s.size() < 2 || s.size() > 5 ||
        std::string_view("GDCZTKYLS").find(s[0]) == std::string_view::npos)
        return false;
    return std::all_of(s.begin() + 1, s.end(), IsDigit);
}

// What a ticket prints without a label: train, stations, date, time, seat,
// passenger, and the business when it is not a sale.
void TicketTexts(Voucher& v, const std::vector<std::vector<std::string>>& lines) {
    for (const auto& line : lines) {
        for (std::size_t k = 0; k < line.size(); ++k) {
            const std::string& t = line[k];
            if (IsTrainNumber(t)) AddDetail(v, "车次", t, ValueKind::kText);
            // "南京站": a station, the first the one of departure.
            if (t.ends_with("站") && t.size() > 3 && !Has(t, ":") && !Has(t, "："))
                AddDetail(v, Detail(v, "出发站") ? "到达站" : "出发站", t.substr(0, t.size() - 3),
                          ValueKind::kText);
            if (t.size() == 17 && Has(t, "年") && Has(t, "月") && t.ends_with("日"))
                AddDetail(v, "乘车日期", t, ValueKind::kDate);
            if (t.ends_with("开") && Has(t, ":"))
                AddDetail(v, "开车时间", t.substr(0, t.size() - 3), ValueKind::kText);
            if (Has(t, "车") && t.ends_with("号") && IsDigit(t[0]))
                AddDetail(v, "座位", t, ValueKind::kText);
            if (Has(t, "****") && k > 0) {
                AddDetail(v, "乘车人", line[k - 1], ValueKind::kText);
                AddDetail(v, "证件号码", t, ValueKind::kText);
            } else if (Has(t, "****") && k + 1 < line.size()) {
                AddDetail(v, "证件号码", t, ValueKind::kText);
                AddDetail(v, "乘车人", line[k + 1], ValueKind::kText);
            }
            if (t == "退" || t == "退票" || t == "换开" || t == "改签")
                AddDetail(v, "业务类型", t, ValueKind::kText);
        }
    }
}

}  // namespace

std::optional<Voucher> ReadVoucherPage(const std::vector<std::vector<PageWord>>& pages) {
    if (pages.empty()) return std::nullopt;
    Voucher v;
    v.kind = PageKind(pages.front());
    if (v.kind == VoucherKind::kInvoice || v.kind == VoucherKind::kBankStatement)
        return std::nullopt;  // a statement's entries are not read off its layout
    const bool ticket = IsInvoiceKind(v.kind);
    std::string number, date;
    for (const auto& page : pages) {
        for (const LabeledValue& lv : LabeledValues(page)) {
            if (lv.label == "发票号码") number = number.empty() ? lv.value : number;
            if (lv.label == "开票日期") date = date.empty() ? lv.value : date;
            for (const PageLabel& p : ticket ? TicketLabels() : ReceiptLabels())
                if (std::find(p.labels.begin(), p.labels.end(), lv.label) != p.labels.end())
                    AddDetail(v, p.field, lv.value, p.kind);
        }
        if (ticket) TicketTexts(v, PageLines(page));
    }
    FieldSet& f = v.fields;
    f[Field::kKind] = VoucherKindName(v.kind);
    if (ticket) {
        f[Field::kNumber] = number;
        f[Field::kIssueDate] = date;
        const std::string* business = Detail(v, "业务类型");
        v.refund = business && Has(*business, "退");
        for (auto [field, label] : {std::pair{Field::kTotalWithTax, "票价"},
                                    {Field::kTotalAmount, "金额"},
                                    {Field::kTotalTax, "税额"},
                                    {Field::kBuyerName, "购买方名称"},
                                    {Field::kBuyerTaxId, "统一社会信用代码"}})
            if (const std::string* d = Detail(v, label))
                f[field] = v.refund && KindOf(field) == ValueKind::kMoney ? Negative(*d) : *d;
    } else {
        if (const std::string* n = Detail(v, "回单编号")) f[Field::kNumber] = *n;
        if (const std::string* d = Detail(v, "记账日期")) f[Field::kIssueDate] = *d;
        if (const std::string* a = Detail(v, "金额")) f[Field::kTotalWithTax] = *a;
    }
    return v;
}

const char* VoucherKindName(VoucherKind kind) {
    switch (kind) {
        case VoucherKind::kInvoice:
            return "发票";
        case VoucherKind::kRailwayTicket:
            return "铁路电子客票";
        case VoucherKind::kAirItinerary:
            return "航空电子客票行程单";
        case VoucherKind::kBankReceipt:
            return "银行电子回单";
        case VoucherKind::kBankStatement:
            return "银行对账单";
    }
    return "";
}

VoucherKind KindOfTitle(std::string_view title) {
    if (Has(title, "铁路")) return VoucherKind::kRailwayTicket;
    if (Has(title, "航空") || Has(title, "行程单")) return VoucherKind::kAirItinerary;
    if (Has(title, "对账单")) return VoucherKind::kBankStatement;
    if (Has(title, "回单")) return VoucherKind::kBankReceipt;
    return VoucherKind::kInvoice;
}

std::optional<Voucher> ReadXbrlVoucher(xml::Node root) {
    if (!root || Norm(xml::LocalName(root)) != "xbrl") return std::nullopt;
    return InstanceReader(FirstIdentifier(root)).Read(root);
}

}  // namespace ofd::invoice
