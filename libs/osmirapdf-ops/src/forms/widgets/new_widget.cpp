/*
 * Works out what a new widget takes from its field: the state name and /Opt entry of a button, and
 * the caption and action of an existing widget. choose_export_value decides from the field record
 * alone, so a refusal leaves the document as it was. append_field_opt is the one function here
 * that writes, storing the entry that was chosen.
 */
#include <algorithm>
#include <utility>

#include "field_arrays.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/widget_dict.hpp"
#include "osmirapdf/ops/forms/widget_workers.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace new_widget_values {

using model::FieldKind;
using syntax::Object;

std::unexpected<OpError> refuse(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

// Widgets without an on state are skipped and the order of first appearance is kept, so the front
// name belongs to the earliest widget that has one.
std::vector<std::string> distinct_on_states(const model::FieldRecord& field) {
  std::vector<std::string> names;
  for (const model::WidgetRecord& widget : field.widgets) {
    if (widget.on_state && std::ranges::find(names, *widget.on_state) == names.end()) names.push_back(*widget.on_state);
  }
  return names;
}

// Only the errors a caller must hear end a lenient read; the rest read as nothing.
template <class T>
std::expected<std::optional<T>, OpError> lenient(model::ReadResult<T> read) {
  if (read) return std::move(*read);
  if (read.error().always_reaches_caller()) return std::unexpected(OpError(std::move(read.error())));
  return std::nullopt;
}

}  // namespace new_widget_values

std::expected<ExportChoice, OpError> choose_export_value(const WidgetSpec& widget, const model::FieldRecord& field) {
  using namespace new_widget_values;
  ExportChoice choice;
  switch (field.kind) {
    case FieldKind::CheckBox: {
      if (widget.export_value) return refuse("a check box's widgets share one export value: leave it out");
      const std::vector<std::string> states = distinct_on_states(field);
      // Sharing one name lets the boxes turn on together: on states "On", "On" and none give "On",
      // and no states at all give "Yes".
      choice.state_name = states.empty() ? std::string("Yes") : states.front();
      if (!field.options.empty()) choice.opt_entry = field.options.front().export_value;
      return choice;
    }
    case FieldKind::RadioButton: {
      // Indexes count from zero, so in a group of three buttons the new one gets "3".
      const std::string index = index_text(field.widgets.size());
      if (!field.options.empty()) {
        // /Opt is matched to the buttons by position; an appended value lands in the new button's
        // slot only if both lists have the same length.
        if (field.options.size() != field.widgets.size())
          return refuse("the group's /Opt doesn't list a value per button");
        choice.state_name = index;
        choice.opt_entry = widget.export_value.value_or(index);
      } else if (widget.export_value) {
        if (!is_state_name(*widget.export_value))
          return refuse("this group names its states for the export values: give a plain one");
        choice.state_name = *widget.export_value;
      } else {
        choice.state_name = index;
      }
      // An index can clash as well: with two buttons whose states are "0" and "2", the new index
      // "2" is already taken.
      const bool taken = std::ranges::any_of(field.widgets, [&](const model::WidgetRecord& w) {
        return w.on_state == choice.state_name;
      });
      if (taken) return refuse("a radio group's buttons need export values that differ");
      return choice;
    }
    default:
      if (widget.export_value) return refuse("only buttons have export values");
      return choice;
  }
}

// A field without /Opt gets none, as only an existing array is edited.
std::expected<void, OpError> append_field_opt(cos::ObjectStore& store, syntax::ObjectId field, std::string_view text) {
  return field_arrays::edit_field_array(store, field, "Opt", [&](syntax::Array& items) {
    items.emplace_back(syntax::pdf_text_string(text));
    return true;
  });
}

std::expected<std::optional<std::string>, OpError> first_widget_caption(const cos::ObjectStore& store,
                                                                        std::optional<syntax::ObjectId> widget) {
  if (!widget) return std::nullopt;
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto dict, model::load_object_dict(reader, *widget));
  if (!dict) return std::nullopt;
  OSMIRA_TRY(const auto mk, new_widget_values::lenient(model::entry_dict(reader, *dict, "MK")));
  if (!mk) return std::nullopt;
  OSMIRA_TRY(auto caption, new_widget_values::lenient(model::entry_text(reader, *mk->dict, "CA")));
  return caption;
}

// The result is a clone because it has to outlive the dictionary that the found pointer leads
// into.
std::optional<syntax::Object> widget_action(const syntax::Dictionary& widget) {
  const syntax::Object* action = syntax::dict_get(widget, "A");
  if (action == nullptr) return std::nullopt;
  return clone_object(*action);
}

}  // namespace osmirapdf::ops
