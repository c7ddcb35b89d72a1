// Reading invoice fields out of one XML tree, whatever schema wrote it: an
// attached invoice XML or a custom tag file. Fields are found by element name
// (the names producers use for each field) anywhere in the tree; the lines of
// goods are the elements that hold an item name, each one item, or, where the
// names sit side by side in one element, one item per occurrence.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InvoiceData.h"
#include "InvoiceValues.h"
#include "OfdXml.h"

namespace ofd::invoice {

// What one source says, values as written.
struct FieldSet {
    std::array<std::string, kFieldCount> values;
    std::vector<std::array<std::string, kItemFieldCount>> items;

    std::string& operator[](Field f) { return values[static_cast<std::size_t>(f)]; }
    const std::string& operator[](Field f) const { return values[static_cast<std::size_t>(f)]; }
    bool Empty() const;
    // Takes every value this set lacks from `other`, and its items when this
    // set has none.
    void FillFrom(const FieldSet& other);
};

// The value of a field element: its text for an attached XML, the texts of
// the objects it points at for a custom tag. nullopt when the element is not
// a value but holds further elements.
using LeafValue = std::function<std::optional<std::string>(xml::Node)>;

// Visits at most a bounded number of elements; values are capped at
// kMaxValueBytes and items at kMaxItems.
FieldSet ReadFields(xml::Node root, const LeafValue& leaf);

// The invoice that the sources give together: `attached` (an invoice XML)
// before `page` (custom tags, the printed page), a difference between the
// two kept in the value; `fallback` fills what neither says. A page that is
// only a witness (`pageGivesValues` false: read from parts no signature
// covers) is compared with the attached values and gives none of its own.
// nullopt when no source names an invoice number.
std::optional<InvoiceData> Combine(FieldSet attached, FieldSet page, FieldSet fallback,
                                   bool pageGivesValues = true);

// The field a name/value pair's name stands for ("发票号码", "InvoiceNo"), if any.
std::optional<Field> FieldByName(std::string_view name);

ValueKind KindOf(Field f);
ValueKind KindOf(ItemField f);

}  // namespace ofd::invoice
