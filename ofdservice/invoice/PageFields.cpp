#include "PageFields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ofd::invoice {
namespace {

// A run of words on one line close enough to be read as one text.
struct Cell {
    std::string text;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double Mid() const { return (x0 + x1) / 2; }
};
using Line = std::vector<Cell>;

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lines top to bottom, cells left to right. A word belongs to a line when its
// middle lies within the line's band; a word closer than half a character to
// the one before (a space apart) joins its cell.
std::vector<Line> Lines(std::vector<PageWord> words) {
    std::sort(words.begin(), words.end(),
              [](const PageWord& a, const PageWord& b) { return a.y0 + a.y1 < b.y0 + b.y1; });
    struct Band {
        double top, bottom;
        std::vector<PageWord> words;
    };
    std::vector<Band> bands;
    for (PageWord& w : words) {
        const double mid = (w.y0 + w.y1) / 2;
        if (!bands.empty() && mid >= bands.back().top && mid <= bands.back().bottom) {
            bands.back().words.push_back(std::move(w));
            continue;
        }
        const double h = std::max(w.y1 - w.y0, 0.1);
        bands.push_back({mid - h * 0.4, mid + h * 0.4, {}});
        bands.back().words.push_back(std::move(w));
    }
    std::vector<Line> lines;
    for (Band& band : bands) {
        std::sort(band.words.begin(), band.words.end(),
                  [](const PageWord& a, const PageWord& b) { return a.x0 < b.x0; });
        Line line;
        for (const PageWord& w : band.words) {
            const double h = std::max(w.y1 - w.y0, 0.1);
            if (!line.empty() && w.x0 - line.back().x1 < h * 0.5) {
                Cell& c = line.back();
                if (IsAsciiAlnum(c.text.back()) && IsAsciiAlnum(w.text.front())) c.text += ' ';
                c.text += w.text;
                c.x1 = std::max(c.x1, w.x1);
                c.y0 = std::min(c.y0, w.y0), c.y1 = std::max(c.y1, w.y1);
            } else {
                line.push_back({w.text, w.x0, w.x1, w.y0, w.y1});
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view StripColon(std::string_view s) {
    for (std::string_view colon : {"：", ":"})
        if (s.substr(0, colon.size()) == colon) return s.substr(colon.size());
    return s;
}

bool EndsWithColon(std::string_view s) {
    return s.ends_with("：") || s.ends_with(":");
}

// The labels of the header fields. Buyer and seller share theirs. A label
// ends with a colon, except those that head a box ("备注", "合计") or a
// figure ("（小写）").
enum class Label { kField, kName, kTaxId, kInFigures, kTotal };
struct LabelEntry {
    std::string_view text;
    Label label;
    Field field;
    bool colon = true;
};
constexpr std::array<LabelEntry, 13> kLabels = {{
    {"发票代码", Label::kField, Field::kCode},
    {"发票号码", Label::kField, Field::kNumber},
    {"开票日期", Label::kField, Field::kIssueDate},
    {"校验码", Label::kField, Field::kCheckCode},
    {"机器编号", Label::kField, Field::kMachineNo},
    {"开票人", Label::kField, Field::kIssuer},
    {"备注", Label::kField, Field::kRemark, false},
    {"统一社会信用代码/纳税人识别号", Label::kTaxId, Field::kBuyerTaxId},
    {"纳税人识别号", Label::kTaxId, Field::kBuyerTaxId},
    {"名称", Label::kName, Field::kBuyerName},
    {"（小写）", Label::kInFigures, Field::kTotalWithTax, false},
    {"(小写)", Label::kInFigures, Field::kTotalWithTax, false},
    {"合计", Label::kTotal, Field::kTotalAmount, false},
}};

// A label at cells[k...]: the label may be spread over several cells ("名",
// "称："). Returns the entry and sets `rest` to what follows it in its last
// cell and `next` to the cell after that.
const LabelEntry* LabelAt(const Line& line, std::size_t k, std::string& rest, std::size_t& next) {
    for (const LabelEntry& e : kLabels) {
        std::string joined;
        for (std::size_t j = k; j < line.size() && j < k + 8; ++j) {
            joined += line[j].text;
            if (joined.size() < e.text.size()) {
                if (e.text.substr(0, joined.size()) != joined) break;
                continue;
            }
            if (joined.substr(0, e.text.size()) != e.text) break;
            rest = std::string(StripColon(std::string_view(joined).substr(e.text.size())));
            next = j + 1;
            // "合计" stands alone; any other label ends or goes on with a colon.
            if (e.label == Label::kTotal && !rest.empty()) break;
            if (e.colon && rest.empty() && !EndsWithColon(joined)) break;
            return &e;
        }
    }
    return nullptr;
}

bool IsLabel(const Line& line, std::size_t k) {
    std::string rest;
    std::size_t next = 0;
    return LabelAt(line, k, rest, next) != nullptr;
}

bool LooksLikeMoney(std::string_view s) {
    bool digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != '-' && c != ',' && static_cast<unsigned char>(c) < 0x80)
            return false;
    }
    return digit || s == "***";
}

// The columns of the goods table, by their headings.
struct Heading {
    std::string_view text;
    ItemField field;
};
constexpr std::array<Heading, 10> kHeadings = {{
    {"项目名称", ItemField::kName},
    {"货物或应税劳务、服务名称", ItemField::kName},
    {"规格型号", ItemField::kSpecification},
    {"单位", ItemField::kUnit},
    {"数量", ItemField::kQuantity},
    {"单价", ItemField::kUnitPrice},
    {"金额", ItemField::kAmount},
    {"税率/征收率", ItemField::kTaxRate},
    {"税率", ItemField::kTaxRate},
    {"税额", ItemField::kTax},
}};

struct Column {
    ItemField field;
    double x0, x1;  // the heading's extent
    double from = 0, to = 0;
};

// The headings of a goods table on `line`, or none.
std::vector<Column> Headings(const Line& line) {
    std::vector<Column> columns;
    for (std::size_t k = 0; k < line.size();) {
        std::size_t used = 0;
        for (const Heading& h : kHeadings) {
            std::string joined;
            for (std::size_t j = k; j < line.size() && j < k + 6; ++j) {
                joined += line[j].text;
                if (joined == h.text) {
                    columns.push_back({h.field, line[k].x0, line[j].x1});
                    used = j - k + 1;
                    break;
                }
                if (joined.size() >= h.text.size() || h.text.substr(0, joined.size()) != joined)
                    break;
            }
            if (used) break;
        }
        k += used ? used : 1;
    }
    const bool table = !columns.empty() && columns.front().field == ItemField::kName &&
                       std::any_of(columns.begin(), columns.end(),
                                   [](const Column& c) { return c.field == ItemField::kAmount; });
    if (!table) return {};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i].from = i ? (columns[i - 1].x1 + columns[i].x0) / 2 : -1e9;
        columns[i].to = i + 1 < columns.size() ? (columns[i].x1 + columns[i + 1].x0) / 2 : 1e9;
    }
    return columns;
}

bool IsTotalLine(const Line& line) {
    for (std::size_t k = 0; k < line.size(); ++k) {
        std::string rest;
        std::size_t next = 0;
        const LabelEntry* e = LabelAt(line, k, rest, next);
        if (e && e->label == Label::kTotal) return true;
    }
    return false;
}

using ItemRow = std::array<std::string, kItemFieldCount>;

// The lines of goods below the headings on line `header`, up to the "合计"
// line; returns the index of the last line read.
std::size_t ReadItems(const std::vector<Line>& lines, std::size_t header,
                      const std::vector<Column>& columns, std::vector<ItemRow>& items) {
    std::size_t i = header + 1;
    for (; i < lines.size() && !IsTotalLine(lines[i]); ++i) {
        ItemRow row;
        for (const Cell& c : lines[i]) {
            for (const Column& col : columns) {
                if (c.Mid() < col.from || c.Mid() >= col.to) continue;
                std::string& v = row[static_cast<std::size_t>(col.field)];
                v += c.text;
                break;
            }
        }
        const std::string& name = row[static_cast<std::size_t>(ItemField::kName)];
        bool figures = false;
        for (ItemField f :
             {ItemField::kQuantity, ItemField::kUnitPrice, ItemField::kAmount, ItemField::kTax})
            figures = figures || !row[static_cast<std::size_t>(f)].empty();
        const bool empty =
            std::all_of(row.begin(), row.end(), [](const std::string& s) { return s.empty(); });
        if (empty) continue;
        // A name wrapped onto the next line carries no figures of its own.
        if (!figures && !items.empty() && !name.starts_with("*")) {
            for (std::size_t f = 0; f < kItemFieldCount; ++f) items.back()[f] += row[f];
            continue;
        }
        if (items.size() < kMaxItems) items.push_back(std::move(row));
    }
    return i - 1;
}

class PageReader {
  public:
    explicit PageReader(FieldSet& set) : m_set(set) {}

