/*
 * Sets, renames and deletes named destinations, which a PDF can hold in a name tree keyed by
 * strings or in a dictionary keyed by names. Each op loads them through dests_lookup, edits the
 * form concerned in that lookup and writes it back with store_named_destinations. Rename can then
 * rewrite the places that use the old name, while delete leaves those places alone and lists them
 * in its change record.
 */
#include "osmirapdf/ops/document/named_destinations.hpp"

#include <fmt/format.h>

#include <concepts>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/ops/pages/named_destinations.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Object;

PlainResult check_destination_name(std::string_view name) {
  if (!name.empty()) return {};
  return std::unexpected(OpError(OpError::Kind::EmptyDestinationName, "a destination name must not be empty"));
}

OpError unknown_destination(std::string_view name) {
  return OpError(OpError::Kind::UnknownNamedDestination, fmt::format("no named destination is called \"{}\"", name));
}

// Nowhere maps to the tree too, so a name that doesn't exist yet is created there and not in the
// dictionary.
DestinationForm form_of(DestinationPlace place) {
  return place == DestinationPlace::Dictionary ? DestinationForm::Dictionary : DestinationForm::Tree;
}

// A reference must match the form it points into: a name object is looked up in the dictionary, a
// string in the name tree.
Object destination_name_value(std::string_view name, DestinationForm form) {
  if (form == DestinationForm::Dictionary) return syntax::new_name_object(name);
  return Object(syntax::PdfString{syntax::Bytes(name), false});
}

// The value at the end of the path, when it still leads to one.
Object* value_at(Object& root, const std::vector<records::PathStep>& path) {
  Object* at = &root;
  for (const records::PathStep& step : path) {
    // A name step looks in a dictionary or in a stream's own dictionary; any other step must be an
    // index. The steps A and D, for example, lead from a link annotation to the destination of its
    // action. References aren't resolved, so the path stays within one object.
    if (const std::string* key = step.as_name()) {
      syntax::Dictionary* dict = at->as_dictionary();
      if (dict == nullptr && at->as_stream() != nullptr) dict = &at->as_stream()->dict();
      at = dict != nullptr ? syntax::dict_get(*dict, *key) : nullptr;
    } else {
      syntax::Array* array = at->as_array();
      const std::uint64_t index = *step.as_index();
      at = array != nullptr && index < array->size() ? &(*array)[index] : nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

PlainResult follow_rename(cos::ObjectStore& store, const std::string& from, const std::string& to,
                          DestinationForm form) {
  OSMIRA_TRY(const std::vector<DestinationUse> uses, named_destination_users(store.reader(), from, form));
  for (const DestinationUse& use : uses) {
    // Loaded afresh for each use: when one object holds two uses, the second round starts from the
    // first one's result and doesn't overwrite it.
    OSMIRA_TRY(const auto stored, store.get_object(use.object));
    if (!stored || !*stored) continue;
    Object holder = **stored;
    Object* value = value_at(holder, use.path);
    // A path that no longer leads to a value is skipped and is not an error.
    if (value == nullptr) continue;
    *value = destination_name_value(to, form);
    OSMIRA_TRY_VOID(store.put_object(use.object, std::move(holder)));
  }
  return {};
}

// An annotation is reported together with its page, and an element by its id; other holders become
// monostate, so the use is still counted.
DestinationReference reference_of(const DestinationUse& use) {
  return std::visit(
      [](const auto& holder) -> DestinationReference {
        using H = std::decay_t<decltype(holder)>;
        if constexpr (std::same_as<H, records::ElementId>)
          return holder;
        else if constexpr (std::same_as<H, AnnotationHolder>)
          return std::pair(holder.annotation, holder.page);
        else
          return std::monostate{};
      },
      use.holder);
}

}  // namespace

ExecuteResult execute(EditContext& context, const SetNamedDestination& args) {
  OSMIRA_TRY_VOID(check_destination_name(args.name));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(syntax::Array destination, explicit_destination(store.reader(), args.destination));
  OSMIRA_TRY(DestsLookup lookup, dests_lookup(store.reader()));
  // An existing name keeps the form it is stored in, so its value is replaced where it stands.
  const DestinationForm form = form_of(destination_exists(lookup, args.name));
  put_named_destination(lookup, form, args.name, Object(std::move(destination)));
  OSMIRA_TRY_VOID(store_named_destinations(store, lookup, form));
  return OpChangeRecord{};
}

ExecuteResult execute(EditContext& context, const RenameNamedDestination& args) {
  OSMIRA_TRY_VOID(check_destination_name(args.from));
  OSMIRA_TRY_VOID(check_destination_name(args.to));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(DestsLookup lookup, dests_lookup(store.reader()));
  const DestinationPlace place = destination_exists(lookup, args.from);
  if (place == DestinationPlace::Nowhere) return std::unexpected(unknown_destination(args.from));
  // Tested after the lookup, so an unknown name is still an error, and before the clash test,
  // which would otherwise find the name itself.
  if (args.from == args.to) return OpChangeRecord{};
  if (destination_exists(lookup, args.to) != DestinationPlace::Nowhere)
    return std::unexpected(OpError(OpError::Kind::NamedDestinationExists,
                                   fmt::format("a named destination is already called \"{}\"", args.to)));
  const DestinationForm form = form_of(place);
  std::optional<Object> value = take_named_destination(lookup, form, args.from);
  put_named_destination(lookup, form, args.to, std::move(value).value_or(Object()));
  OSMIRA_TRY_VOID(store_named_destinations(store, lookup, form));
  // Only uses written in the form the name was found in are followed.
  if (args.links == DestinationLinksMode::Follow) OSMIRA_TRY_VOID(follow_rename(store, args.from, args.to, form));
  return OpChangeRecord{};
}

ExecuteResult execute(EditContext& context, const DeleteNamedDestination& args) {
  OSMIRA_TRY_VOID(check_destination_name(args.name));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(DestsLookup lookup, dests_lookup(store.reader()));
  bool removed_any = false;
  OpChangeRecord record;
  // The same name can stand in both forms, so both are tried, and it is reported as unknown only
  // if neither had it.
  for (const DestinationForm form : {DestinationForm::Tree, DestinationForm::Dictionary}) {
    if (!remove_named_destination(lookup, form, args.name)) continue;
    removed_any = true;
    OSMIRA_TRY_VOID(store_named_destinations(store, lookup, form));
    OSMIRA_TRY(const std::vector<DestinationUse> uses, named_destination_users(store.reader(), args.name, form));
    for (const DestinationUse& use : uses) record.destination_references.push_back(reference_of(use));
  }
  if (!removed_any) return std::unexpected(unknown_destination(args.name));
  return record;
}

}  // namespace osmirapdf::ops
