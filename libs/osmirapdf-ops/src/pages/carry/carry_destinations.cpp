/*
 * Carries destinations and actions so that they lead to pages of the target. Explicit arrays pass
 * through unless their page is gone, while names are looked up in the source, converted and given
 * a free name in the target. The context remembers each name's outcome, the names in use and the
 * converted arrays. These arrays reach the target only through carry_named_destinations, so it has
 * to run after the carrying is done. An empty result means that the destination or action leads
 * nowhere any more and the caller should drop it.
 */
#include "osmirapdf/ops/pages/carry_destinations.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::SharedObject;

// The source's value under the name, a dictionary's D taken, as an array; none when
// the name is unknown or leads to no array.
std::expected<std::optional<syntax::Array>, OpError> source_destination(CarryContext& context,
                                                                        syntax::BytesView name) {
  OSMIRA_TRY(const model::NamedDestinationMap* named, model::named_destinations(context.outline));
  const auto found = named->find(syntax::Bytes(name));
  if (found == named->end()) return std::nullopt;
  OSMIRA_TRY(std::optional<SharedObject> value, cos::resolve_owned(*context.source, found->second));
  if (value && (*value)->is_dictionary()) {
    const Object* d = syntax::dict_get(*(*value)->as_dictionary(), "D");
    // D is followed once: if it resolves to something other than an array, the name counts as
    // leading nowhere.
    if (d == nullptr) return std::nullopt;
    OSMIRA_TRY(value, cos::resolve_owned(*context.source, *d));
  }
  if (!value || !(*value)->is_array()) return std::nullopt;
  return *(*value)->as_array();
}

}  // namespace

std::expected<std::optional<syntax::Array>, OpError> converted_destination(const CarryContext& context,
                                                                           syntax::Array items) {
  // The first item must be a reference to a page that was copied. If source object 12 was copied
  // to 5, [12 0 R /Fit] becomes [5 0 R /Fit]; if it was not copied, there is no result.
  if (items.empty() || !items.front().is_reference()) return std::nullopt;
  const auto page = copied_object(*context.copy, *items.front().as_reference());
  if (!page) return std::nullopt;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const syntax::ObjectId* ref = items[i].as_reference();
    if (ref == nullptr) continue;
    OSMIRA_TRY(const SharedObject value, cos::resolve_reference(*context.source, ref->number, ref->generation));
    // A reference in a later item is replaced by its value, since its number belongs to the source
    // and could name another object in the target.
    items[i] = *value;
  }
  items.front() = Object(*page);
  return items;
}

