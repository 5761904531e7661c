#pragma once

// The names of a document's form fields and lookups over the form model's field
// records: by identifier, by name, the widget state an option selects, the pages and
// on-states of a field's widgets, and a free name for a copied field.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// One Opt entry: its export value first, then the text shown when it differs.
struct FieldOption {
  std::string export_value;
  std::optional<std::string> display;
  friend bool operator==(const FieldOption&, const FieldOption&) = default;
};

struct FormWidget {
  ElementId id;  // kind Annot
  // The appearance state of the widget's on position.
  std::optional<std::string> on_state;
  // The page whose Annots lists the widget.
  std::optional<ElementId> page;
  friend bool operator==(const FormWidget&, const FormWidget&) = default;
};

struct FormField {
  ElementId id;  // kind Field
  std::vector<ElementId> widgets;  // kind Annot, in order
  std::string name;  // fully qualified
  std::vector<FieldOption> options;
  std::vector<FormWidget> widget_records;  // in widget order
  friend bool operator==(const FormField&, const FormField&) = default;
};

// Qualified name to the field object that first carries it in document order.
using FieldNameMap = std::map<std::string, syntax::ObjectId>;

[[nodiscard]] std::expected<FieldNameMap, cos::ReadError> read_field_tree(const cos::Reader& reader);

// The partial names of the object and its ancestors joined with "."; none when a T
// is not a string, an object is missing or the parent chain loops or runs too deep.
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> field_qualified_name(
    const cos::Reader& reader, syntax::ObjectId field);

// The first record that is the field or lists it among its widgets.
const FormField* find_field(std::span<const FormField> fields, const ElementId& id);
const FormField* find_field_by_name(std::span<const FormField> fields, std::string_view name);

// The on-state of the widget the option with that export value selects.
std::optional<std::string> option_on_state(const FormField& field, std::string_view value);

// Each once, in order of first appearance; widgets without one are skipped.
std::vector<ElementId> widget_pages(std::span<const FormWidget> widgets);
std::vector<std::string_view> widget_on_states(std::span<const FormWidget> widgets);

// A partial name "base#n" (n from 2) whose qualified name is not taken; the
// qualified name joins the taken names.
std::string free_partial_name(std::set<std::string>& taken,
                              std::optional<std::string_view> parent_name,
                              std::string_view partial_name);

}  // namespace osmirapdf::model
