#pragma once

// What the widget operations work out and change around one widget of a field: the
// state and export value a new button takes, what a new push button copies from
// the first, a field merged with its only widget split in two with the references
// that named it following, and the export values, state names and value of a
// button field after one of its widgets goes.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/finding.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct ExportChoice {
  std::optional<std::string> state_name;
  std::optional<std::string> opt_entry;
  friend bool operator==(const ExportChoice&, const ExportChoice&) = default;
};

// invalid-op when the export cannot be given to a widget of this field, or the
// state it gives is taken.
[[nodiscard]] std::expected<ExportChoice, OpError> choose_export_value(const WidgetSpec& widget,
                                                                       const model::FieldRecord& field);

// The text appended to the field's /Opt where the array lives; no array, no change.
[[nodiscard]] std::expected<void, OpError> append_field_opt(cos::ObjectStore& store, syntax::ObjectId field,
                                                            std::string_view text);

// The first widget's /MK /CA; none for no widget or nothing usable there.
[[nodiscard]] std::expected<std::optional<std::string>, OpError> first_widget_caption(
    const cos::ObjectStore& store, std::optional<syntax::ObjectId> widget);

// A copy of /A as written: a reference stays one.
std::optional<syntax::Object> widget_action(const syntax::Dictionary& widget);

struct SplitField {
  syntax::ObjectId field;
  std::vector<finding::NameStillUsed> notes;
};

// The field's entries, its parent link and its field triggers move to a new object
// that takes the merged object's place in the tree, the calculation order and the
// action lists; the merged object stays as the field's one widget.
[[nodiscard]] std::expected<SplitField, OpError> split_merged_field(cos::ObjectStore& store, syntax::ObjectId merged,
                                                                    std::string_view name);

// Where a field is listed: its parent's /Kids, or with no parent the form's /Fields.
[[nodiscard]] std::expected<void, OpError> swap_field_reference(cos::ObjectStore& store,
                                                                std::optional<syntax::ObjectId> parent,
                                                                std::string_view key, syntax::ObjectId old_object,
                                                                syntax::ObjectId new_object);
[[nodiscard]] std::expected<void, OpError> swap_calculation_order_reference(cos::ObjectStore& store,
                                                                            syntax::ObjectId old_object,
                                                                            syntax::ObjectId new_object);
// Every reference to the old object, that generation only, in its place.
void swap_references_in_array(syntax::ObjectId old_object, syntax::ObjectId new_object, syntax::Array& items);

// unknown-annotation carrying the id when no field has the widget.
[[nodiscard]] std::expected<const model::FieldRecord*, OpError> find_widget_field(
    std::span<const model::FieldRecord> fields, const records::ElementId& widget);
std::optional<std::size_t> widget_position(std::span<const model::WidgetRecord> widgets,
                                           const records::ElementId& widget);
std::vector<records::ElementId> widget_page_ids(std::span<const model::WidgetRecord> widgets,
                                                const records::ElementId& widget);

// Item `index` of the field's /Opt, where the array lives; past its end, no change.
[[nodiscard]] std::expected<void, OpError> remove_export_value(cos::ObjectStore& store, syntax::ObjectId field,
                                                               std::size_t index);
bool other_widget_shares_state(std::span<const model::WidgetRecord> widgets, std::size_t index,
                               const std::optional<std::string>& state);
// Written only when it changes the object.
[[nodiscard]] std::expected<void, OpError> set_name_entry(cos::ObjectStore& store, syntax::ObjectId object,
                                                          std::string_view key, std::string_view name);

struct StateRename {
  std::string old_name;
  std::string new_name;
  friend bool operator==(const StateRename&, const StateRename&) = default;
};
std::optional<std::string> find_rename(std::span<const StateRename> renames, std::string_view name);
std::string index_text(std::size_t index);

// /AS and the key of /AP /N and /AP /D, wherever each lives.
[[nodiscard]] std::expected<void, OpError> rename_appearance_state(cos::ObjectStore& store, syntax::ObjectId widget,
                                                                   std::string_view old_name,
                                                                   std::string_view new_name);

}  // namespace osmirapdf::ops
