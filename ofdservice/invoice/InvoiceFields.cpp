#include "InvoiceFields.h"

#include <map>
#include <set>

namespace ofd::invoice {
namespace {

// Element names as compared: ASCII lower case, without "-", "_" and ".", so
// that "TotalTax-includedAmount", "TAX_TOTAL_AMOUNT" and "taxTotalAmount"
// meet their table entries.
std::string Norm(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// The names each field goes by, best first: the eInvoice schemas, the fully
// digital invoice, XBRL-style long names (the "inv" taxonomies name a field
// the same whatever their date: NumberOfInvoice, NameOfPurchaser,
// TaxIncludedAmountInFigures) and the pinyin initials of older interfaces. "parent/name" matches
// `name` only inside `parent`.
struct FieldNames {
    Field field;
    std::vector<std::string_view> names;
};
const std::vector<FieldNames>& HeaderNames() {
    static const std::vector<FieldNames> table = {
        {Field::kKind,
         {"einvoicetype/labelname", "generalorspecialvat/labelname", "invoicekind",
          "invoicetypename", "invoicetitle", "invoicetype", "typeofinvoice"}},
        {Field::kCode, {"invoicecode", "codeofinvoice", "fpdm"}},
        {Field::kNumber,
         {"taxsupervisioninfo/invoicenumber", "invoiceno", "invoicenumber", "numberofinvoice",
          "fphm", "eiid"}},
        {Field::kIssueDate, {"issuedate", "issuetime", "invoicedate", "dateofissue", "kprq"}},
        {Field::kCheckCode, {"invoicecheckcode", "checkcode", "identifyingcode", "jym"}},
        {Field::kMachineNo,
         {"machineno", "machinenumber", "machinecode", "numberofinvoicemachine", "jqbh"}},
        {Field::kBuyerName, {"buyername", "purchasername", "nameofpurchaser", "gmfmc"}},
        {Field::kBuyerTaxId,
         {"buyertaxid", "buyeridnum", "buyertaxno", "buyertaxnumber", "purchasertaxno", "gmfsbh",
          "gmfnsrsbh", "taxpayeridentificationnumberunifiedsocialcreditcodeofpurchaser"}},
        {Field::kSellerName, {"sellername", "salername", "nameofseller", "xsfmc"}},
        {Field::kSellerTaxId,
         {"sellertaxid", "selleridnum", "sellertaxno", "sellertaxnumber", "xsfsbh", "xsfnsrsbh",
          "taxpayeridentificationnumberunifiedsocialcreditcodeofseller"}},
        {Field::kTotalAmount,
         {"taxexclusivetotalamount", "totalamwithouttax", "totalamountwithouttax",
          "totalamountexcludingtax", "hjje"}},
        {Field::kTotalTax, {"taxtotalamount", "totaltaxam", "totaltaxamount", "hjse"}},
        {Field::kTotalWithTax,
         {"taxinclusivetotalamount", "totaltaxincludedamount", "totalamountincludingtax",
          "taxincludedamountinfigures", "jshj"}},
        {Field::kIssuer, {"invoiceclerk", "drawer", "kpr", "issuer"}},
        {Field::kRemark, {"note", "remark", "remarks"}},
    };
    return table;
}

struct ItemNames {
    ItemField field;
    std::vector<std::string_view> names;
};
const std::vector<ItemNames>& LineNames() {
    static const std::vector<ItemNames> table = {
        {ItemField::kName,
         {"item", "itemname", "goodsname", "nameoftaxablegoodsorservices", "spmc", "xmmc"}},
        {ItemField::kSpecification,
         {"specification", "specmod", "spec", "specificationandmodel", "ggxh"}},
        {ItemField::kUnit, {"measurementdimension", "meaunits", "unit", "unitofmeasurement"}},
        {ItemField::kQuantity, {"quantity", "xmsl"}},
        {ItemField::kUnitPrice, {"price", "unprice", "unitprice", "xmdj"}},
        {ItemField::kAmount, {"amount", "amountexcludingtax", "xmje"}},
        {ItemField::kTaxRate, {"taxscheme", "taxrate", "slv"}},
        {ItemField::kTax, {"taxamount", "comtaxam", "tax"}},
    };
    return table;
}

struct HeaderMatch {
    std::size_t field;
    std::size_t rank;         // position in the field's list: lower is better
    std::string_view parent;  // "" for any
};

const std::multimap<std::string_view, HeaderMatch>& HeaderIndex() {
    static const auto index = [] {
        std::multimap<std::string_view, HeaderMatch> m;
        for (const auto& f : HeaderNames()) {
            for (std::size_t r = 0; r < f.names.size(); ++r) {
                std::string_view n = f.names[r], parent;
                if (auto slash = n.find('/'); slash != std::string_view::npos) {
                    parent = n.substr(0, slash);
                    n = n.substr(slash + 1);
                }
                m.insert({n, {static_cast<std::size_t>(f.field), r, parent}});
            }
        }
        return m;
    }();
    return index;
}

std::optional<ItemField> LineFieldOf(std::string_view normName) {
    for (const auto& f : LineNames())
        for (std::string_view n : f.names)
            if (n == normName) return f.field;
    return std::nullopt;
}

bool HoldsItemName(xml::Node n) {
    for (xml::Node c = xml::FirstElement(n); c; c = xml::NextElement(c))
        if (LineFieldOf(Norm(xml::LocalName(c))) == ItemField::kName) return true;
    return false;
}

// Elements visited per pass over a tree, and the depth walked: parts are
// capped in size, this bounds the work on a tree built to waste it. Each pass
// has its own count, so that a tree the search for lines of goods walks to
// the end still has its header fields read.
constexpr int kMaxVisits = 200000;
constexpr int kMaxDepth = 64;

class Reader {
  public:
    explicit Reader(const LeafValue& leaf) : m_leaf(leaf) {}

    FieldSet Read(xml::Node root) {
        FindGroups(root, 0);
        if (m_groups.empty() && HoldsItemName(root)) m_groups.push_back(root);
        m_groupSet.insert(m_groups.begin(), m_groups.end());
        WalkHeader(root, 0);
        for (xml::Node g : m_groups) ReadGroup(g);
        return std::move(m_set);
    }

  private:
    struct Visits {
        int count = 0;
        bool Spend() { return ++count <= kMaxVisits; }
    };

    // The outermost elements below the root that hold an item name.
    void FindGroups(xml::Node n, int depth) {
        if (depth >= kMaxDepth) return;
        for (xml::Node c = xml::FirstElement(n); c && m_groupVisits.Spend();
             c = xml::NextElement(c)) {
            if (HoldsItemName(c))
                m_groups.push_back(c);
            else
                FindGroups(c, depth + 1);
        }
    }

    bool IsGroup(xml::Node n) const { return m_groupSet.count(n) != 0; }

    void WalkHeader(xml::Node n, int depth) {
        if (depth >= kMaxDepth) return;
        const std::string parent = Norm(xml::LocalName(n));
        for (xml::Node c = xml::FirstElement(n); c && m_headerVisits.Spend();
             c = xml::NextElement(c)) {
            if (IsGroup(c)) continue;
            Match(c, parent);
            WalkHeader(c, depth + 1);
        }
    }

    void Match(xml::Node n, std::string_view parent) {
        auto [from, to] = HeaderIndex().equal_range(Norm(xml::LocalName(n)));
        for (auto it = from; it != to; ++it) {
            const HeaderMatch& m = it->second;
            if (!m.parent.empty() && m.parent != parent) continue;
            if (m_rank[m.field] <= m.rank) continue;
            std::optional<std::string> v = m_leaf(n);
            if (!v || Trim(*v).empty()) continue;
            m_set.values[m.field] = Truncated(std::move(*v), kMaxValueBytes);
            m_rank[m.field] = m.rank;
        }
    }

    // The k-th occurrence of each item field in the group is item k's.
    void ReadGroup(xml::Node g) {
        const std::size_t first = m_set.items.size();
        std::array<std::size_t, kItemFieldCount> seen{};
        for (xml::Node c = xml::FirstElement(g); c && m_lineVisits.Spend();
             c = xml::NextElement(c)) {
            auto field = LineFieldOf(Norm(xml::LocalName(c)));
            if (!field) continue;
            std::optional<std::string> v = m_leaf(c);
            if (!v) continue;
            const auto f = static_cast<std::size_t>(*field);
            const std::size_t index = first + seen[f]++;
            if (index >= kMaxItems) continue;
            if (index >= m_set.items.size()) m_set.items.resize(index + 1);
            m_set.items[index][f] = Truncated(std::string(Trim(*v)), kMaxValueBytes);
        }
    }

    const LeafValue& m_leaf;
    FieldSet m_set;
    std::vector<xml::Node> m_groups;  // document order
    std::set<xml::Node> m_groupSet;
    std::array<std::size_t, kFieldCount> m_rank = [] {
        std::array<std::size_t, kFieldCount> a;
        a.fill(SIZE_MAX);
        return a;
    }();
    Visits m_groupVisits, m_headerVisits, m_lineVisits;
};

}  // namespace

bool FieldSet::Empty() const {
    for (const auto& v : values)
        if (!v.empty()) return false;
    return items.empty();
}

void FieldSet::FillFrom(const FieldSet& other) {
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (values[i].empty()) values[i] = other.values[i];
    if (items.empty()) items = other.items;
}

FieldSet ReadFields(xml::Node root, const LeafValue& leaf) {
    if (!root) return {};
    return Reader(leaf).Read(root);
}

std::optional<Field> FieldByName(std::string_view name) {
    static const std::map<std::string_view, Field> chinese = {
        {"发票种类", Field::kKind},
        {"发票类型", Field::kKind},
        {"发票代码", Field::kCode},
        {"发票号码", Field::kNumber},
        {"开票日期", Field::kIssueDate},
        {"校验码", Field::kCheckCode},
        {"机器编号", Field::kMachineNo},
        {"购买方名称", Field::kBuyerName},
        {"购买方纳税人识别号", Field::kBuyerTaxId},
        {"购买方税号", Field::kBuyerTaxId},
        {"销售方名称", Field::kSellerName},
        {"销售方纳税人识别号", Field::kSellerTaxId},
        {"销售方税号", Field::kSellerTaxId},
        {"合计金额", Field::kTotalAmount},
        {"合计税额", Field::kTotalTax},
        {"价税合计", Field::kTotalWithTax},
        {"开票人", Field::kIssuer},
        {"备注", Field::kRemark},
    };
    const std::string_view trimmed = Trim(name);
    if (auto it = chinese.find(trimmed); it != chinese.end()) return it->second;
    auto [from, to] = HeaderIndex().equal_range(Norm(trimmed));
    for (auto it = from; it != to; ++it)
        if (it->second.parent.empty()) return static_cast<Field>(it->second.field);
    return std::nullopt;
}

ValueKind KindOf(Field f) {
    switch (f) {
        case Field::kCode:
        case Field::kNumber:
        case Field::kCheckCode:
        case Field::kMachineNo:
        case Field::kBuyerTaxId:
        case Field::kSellerTaxId:
            return ValueKind::kId;
        case Field::kIssueDate:
            return ValueKind::kDate;
        case Field::kTotalAmount:
        case Field::kTotalTax:
        case Field::kTotalWithTax:
            return ValueKind::kMoney;
        default:
            return ValueKind::kText;
    }
}

ValueKind KindOf(ItemField f) {
    switch (f) {
        case ItemField::kQuantity:
        case ItemField::kUnitPrice:
            return ValueKind::kNumber;
        case ItemField::kAmount:
        case ItemField::kTax:
            return ValueKind::kMoney;
        case ItemField::kTaxRate:
            return ValueKind::kRate;
        default:
            return ValueKind::kText;
    }
}

}  // namespace ofd::invoice