    void Read(const std::vector<PageWord>& words) {
        const std::vector<Line> lines = Lines(words);
        // Each line is read once: the goods go on from their headings.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ReadLabels(lines[i]);
            if (const auto columns = Headings(lines[i]); !columns.empty())
                i = ReadItems(lines, i, columns, m_set.items);
        }
        if (m_set[Field::kKind].empty()) m_set[Field::kKind] = PageTitle(words);
    }

  private:
    void Put(Field f, std::string value) {
        // Codes, numbers and tax IDs are letters and digits, perhaps in
        // groups: what follows stands in the next box.
        if (KindOf(f) == ValueKind::kId) {
            value = CleanValue(ValueKind::kId, value);  // full-width digits are digits
            std::size_t end = 0;
            while (end < value.size() && (IsAsciiAlnum(value[end]) || value[end] == ' ')) ++end;
            value.resize(end);
        }
        std::string& slot = m_set[f];
        if (slot.empty()) slot = Truncated(std::move(value), kMaxValueBytes);
    }

    void ReadLabels(const Line& line) {
        for (std::size_t k = 0; k < line.size(); ++k) {
            std::string rest;
            std::size_t next = 0;
            const LabelEntry* e = LabelAt(line, k, rest, next);
            if (!e) continue;
            if (e->label == Label::kTotal) {
                ReadTotals(line, next);
                return;
            }
            std::string value = rest;
            if (value.empty() && next < line.size() && !IsLabel(line, next)) {
                value = line[next].text;
                ++next;
            }
            switch (e->label) {
                case Label::kName:
                    Put(m_names++ == 0 ? Field::kBuyerName : Field::kSellerName, value);
                    break;
                case Label::kTaxId:
                    Put(m_taxIds++ == 0 ? Field::kBuyerTaxId : Field::kSellerTaxId, value);
                    break;
                default:
                    Put(e->field, value);
            }
            k = next - 1;
        }
    }

