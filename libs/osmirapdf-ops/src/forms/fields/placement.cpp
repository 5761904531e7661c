/*
 * Decides where a full field name belongs in the form's tree, without writing to the document. The
 * name is split at its periods and checked against the known fields, then followed down the tree
 * one partial name per level. The resulting placement holds the deepest group found, the groups
 * still to create, the terminal name and the keys a new field would inherit on that path. A
 * separate function lists the groups a rename moves a field out of.
 */
#include <algorithm>
#include <set>
#include <utility>

#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/ops/forms/field_names.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

std::unexpected<OpError> name_invalid(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::FieldNameInvalid, std::string(message)));
}

// The error's message is the name itself, not a sentence.
std::unexpected<OpError> name_taken(std::string_view name) {
  return std::unexpected(OpError(OpError::Kind::FieldNameTaken, std::string(name)));
}

constexpr std::string_view kBelowAField = "the name is below a field that has widgets";

// The objects that are fields themselves, by their own or a namesake's dictionary;
// a walk that meets one of them above the new place would put the field below it.
std::set<ObjectId> field_objects(std::span<const model::FieldRecord> fields) {
  std::set<ObjectId> objects;
  for (const model::FieldRecord& field : fields) {
    if (const auto whole = object_of_id(field.id)) objects.insert({whole->number, whole->generation});
    for (const records::ElementId& merged : field.merged_ids)
      if (const auto whole = object_of_id(merged)) objects.insert({whole->number, whole->generation});
  }
  return objects;
}

// An alignment of 0 is the default in PDF, so a form that states it passes nothing on that a field
// would not have anyway.
bool form_sets_q(const syntax::Dictionary& form) {
  const Object* q = syntax::dict_get(form, "Q");
  return q != nullptr && q->as_integer() != nullptr && *q->as_integer() != 0;
}

// The same key can appear at several levels; it is listed once.
void note_key(std::vector<std::string>& keys, std::string_view key) {
  if (!list_contains_text(keys, key)) keys.emplace_back(key);
}

// A matched node with its entries, so that the caller need not resolve the reference again.
struct LevelMatch {
  ObjectId node;
  syntax::Dictionary entries;
};

// The first reference of the level whose node's /T reads as the partial name.
std::expected<std::optional<LevelMatch>, OpError> match_in_level(const cos::Reader& reader,
                                                                 const syntax::Array& level,
                                                                 std::string_view partial) {
  for (const Object& entry : level) {
    const ObjectId* reference = entry.as_reference();
    // Direct entries, references that give no dictionary and nodes without a string title are
    // skipped, so a damaged entry does not end the search.
    if (reference == nullptr) continue;
    OSMIRA_TRY(auto dict, resolve_ref(reader, reference->number, reference->generation));
    if (!dict) continue;
    const Object* title = syntax::dict_get(*dict, "T");
    if (title == nullptr || title->as_string() == nullptr) continue;
    // The title is decoded before the comparison because PDF text strings can be stored in more
    // than one encoding.
    if (syntax::decode_text_string(title->as_string()->bytes()) == partial)
      return LevelMatch{*reference, std::move(*dict)};
  }
  return std::nullopt;
}

}  // namespace

bool list_contains_text(std::span<const std::string> texts, std::string_view text) {
  return std::ranges::find(texts, text) != texts.end();
}

// Fails with a taken or invalid name, or answers the placement. The known fields are checked
// first, then the tree itself, which also holds groups that are not field records.
std::expected<NamePlacement, OpError> place_field_name(const cos::Reader& reader,
                                                       std::span<const model::FieldRecord> fields,
                                                       std::string_view name) {
  const auto split = model::split_field_name(name);
  if (!split) {
    switch (split.error()) {
      case model::FieldNameError::Empty: return name_invalid("the name is empty");
      case model::FieldNameError::ControlCharacter: return name_invalid("the name holds a control character");
      case model::FieldNameError::EmptyPart: return name_invalid("a partial name between periods is empty");
    }
  }
  const std::vector<std::string_view>& partials = *split;
  const auto named = [&](std::string_view full) {
    return std::ranges::any_of(fields, [&](const model::FieldRecord& field) { return field.name == full; });
  };
  if (named(name)) return name_taken(name);
  for (std::size_t count = 1; count < partials.size(); ++count) {
    // The prefix runs from the start of the name to the end of a partial name, so the partials
    // must be views into this same name. For a.b.c the prefixes tried are a and then a.b.
    const std::string_view prefix = name.substr(0, static_cast<std::size_t>(partials[count - 1].end() - name.begin()));
    if (named(prefix)) return name_invalid(kBelowAField);
  }
  const std::set<ObjectId> objects = field_objects(fields);

  NamePlacement placement;
  OSMIRA_TRY(const FormDictSlot form, read_form_dict(reader));
  syntax::Array level;
  // Without usable form entries the level stays empty, nothing matches and all groups have to be
  // created.
  if (form.entries) {
    OSMIRA_TRY(level, resolve_array_items(reader, syntax::dict_get(*form.entries, "Fields")));
    if (form_sets_q(*form.entries)) placement.inherited_keys.emplace_back("Q");
  }
  // Counts the leading partial names found in the tree. If a.b.c meets only the group a, the count
  // ends at 1, b is to be created and c is the terminal name.
  std::size_t matched = 0;
  for (; matched < partials.size(); ++matched) {
    OSMIRA_TRY(const auto match, match_in_level(reader, level, partials[matched]));
    if (!match) break;
    // A node that carries the whole name blocks it even if it is only a group, which the check
    // against the fields above does not see.
    if (matched + 1 == partials.size()) return name_taken(name);
    // A field may be reached here under a name that the prefix check did not match, so its object
    // is compared too.
    if (objects.contains(match->node)) return name_invalid(kBelowAField);
    for (const std::string_view key : {"Q", "MaxLen", "V", "DV", "Ff", "DA"})
      if (syntax::dict_contains(match->entries, key)) note_key(placement.inherited_keys, key);
    placement.found_group = true;
    placement.parent = match->node;
    // The next round searches the kids of the node just matched.
    OSMIRA_TRY(level, resolve_array_items(reader, syntax::dict_get(match->entries, "Kids")));
  }
  // The last partial name is left out because it names the field, not a group.
  for (std::size_t index = matched; index + 1 < partials.size(); ++index)
    placement.groups_to_create.emplace_back(partials[index]);
  placement.terminal_name = std::string(partials.back());
  return placement;
}

// Lists the groups above the old name that are not above the new one, outermost first. Renaming
// a.b.c to a.x keeps a and leaves a.b.
std::vector<std::string> groups_left_by_rename(std::string_view old_name, std::string_view new_name) {
  std::vector<std::string> left;
  for (std::size_t dot = old_name.find('.'); dot != std::string_view::npos; dot = old_name.find('.', dot + 1)) {
    const std::string_view group = old_name.substr(0, dot);
    // The period is required after the group's name: a.bc starts with a.b but does not lie in that
    // group.
    const bool kept = new_name.size() > group.size() && new_name.starts_with(group) && new_name[group.size()] == '.';
    if (!kept) left.emplace_back(group);
  }
  return left;
}

}  // namespace osmirapdf::ops
