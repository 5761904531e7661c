/*
 * Replaces or removes link destinations in the places a document keeps them: an object with a Dest
 * or an action, the catalog's OpenAction, the catalog's Dests dictionary and the Dests name tree.
 * Throughout, a replacement with a value is the new destination and one without a value means
 * removal. Holders go through rewrite_holder_destination, which picks the object or the OpenAction
 * path; named destinations go through rewrite_dests_entry or apply_tree_rewrites. Both of these
 * rely on merge_destination_value, so that a named value in dictionary form keeps its other
 * entries.
 */
#include "osmirapdf/ops/pages/destination_rewrite.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using Result = std::expected<void, cos::ReadError>;

Result set_action_object_d(cos::ObjectStore& store, syntax::ObjectId action, const syntax::Object& destination) {
  return edit_dictionary_object(store, action,
                                [&](syntax::Dictionary& dict) { syntax::dict_set_object(dict, "D", destination); });
}

Result rewrite_in_object(cos::ObjectStore& store, syntax::ObjectId holder, const model::DestSource& location,
                         const DestinationReplacement& replacement, std::span<const syntax::BytesView> keys) {
  // Removal has to be settled first, because the branches below dereference the replacement. It
  // drops the caller's keys and pays no heed to the location.
  if (!replacement)
    return edit_dictionary_object(store, holder, [&](syntax::Dictionary& dict) {
      for (const syntax::BytesView key : keys) syntax::dict_remove(dict, key);
    });
  if (std::holds_alternative<model::FromDest>(location))
    return edit_dictionary_object(
        store, holder, [&](syntax::Dictionary& dict) { syntax::dict_set_object(dict, "Dest", *replacement); });
  // An action that is an object of its own is edited there and the holder stays as it is, so other
  // holders that refer to the same action follow the new destination too.
  if (const auto action = std::get<model::FromAction>(location).action)
    return set_action_object_d(store, *action, *replacement);
  // The action sits inside the holder, so D is set within A and the action's other entries stay.
  // If A is absent or no direct dictionary, the edit leaves the holder's entries as they were.
  return edit_dictionary_object(store, holder, [&](syntax::Dictionary& dict) {
    if (syntax::Object* a = syntax::dict_get(dict, "A"); a && a->is_dictionary())
      syntax::dict_set_object(*a->as_dictionary(), "D", *replacement);
  });
}

Result rewrite_open_action(cos::ObjectStore& store, const model::DestSource& location,
                           const DestinationReplacement& replacement) {
  // A plain destination and a removal both concern the whole OpenAction entry. Past this point the
  // replacement has a value and the location is an action, which the std::get below depends on.
  if (std::holds_alternative<model::FromDest>(location) || !replacement)
    return model::set_catalog_entry(store, "OpenAction", replacement);
  if (const auto action = std::get<model::FromAction>(location).action)
    return set_action_object_d(store, *action, *replacement);
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* open_action = syntax::dict_get(*catalog, "OpenAction");
  if (open_action == nullptr || !open_action->is_dictionary()) return {};
  // The catalog is only read here, so the action is changed in a clone, which keeps entries such
  // as S beside the new D.
  syntax::Object copy = clone_object(*open_action);
  syntax::dict_set_object(*copy.as_dictionary(), "D", *replacement);
  // An action that already leads to the destination causes no write.
  if (copy == *open_action) return {};
  return model::set_catalog_entry(store, "OpenAction", std::move(copy));
}

}  // namespace

std::expected<syntax::Object, cos::ReadError> load_if_reference(const cos::ObjectStore& store,
                                                                const syntax::Object& value) {
  const syntax::ObjectId* id = value.as_reference();
  // A direct value comes back as a copy. For a reference, the caller gets a clone it may change
  // without touching the stored object.
  if (id == nullptr) return value;
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(id->number));
  return clone_object(*loaded);
}