    // "合计  ¥300.00  ¥18.00": the amount without tax, then the tax.
    void ReadTotals(const Line& line, std::size_t from) {
        std::vector<std::string> figures;
        for (std::size_t k = from; k < line.size(); ++k) {
            std::string t = line[k].text;
            for (std::string_view sign : {"¥", "￥"})
                if (t.starts_with(sign)) t.erase(0, sign.size());
            if (LooksLikeMoney(t)) figures.push_back(line[k].text);
        }
        if (figures.size() >= 1) Put(Field::kTotalAmount, figures[0]);
        if (figures.size() >= 2) Put(Field::kTotalTax, figures[1]);
    }

    FieldSet& m_set;
    int m_names = 0, m_taxIds = 0;
};

std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Where the label ends a text: the run of characters before its colon that
// are no digits or ASCII letters ("起息日" of "029402419起息日", "业务(产品)种类").
std::size_t LabelStart(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0) {
        std::size_t prev = start - 1;
        while (prev > 0 && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
        const auto c = static_cast<unsigned char>(text[prev]);
        if (c < 0x80 && c != '(' && c != ')') break;
        start = prev;
    }
    return start;
}

// The pieces of a text between its colons.
std::vector<std::string> ColonPieces(std::string_view text) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        for (std::string_view colon : {"：", ":"})
            if (text.substr(i, colon.size()) == colon) len = colon.size();
        if (len) {
            pieces.emplace_back();
            i += len;
        } else {
            pieces.back() += text[i++];
        }
    }
    return pieces;
}

}  // namespace

std::vector<std::vector<std::string>> PageLines(const std::vector<PageWord>& page) {
    std::vector<std::vector<std::string>> out;
    for (const Line& line : Lines(page)) {
        auto& texts = out.emplace_back();
        for (const Cell& c : line) texts.push_back(c.text);
    }
    return out;
}

std::vector<LabeledValue> LabeledValues(const std::vector<PageWord>& page) {
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<LabeledValue> out;
    for (const auto& line : PageLines(page)) {
        std::size_t pending = kNone;  // a label still without its value
        auto give = [&](std::string_view value) {
            if (pending != kNone) out[pending].value = Trim(value);
            pending = kNone;
        };
        for (const std::string& text : line) {
            const std::vector<std::string> pieces = ColonPieces(text);
            if (pieces.size() == 1) {
                give(text);
                continue;
            }
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
                const std::string_view piece = pieces[i];
                const std::size_t at = LabelStart(piece);
                if (at > 0) give(piece.substr(0, at));
                pending = kNone;
                std::string label(Trim(piece.substr(at)));
                if (label.empty()) continue;
                out.push_back({std::move(label), {}});
                pending = out.size() - 1;
            }
            if (!Trim(pieces.back()).empty()) give(pieces.back());
        }
    }
    return out;
}

std::string PageTitle(const std::vector<PageWord>& page) {
    std::string best;
    double bestSize = 0;
    for (const PageWord& w : page) {
        if (w.text.find("发票") == std::string::npos || w.text.find("：") != std::string::npos ||
            w.text.find(':') != std::string::npos || CharCount(w.text) > 40)
            continue;
        if (w.y1 - w.y0 > bestSize) best = w.text, bestSize = w.y1 - w.y0;
    }
    return best;
}

FieldSet ReadPageFields(const std::vector<std::vector<PageWord>>& pages) {
    FieldSet set;
    for (const auto& page : pages) {
        FieldSet one;
        PageReader(one).Read(page);
        auto items = std::move(one.items);
        one.items.clear();
        set.FillFrom(one);
        for (auto& item : items)
            if (set.items.size() < kMaxItems) set.items.push_back(std::move(item));
    }
    return set;
}

}  // namespace ofd::invoice