namespace {

std::expected<void, OpError> load_names_in_use(CarryContext& context, const cos::Reader& target) {
  std::set<syntax::Bytes> names;
  OSMIRA_TRY(const std::optional<Object> tree, model::catalog_name_tree(target, "Dests"));
  if (tree) {
    OSMIRA_TRY(const auto entries, model::name_tree_entries(target, *tree));
    for (const model::NameTreeEntry& entry : entries) names.insert(entry.key);
  }
  OSMIRA_TRY(const auto catalog, cos::catalog(target));
  // Names may also sit in a Dests dictionary directly in the catalog, the older form beside the
  // name tree, so both are collected to avoid a clash with either.
  if (const Object* dests = syntax::dict_get(*catalog, "Dests")) {
    OSMIRA_TRY(const std::optional<SharedObject> value, cos::resolve_owned(target, *dests));
    if (value)
      if (const syntax::Dictionary* dict = model::dict_of(**value))
        for (const auto& entry : *dict) names.insert(syntax::Bytes(entry.key.bytes()));
  }
  // Set only when both places have been read, so after an error the names still count as not
  // loaded and the next call reads them again.
  context.names_in_use = std::move(names);
  return {};
}

// The value an action or destination holds after following one reference in the
// target; the reference itself when there was one.
std::expected<std::pair<SharedObject, const syntax::ObjectId*>, OpError> followed(
    const cos::ObjectStore& target, const Object& value) {
  if (const syntax::ObjectId* ref = value.as_reference()) {
    OSMIRA_TRY(SharedObject loaded, cos::resolve_reference(target.reader(), ref->number, ref->generation));
    // The returned pointer leads into value, so it holds only as long as value does.
    return std::pair{std::move(loaded), ref};
  }
  // A direct value is read where it lies: the pointer owns nothing, and every caller
  // is done with it before the value changes.
  return std::pair{SharedObject(SharedObject{}, &value), static_cast<const syntax::ObjectId*>(nullptr)};
}

// The actions a chain has met through references, so that a chain leading back to
// itself is walked once.
using ActionsMet = std::set<syntax::ObjectId>;

std::expected<std::optional<Object>, OpError> carry_action_in(CarryContext& context, cos::ObjectStore& target,
                                                              const Object& action, std::uint64_t depth,
                                                              ActionsMet& met) {
  // Past the depth limit the action is returned unchanged and the rest of its chain is not
  // visited.
  if (depth > target.reader().limits().max_nesting_depth) return action;
  // The reference is recorded before its object is loaded, so a chain that leads back here gets
  // the reference itself and stops. Direct actions have no id to record; the depth limit bounds
  // those.
  if (const syntax::ObjectId* ref = action.as_reference(); ref && !met.insert(*ref).second) return action;
  OSMIRA_TRY(const auto loaded, followed(target, action));
  const auto& [object, ref] = loaded;
  const syntax::Dictionary* original = model::dict_of(*object);
  if (original == nullptr) return action;
  // Most actions come through as they were: the dictionary is copied only once one
  // of its entries has to change.
  std::optional<syntax::Dictionary> edited;
  const auto edit = [&]() -> syntax::Dictionary& {
    if (!edited) edited = *original;
    return *edited;
  };

  const auto type = syntax::dict_get_name(*original, "S");
  if (type && *type == syntax::BytesView("GoTo"))
    if (const Object* d = syntax::dict_get(*original, "D")) {
      OSMIRA_TRY(std::optional<Object> carried, carry_destination(context, target, *d));
      // A jump without a target drops the whole action, and whatever follows it under Next goes
      // too.
      if (!carried) return std::nullopt;
      // Reading goes on from the original while changes go to the copy, so its pointers stay good.
      // The lookup cannot give null, because D was found in the original.
      if (*carried != *d) *syntax::dict_get(edit(), "D") = std::move(*carried);
    }
  if (const Object* next = syntax::dict_get(*original, "Next")) {
    if (const syntax::Array* chain = next->as_array()) {
      syntax::Array kept;
      for (const Object& element : *chain) {
        OSMIRA_TRY(std::optional<Object> carried, carry_action_in(context, target, element, depth + 1, met));
        if (carried) kept.push_back(std::move(*carried));
      }
      // Dropped elements close up: of three actions with the second dropped, the first and third
      // remain in order. If all are dropped, Next stays as an empty array.
      if (kept != *chain) *syntax::dict_get(edit(), "Next") = Object(std::move(kept));
    } else {
      OSMIRA_TRY(std::optional<Object> carried, carry_action_in(context, target, *next, depth + 1, met));
      // Losing a single following action only ends the chain here; this action itself is still
      // carried.
      if (!carried)
        syntax::dict_remove(edit(), "Next");
      else if (*carried != *next)
        *syntax::dict_get(edit(), "Next") = std::move(*carried);
    }
  }

  if (!edited) return action;
  // A direct action has no object to rewrite, so the changed dictionary is handed back for the
  // caller to store.
  if (ref == nullptr) return Object(std::move(*edited));
  Object stored = object->is_stream() ? Object(syntax::Stream(std::move(*edited), object->as_stream()->data()))
                                      : Object(std::move(*edited));
  // A referenced action is rewritten under its own id and the same reference returned. The action
  // before it in a chain then sees no difference and need not be copied.
  OSMIRA_TRY_VOID(target.put_object(*ref, std::move(stored)));
  return action;
}

}  // namespace