Result rewrite_holder_destination(cos::ObjectStore& store, const RewriteHolder& holder,
                                  const model::DestSource& location, const DestinationReplacement& replacement,
                                  std::span<const syntax::BytesView> keys_to_remove) {
  if (const syntax::ObjectId* object = std::get_if<syntax::ObjectId>(&holder))
    return rewrite_in_object(store, *object, location, replacement, keys_to_remove);
  // A holder that is not an object id stands for the OpenAction; the keys to remove have no part
  // in that path.
  return rewrite_open_action(store, location, replacement);
}

std::expected<syntax::Object, cos::ReadError> merge_destination_value(const cos::ObjectStore& store,
                                                                      const syntax::Object& old_value,
                                                                      syntax::Object destination) {
  OSMIRA_TRY(syntax::Object resolved, load_if_reference(store, old_value));
  // A named destination is either the bare destination or a dictionary with it under D. An old
  // value with D and X keeps X and gets the new D, while an old array gives way to the destination
  // entirely. The result is a direct value even if the old one was a reference.
  if (syntax::Dictionary* dict = resolved.as_dictionary()) {
    syntax::dict_set_object(*dict, "D", std::move(destination));
    return resolved;
  }
  return destination;
}

Result rewrite_dests_entry(cos::ObjectStore& store, syntax::BytesView name,
                           const DestinationReplacement& replacement) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* dests = syntax::dict_get(*catalog, "Dests");
  if (dests == nullptr) return {};
  // Set only if Dests is a reference; it decides at the end whether the object or the catalog
  // entry is written.
  std::optional<syntax::ObjectId> home;
  syntax::Dictionary old;
  if (const syntax::Dictionary* direct = dests->as_dictionary()) {
    old = *direct;
  } else if (const syntax::ObjectId* id = dests->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(id->number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict == nullptr) return {};
    old = *dict;
    home = *id;
  } else {
    return {};
  }

  syntax::Dictionary rewritten;
  // Entries keep their order. With A, B and C held and B rewritten, B's value changes in place;
  // with B removed, A and C remain. A name that is not there adds nothing.
  for (const syntax::DictEntry& entry : old) {
    if (entry.key.bytes() != name) {
      rewritten.push_back(entry);
    } else if (replacement) {
      OSMIRA_TRY(syntax::Object merged, merge_destination_value(store, entry.value, *replacement));
      rewritten.push_back(syntax::DictEntry{entry.key, std::move(merged)});
    }
  }
  if (!home) return model::set_catalog_entry(store, "Dests", syntax::Object(std::move(rewritten)));
  OSMIRA_TRY(const auto current, store.get_object(*home));
  if (!current) return {};
  syntax::Object value(std::move(rewritten));
  if (value == **current) return {};
  return store.put_object(*home, std::move(value));
}

Result apply_tree_rewrites(cos::ObjectStore& store, const TreeRewrites& rewrites) {
  if (rewrites.empty()) return {};
  OSMIRA_TRY(const auto root, model::catalog_name_tree(store.reader(), "Dests"));
  if (!root) return {};
  OSMIRA_TRY(auto entries, model::name_tree_entries(store.reader(), *root));
  // The map keeps the names sorted, and if the tree lists a name twice the later value wins.
  std::map<syntax::Bytes, syntax::Object> names;
  for (model::NameTreeEntry& entry : entries) names.insert_or_assign(std::move(entry.key), std::move(entry.value));
  for (const auto& [name, replacement] : rewrites) {
    const auto found = names.find(name);
    // A rewrite for a name the tree lacks is passed over, so rewrites never add names.
    if (found == names.end()) continue;
    if (!replacement) {
      names.erase(found);
      continue;
    }
    OSMIRA_TRY(found->second, merge_destination_value(store, found->second, *replacement));
  }
  // The tree is written once for all rewrites, and before the Dests entry, which needs its object
  // id.
  OSMIRA_TRY(const syntax::ObjectId tree, model::write_name_tree(store, names));
  return store_dests_tree(store, syntax::Object(tree));
}

Result store_dests_tree(cos::ObjectStore& store, syntax::Object root) {
  return model::set_names_entry(store, "Dests", std::move(root));
}

}  // namespace osmirapdf::ops
