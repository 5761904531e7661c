/*
 * Builds the dotted names of form fields and searches field and widget records. Names come from
 * two directions: read_field_tree goes down from AcroForm and maps each name to its object, while
 * field_qualified_name climbs from one field through Parent. Both stop at the reader's depth limit
 * and at objects already seen, so damaged trees end. The remaining functions read no document;
 * they search records handed in by the caller or pick an unused name.
 */
#include "osmirapdf/model/form_fields.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "document/array_items.hpp"

namespace osmirapdf::model {
namespace {

// The decoded T of a field: none when T is missing, broken or not a string.
std::expected<std::optional<std::string>, cos::ReadError> partial_name(
    const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::nullopt;
  const syntax::PdfString* text = (**resolved)->as_string();
  if (text == nullptr) return std::nullopt;
  return syntax::decode_text_string(text->bytes());
}

// No parent and an empty parent name differ: "b" alone stays "b", under "a" it is "a.b", and under
// an empty name it is ".b".
std::string qualified(std::optional<std::string_view> parent, std::string_view partial) {
  if (!parent) return std::string(partial);
  std::string name(*parent);
  name += '.';
  name += partial;
  return name;
}

}  // namespace

std::expected<FieldNameMap, cos::ReadError> read_field_tree(const cos::Reader& reader) {
  auto root = cos::catalog(reader);
  if (!root) return std::unexpected(std::move(root.error()));
  FieldNameMap names;
  const syntax::Object* form_entry = syntax::dict_get(**root, "AcroForm");
  if (form_entry == nullptr) return names;
  syntax::SharedObject form_holder;
  const syntax::Object* form = form_entry;
  if (const syntax::ObjectId* ref = form_entry->as_reference()) {
    auto resolved = cos::resolve_reference(reader, ref->number, ref->generation);
    if (!resolved) {
      // A broken AcroForm reference counts as a document without fields, apart from the errors
      // that must always reach the caller.
      if (resolved.error().always_reaches_caller()) return std::unexpected(resolved.error());
      return names;
    }
    // Holds the resolved object for as long as `form` and `form_dict` point into it.
    form_holder = std::move(*resolved);
    form = form_holder.get();
  }
  const syntax::Dictionary* form_dict = form ? dict_of(*form) : nullptr;
  if (form_dict == nullptr) return names;

  auto fields = detail::array_items(reader, syntax::dict_get(*form_dict, "Fields"));
  if (!fields) return std::unexpected(std::move(fields.error()));

  // `parent` is the full name of the nearest ancestor that has one, not merely the parent's own
  // part.
  struct Pending {
    std::optional<std::string> parent;
    syntax::Object element;
    std::uint64_t depth = 0;
  };
  std::vector<Pending> stack;
  // Pushed in reverse so that the first field is popped first. Kids are pushed the same way, which
  // makes the walk follow document order, parents before children.
  for (auto it = fields->rbegin(); it != fields->rend(); ++it) stack.push_back({std::nullopt, *it, 0});
  std::set<std::uint32_t> visited;
  const std::uint64_t max_depth = reader.limits().max_tree_depth;

  while (!stack.empty()) {
    // Moved off the stack before kids are pushed, because `ref` points into the element and a
    // growing stack would move its storage.
    Pending entry = std::move(stack.back());
    stack.pop_back();
    const syntax::ObjectId* ref = entry.element.as_reference();
    // Elements that are not references are skipped, having no object id to record. The visited set
    // compares object numbers only, so an object listed twice is handled at its first place and a
    // cycle ends.
    if (ref == nullptr || entry.depth >= max_depth || !visited.insert(ref->number).second) continue;
    auto dict = load_object_dict(reader, *ref);
    if (!dict) return std::unexpected(std::move(dict.error()));
    if (!*dict) continue;

    std::optional<std::string> parent = std::move(entry.parent);
    if (const syntax::Object* t = syntax::dict_get(**dict, "T")) {
      auto partial = partial_name(reader, *t);
      if (!partial) return std::unexpected(std::move(partial.error()));
      if (*partial) {
        std::string name = qualified(parent, **partial);
        // When two fields have the same full name, the one met first keeps it.
        names.try_emplace(name, *ref);
        parent = std::move(name);
      }
    }
    auto kids = detail::array_items(reader, syntax::dict_get(**dict, "Kids"));
    if (!kids) return std::unexpected(std::move(kids.error()));
    // A node without a usable T hands its parent's name on unchanged, so its kids are named as if
    // it were not there.
    for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
      stack.push_back({parent, *it, entry.depth + 1});
    }
  }
  return names;
}

