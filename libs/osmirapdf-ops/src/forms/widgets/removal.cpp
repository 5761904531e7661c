/*
 * Finds widgets in field records and repairs what the removal of one disturbs: the /Opt list, name
 * entries, and the state names inside other widgets' appearances. The lookups read record spans,
 * while the edits go to the object store and leave those records unchanged. A position found in
 * the records therefore keeps its meaning there even after /Opt has become shorter.
 */
#include <algorithm>
#include <utility>

#include "field_arrays.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/widget_workers.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace widget_removal {

using syntax::Object;

// The key renamed inside a state dictionary, the value kept and moved to the end.
bool rename_key(syntax::Dictionary& states, std::string_view old_name, std::string_view new_name) {
  // Without the old key nothing changes, and the false result lets the caller skip a write.
  auto value = syntax::dict_remove(states, old_name);
  if (!value) return false;
  syntax::dict_set_object(states, new_name, std::move(*value));
  return true;
}

}  // namespace widget_removal

// The result points into the given span, so the records must outlive it.
std::expected<const model::FieldRecord*, OpError> find_widget_field(std::span<const model::FieldRecord> fields,
                                                                     const records::ElementId& widget) {
  for (const model::FieldRecord& field : fields) {
    for (const model::WidgetRecord& record : field.widgets) {
      if (record.id == widget) return &field;
    }
  }
  return std::unexpected(OpError(OpError::Kind::UnknownAnnotation, "no field of the document has this widget", widget));
}

std::optional<std::size_t> widget_position(std::span<const model::WidgetRecord> widgets,
                                           const records::ElementId& widget) {
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].id == widget) return i;
  }
  return std::nullopt;
}

// A widget without a known page adds nothing, so the result can be empty.
std::vector<records::ElementId> widget_page_ids(std::span<const model::WidgetRecord> widgets,
                                                const records::ElementId& widget) {
  std::vector<records::ElementId> pages;
  for (const model::WidgetRecord& record : widgets) {
    if (record.id == widget && record.page) pages.push_back(*record.page);
  }
  return pages;
}

// Later values move down by one: taking index 1 out of [a, b, c] leaves c at index 1. An index
// past the end changes and stores nothing.
std::expected<void, OpError> remove_export_value(cos::ObjectStore& store, syntax::ObjectId field, std::size_t index) {
  return field_arrays::edit_field_array(store, field, "Opt", [&](syntax::Array& items) {
    if (index >= items.size()) return false;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  });
}

bool other_widget_shares_state(std::span<const model::WidgetRecord> widgets, std::size_t index,
                               const std::optional<std::string>& state) {
  // Two empty optionals compare equal, so without this check widgets lacking a state would count
  // as sharing one.
  if (!state) return false;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (i != index && widgets[i].on_state == state) return true;
  }
  return false;
}

std::expected<void, OpError> set_name_entry(cos::ObjectStore& store, syntax::ObjectId object, std::string_view key,
                                            std::string_view name) {
  OSMIRA_TRY(auto dict, model::load_object_dict(store.reader(), object));
  if (!dict) return {};
  syntax::Dictionary changed = *dict;
  syntax::dict_set_object(changed, key, syntax::Object(syntax::new_name(name)));
  // Nothing is stored when the entry already holds this name; a missing entry is added.
  if (changed == *dict) return {};
  OSMIRA_TRY_VOID(store.put_object(object, syntax::Object(std::move(changed))));
  return {};
}

// One lookup, not followed further: with renames 2 to 1 and 3 to 2, the name "3" gives "2" and not
// "1".
std::optional<std::string> find_rename(std::span<const StateRename> renames, std::string_view name) {
  const auto found = std::ranges::find(renames, name, &StateRename::old_name);
  return found != renames.end() ? std::optional(found->new_name) : std::nullopt;
}

std::string index_text(std::size_t index) { return std::to_string(index); }

std::expected<void, OpError> rename_appearance_state(cos::ObjectStore& store, syntax::ObjectId widget,
                                                     std::string_view old_name, std::string_view new_name) {
  using syntax::Object;
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(auto dict, model::load_object_dict(reader, widget));
  if (!dict) return {};
  // Only a widget now showing the old state changes its /AS; one showing "Off" keeps it.
  if (const auto state = syntax::dict_get_name(*dict, "AS"); state && *state == old_name) {
    syntax::dict_set_name(*dict, "AS", new_name);
  }
  Object* appearance = syntax::dict_get(*dict, "AP");
  std::optional<syntax::ObjectId> held_appearance;
  syntax::Dictionary entries;
  if (appearance != nullptr) {
    if (const syntax::ObjectId* ref = appearance->as_reference()) {
      // The id is kept so that the edited copy can go back to the object it came from.
      held_appearance = *ref;
      OSMIRA_TRY(auto loaded, model::load_object_dict(reader, *ref));
      if (loaded) entries = std::move(*loaded);
    } else if (const syntax::Dictionary* direct = appearance->as_dictionary()) {
      entries = *direct;
    }
  }
  // Each state dictionary may be direct or an object of its own. Renaming "2" to "1" turns the
  // keys 2, Off into Off, 1, and a dictionary without the old name stays as it is.
  for (const std::string_view key : {"N", "D"}) {
    Object* states = syntax::dict_get(entries, key);
    if (states == nullptr) continue;
    if (const syntax::ObjectId* ref = states->as_reference()) {
      OSMIRA_TRY(const auto stored, store.get_object(*ref));
      if (!stored || !*stored) continue;
      // The edit is made on a clone, which is stored only if a key was really renamed.
      Object copy = clone_object(**stored);
      if (syntax::Dictionary* held = copy.as_dictionary();
          held != nullptr && widget_removal::rename_key(*held, old_name, new_name)) {
        OSMIRA_TRY_VOID(store.put_object(*ref, std::move(copy)));
      }
    } else if (syntax::Dictionary* direct = states->as_dictionary()) {
      // This changes the local copy of the appearance dictionary, which reaches the store with the
      // write below.
      widget_removal::rename_key(*direct, old_name, new_name);
    }
  }
  // A direct /AP must be put back into the widget before the widget is stored, since that last
  // write moves the dictionary away. A widget without /AP doesn't gain one.
  if (held_appearance) {
    OSMIRA_TRY_VOID(store.put_object(*held_appearance, Object(std::move(entries))));
  } else if (appearance != nullptr) {
    syntax::dict_set_dict(*dict, "AP", std::move(entries));
  }
  OSMIRA_TRY_VOID(store.put_object(widget, Object(std::move(*dict))));
  return {};
}

}  // namespace osmirapdf::ops