std::expected<std::optional<syntax::Bytes>, OpError> carry_named_destination(CarryContext& context,
                                                                             const cos::ObjectStore& target,
                                                                             syntax::BytesView name) {
  const syntax::Bytes key(name);
  // Failures are remembered as well as new names, so a name used by many links is looked up and
  // converted once.
  if (const auto known = context.destination_renames.find(key); known != context.destination_renames.end())
    return known->second;
  OSMIRA_TRY(std::optional<syntax::Array> destination, source_destination(context, name));
  std::optional<syntax::Array> converted;
  if (destination) {
    OSMIRA_TRY(converted, converted_destination(context, std::move(*destination)));
  }
  if (!converted) {
    context.destination_renames.emplace(key, std::nullopt);
    return std::nullopt;
  }
  // Read once, and only when a destination really needs a name; names taken later are added to the
  // same set.
  if (!context.names_in_use) OSMIRA_TRY_VOID(load_names_in_use(context, target.reader()));
  std::set<syntax::Bytes>& in_use = *context.names_in_use;
  syntax::Bytes chosen = key;
  // The first free name is taken: with "intro" and "intro#2" in use, "intro" becomes "intro#3". A
  // name not in use stays as it is.
  for (std::uint64_t n = 2; in_use.contains(chosen); ++n) {
    chosen = key + "#";
    syntax::append_uint64(chosen, n);
  }
  // Reserved at once, so that another name carried later cannot choose the same one before the
  // tree is written.
  in_use.insert(chosen);
  context.carried_destinations.insert_or_assign(chosen, Object(std::move(*converted)));
  context.destination_renames.emplace(key, chosen);
  return chosen;
}

std::expected<void, OpError> carry_named_destinations(CarryContext& context, cos::ObjectStore& target) {
  // Nothing carried means that the target's name tree stays untouched.
  if (context.carried_destinations.empty()) return {};
  std::map<syntax::Bytes, Object> tree;
  OSMIRA_TRY(const std::optional<Object> root, model::catalog_name_tree(target.reader(), "Dests"));
  if (root) {
    OSMIRA_TRY(auto entries, model::name_tree_entries(target.reader(), *root));
    for (model::NameTreeEntry& entry : entries) tree.emplace(std::move(entry.key), std::move(entry.value));
  }
  // The tree is rebuilt from the target's present entries with the carried ones added, so existing
  // names are not lost. A carried destination replaces an entry of the same name.
  for (const auto& [name, destination] : context.carried_destinations) tree.insert_or_assign(name, destination);
  OSMIRA_TRY(const syntax::ObjectId written, model::write_name_tree(target, tree));
  OSMIRA_TRY_VOID(model::set_names_entry(target, "Dests", Object(written)));
  return {};
}

std::vector<TextPair> renamed_destinations(const CarryContext& context) {
  std::vector<TextPair> renamed;
  for (const auto& [from, to] : context.destination_renames)
    if (to && *to != from) renamed.push_back(TextPair{from, *to});
  return renamed;
}

std::expected<std::optional<syntax::Object>, OpError> carry_destination(CarryContext& context,
                                                                        cos::ObjectStore& target,
                                                                        const syntax::Object& destination) {
  // A dictionary's D may lead to another dictionary: bounded, so that one leading
  // back to itself ends as not carried.
  Object current = destination;
  // The limit is inclusive: with a nesting limit of 2, three values are looked at before giving
  // up.
  for (std::uint64_t hops = 0; hops <= target.reader().limits().max_nesting_depth; ++hops) {
    OSMIRA_TRY(const auto loaded, followed(target, current));
    const Object& value = *loaded.first;
    if (const syntax::Array* items = value.as_array()) {
      // A null in the page's place marks a destination without a page, so it is reported as not
      // carried.
      if (items->empty() || items->front().is_null()) return std::nullopt;
      // If the array was reached by reference, the reference is returned, not a copy of the array.
      return current;
    }
    if (value.is_name() || value.is_string()) {
      const syntax::BytesView name =
          value.is_name() ? value.as_name()->bytes() : syntax::BytesView(value.as_string()->bytes());
      OSMIRA_TRY(const std::optional<syntax::Bytes> carried, carry_named_destination(context, target, name));
      if (!carried) return std::nullopt;
      // A name object also comes back as a string, because the carried destinations are written to
      // the name tree, whose keys are strings.
      return Object(syntax::PdfString{*carried, false});
    }
    const syntax::Dictionary* dict = model::dict_of(value);
    const Object* d = dict == nullptr ? nullptr : syntax::dict_get(*dict, "D");
    // A value of no known form is passed on unchanged, not dropped.
    if (d == nullptr) return current;
    // D is copied before the assignment, since it may lie inside the very value that current
    // holds.
    current = Object(*d);
  }
  return std::nullopt;
}

std::expected<std::optional<syntax::Object>, OpError> carry_action(CarryContext& context, cos::ObjectStore& target,
                                                                   const syntax::Object& action, std::uint64_t depth) {
  // Each call starts with its own record of met references, so one action's chain does not cut
  // short the walk of another.
  ActionsMet met;
  return carry_action_in(context, target, action, depth, met);
}

}  // namespace osmirapdf::ops
