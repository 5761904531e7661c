/*
 * Supports edits to the actions of form fields: it loads an additional-actions dictionary, applies
 * script changes to it, walks up a field's parents, lists widget objects and tells whether the
 * document claims PDF/A. Reading goes through cos::Reader and edits touch just the dictionary
 * passed in, so storing the result is up to the caller.
 */
#include "osmirapdf/ops/forms/field_actions.hpp"

#include <algorithm>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

// Bounds the walk up the Parent links, however deep a file nests its fields.
constexpr std::size_t kMaxAncestors = 64;

// The dictionary an object resolves to; none when it is missing or of another kind.
std::expected<std::optional<syntax::Dictionary>, OpError> resolve_entries(const cos::Reader& reader,
                                                                          const syntax::Object& value) {
  OSMIRA_TRY(const auto dict, model::resolve_dict(reader, value));
  if (!dict) return std::nullopt;
  return **dict;
}

}  // namespace

// A null pointer, a direct value that is not a dictionary and a reference that leads to none give
// an empty dictionary, so a caller can add entries straight away. The result is a copy; changing
// it leaves the document as it was.
std::expected<syntax::Dictionary, OpError> additional_actions_entries(const cos::Reader& reader,
                                                                     const syntax::Object* value) {
  if (value == nullptr) return syntax::Dictionary{};
  if (!value->is_reference() && value->as_dictionary() == nullptr) return syntax::Dictionary{};
  OSMIRA_TRY(auto entries, resolve_entries(reader, *value));
  return entries.value_or(syntax::Dictionary{});
}

// Changes apply in order, so the last one for a slot wins.
void apply_script_changes(std::span<const ScriptChange> changes, std::span<const model::ScriptSupport> scripts,
                          syntax::ObjectId object, syntax::ObjectId field, syntax::Dictionary& entries) {
  for (const ScriptChange& change : changes) {
    const std::string_view key = model::script_trigger_key(change.slot);
    // A script is set on the field's own object alone. For a separate widget the same change falls
    // through to the removal at the end, which keeps an older widget script from remaining beside
    // the new one.
    if (const auto* set = std::get_if<ScriptChange::Set>(&change.action); set != nullptr && object == field) {
      syntax::Dictionary action;
      syntax::dict_set_name(action, "S", "JavaScript");
      syntax::dict_set_string(action, "JS", syntax::pdf_text_string(set->script));
      model::apply_entry(entries, key, syntax::Object(std::move(action)));
      continue;
    }
    if (std::holds_alternative<ScriptChange::RemoveRecognised>(change.action)) {
      // Removal is limited to a slot listed with a true flag. If the slot is absent or its flag is
      // false, the entry stays untouched.
      const bool recognised = std::any_of(scripts.begin(), scripts.end(), [&](const model::ScriptSupport& support) {
        return support.first == change.slot && support.second;
      });
      if (!recognised) continue;
    }
    model::apply_entry(entries, key, std::nullopt);
  }
}

std::vector<syntax::ObjectId> widget_refs_of_field(std::span<const model::WidgetRecord> widgets) {
  std::vector<syntax::ObjectId> refs;
  for (const model::WidgetRecord& widget : widgets) {
    // A widget with a path lies inside its holder object, so the holder's id would not refer to
    // the widget itself.
    const auto object = widget.id.holder_object();
    if (object && widget.id.path.empty()) refs.push_back(*object);
  }
  return refs;
}

// Returns the parents nearest first, without the field itself. A field that resolves to no
// dictionary, or has no Parent reference, gives an empty list.
std::expected<std::vector<FieldAncestor>, OpError> field_ancestors(const cos::Reader& reader, syntax::ObjectId field) {
  std::vector<FieldAncestor> ancestors;
  OSMIRA_TRY(const auto own, resolve_entries(reader, syntax::Object(field)));
  if (!own) return ancestors;
  const syntax::Object* parent = syntax::dict_get(*own, "Parent");
  std::optional<syntax::ObjectId> next;
  if (parent != nullptr && parent->as_reference() != nullptr) next = *parent->as_reference();
  // Damaged files can link parents in a ring. The walk ends at the cap, on coming back to the
  // field, or at an id already listed: a field under B, with B under C and C under B, gives B, C.
  while (next && ancestors.size() < kMaxAncestors && *next != field &&
         std::none_of(ancestors.begin(), ancestors.end(), [&](const FieldAncestor& a) { return a.id == *next; })) {
    OSMIRA_TRY(auto entries, resolve_entries(reader, syntax::Object(*next)));
    if (!entries) break;
    ancestors.push_back({*next, std::move(*entries)});
    // The entries were moved into the list just above, so the next link is read from there and not
    // from the moved-from local.
    const syntax::Object* up = syntax::dict_get(ancestors.back().entries, "Parent");
    next = up != nullptr && up->as_reference() != nullptr ? std::optional(*up->as_reference()) : std::nullopt;
  }
  return ancestors;
}

bool contains_name_pair(std::span<const NamePair> pairs, const NamePair& pair) {
  return std::find(pairs.begin(), pairs.end(), pair) != pairs.end();
}

// A missing or unparsed packet counts as no claim, while a failure to read the metadata goes to
// the caller as an error.
std::expected<bool, OpError> claims_pdfa(const cos::Reader& reader) {
  OSMIRA_TRY(const model::XmpReading reading, model::read_xmp_metadata(reader));
  const auto* packet = std::get_if<model::ParsedPacket>(&reading);
  return packet != nullptr && model::read_pdfa_part(packet->properties).has_value();
}

}  // namespace osmirapdf::ops