// Gives none when the chain has a cycle, reaches the depth limit, meets an object that is no
// dictionary or has a T that cannot be decoded; read_field_tree merely passes over such a T. A
// node without T adds no part, and a chain with no T at all gives an empty name.
std::expected<std::optional<std::string>, cos::ReadError> field_qualified_name(
    const cos::Reader& reader, syntax::ObjectId field) {
  std::set<std::uint32_t> visited;
  std::vector<std::string> parts;
  syntax::ObjectId current = field;
  while (true) {
    if (visited.size() >= reader.limits().max_tree_depth) return std::nullopt;
    if (!visited.insert(current.number).second) return std::nullopt;
    auto dict = load_object_dict(reader, current);
    if (!dict) return std::unexpected(std::move(dict.error()));
    if (!*dict) return std::nullopt;
    if (const syntax::Object* t = syntax::dict_get(**dict, "T")) {
      auto partial = partial_name(reader, *t);
      if (!partial) return std::unexpected(std::move(partial.error()));
      if (!*partial) return std::nullopt;
      parts.push_back(std::move(**partial));
    }
    const syntax::Object* parent = syntax::dict_get(**dict, "Parent");
    if (parent == nullptr || !parent->is_reference()) break;
    current = *parent->as_reference();
  }
  std::string name;
  // The parts were collected from the field upwards, so they are joined backwards: "c", "b", "a"
  // becomes "a.b.c".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) name += '.';
    name += *it;
  }
  return name;
}

// A field answers to its own id, to ids merged into it and to the ids of its widgets. The pointer
// leads into the caller's span and is valid only as long as that storage.
const FieldRecord* find_field(std::span<const FieldRecord> fields, const ElementId& id) {
  for (const FieldRecord& field : fields) {
    if (field.id == id || id_in_list(id, field.merged_ids) ||
        std::any_of(field.widgets.begin(), field.widgets.end(),
                    [&](const WidgetRecord& widget) { return widget.id == id; })) {
      return &field;
    }
  }
  return nullptr;
}

const FieldRecord* find_field_by_name(std::span<const FieldRecord> fields, std::string_view name) {
  for (const FieldRecord& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::optional<std::string> option_on_state(const FieldRecord& field, std::string_view value) {
  const auto option = std::find_if(field.options.begin(), field.options.end(),
                                   [&](const FieldOption& o) { return o.export_value == value; });
  if (option == field.options.end()) return std::nullopt;
  // Options and widgets are paired by position: a value matching the third option takes the state
  // of widgets[2]. With duplicate export values the first one counts, and an option without a
  // widget at its position gives none.
  const auto i = static_cast<std::size_t>(option - field.options.begin());
  if (i >= field.widgets.size()) return std::nullopt;
  return field.widgets[i].on_state;
}

// Lists each page once, in the order its first widget appears, and passes over widgets with no
// known page.
std::vector<ElementId> widget_pages(std::span<const WidgetRecord> widgets) {
  std::vector<ElementId> pages;
  for (const WidgetRecord& widget : widgets) {
    if (widget.page && !id_in_list(*widget.page, pages)) pages.push_back(*widget.page);
  }
  return pages;
}

// The views point into the widget records and must not outlive them; a repeated state is listed
// once.
std::vector<std::string_view> widget_on_states(std::span<const WidgetRecord> widgets) {
  std::vector<std::string_view> states;
  for (const WidgetRecord& widget : widgets) {
    if (widget.on_state &&
        std::find(states.begin(), states.end(), *widget.on_state) == states.end()) {
      states.push_back(*widget.on_state);
    }
  }
  return states;
}

// Returns the partial name but reserves the full one in `taken`, so repeated calls give different
// names. For "Box#7" under "f" the base is "Box"; if "f.Box#2" is taken, the result is "Box#3" and
// "f.Box#3" is added. The plain base is never tried, and a suffix that is not all digits stays
// part of the base.
std::string free_partial_name(std::set<std::string>& taken,
                              std::optional<std::string_view> parent_name,
                              std::string_view partial_name) {
  std::string_view base = partial_name;
  if (const auto hash = partial_name.rfind('#'); hash != std::string_view::npos) {
    const std::string_view digits = partial_name.substr(hash + 1);
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      base = partial_name.substr(0, hash);
    }
  }
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate(base);
    candidate += '#';
    syntax::append_uint64(candidate, n);
    std::string name = qualified(parent_name, candidate);
    if (taken.insert(std::move(name)).second) return candidate;
  }
}

}  // namespace osmirapdf::model
