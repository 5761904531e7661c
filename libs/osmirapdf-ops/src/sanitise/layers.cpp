/*
 * Takes hidden layers out of the optional content settings of a document, except those that are
 * still in use. decide_layer_pruning sorts the hidden groups into removed and in use,
 * prune_oc_properties rewrites the catalog entry for the removed ones, and the two push functions
 * turn the sets into report entries. The decision has to come first, because it reads the
 * configuration that pruning rewrites. Pruning edits copies and writes the catalog once at the
 * end, so an error on the way leaves the entry as it was.
 */
#include "osmirapdf/ops/sanitise/layers.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/optional_content.hpp"
#include "osmirapdf/ops/sanitise/reachable.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

OpError group_lists_too_deep() {
  return OpError(OpError::Kind::SanitiseLimit, "a list of layers nests deeper than sanitising follows");
}

// Resolved and shared; none for a broken object or a null.
std::expected<syntax::SharedObject, OpError> layer_value(const cos::ObjectStore& store, const syntax::Object& value) {
  auto resolved = cos::resolve_owned(store.reader(), value);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved || **resolved == nullptr || (**resolved)->is_null()) return syntax::SharedObject{};
  return std::move(**resolved);
}

// Pushed only while it names a group: a list left with its label alone says nothing.
void push_filtered_list(syntax::Array& kept, syntax::Array&& filtered) {
  // With group 5 removed, a list of the label (Floors) and group 5 shrinks to the label alone and
  // is dropped, so no empty heading is left in the layer tree.
  if (std::ranges::any_of(filtered, [](const syntax::Object& item) { return !item.is_string(); }))
    kept.push_back(syntax::Object(std::move(filtered)));
}

}  // namespace

// Folds an absent key and a null into the same empty answer, so callers need only test the type.
// The object is returned as a copy.
std::expected<std::optional<syntax::Object>, OpError> resolve_optional_value(const cos::ObjectStore& store,
                                                                             const syntax::Object* value) {
  if (value == nullptr) return std::nullopt;
  OSMIRA_TRY(const syntax::SharedObject resolved, layer_value(store, *value));
  if (resolved == nullptr) return std::nullopt;
  return *resolved;
}

// Builds a new list in the old order without the removed groups, going into nested lists. With 5
// removed, [5 0 R [(Sub) 5 0 R 6 0 R] 7 0 R] becomes [[(Sub) 6 0 R] 7 0 R]. The input array is not
// changed.
std::expected<syntax::Array, OpError> filter_ocg_array(const cos::ObjectStore& store, const syntax::Array& items,
                                                       const GroupSet& removed, WorkBudget& budget,
                                                       std::size_t depth) {
  OSMIRA_TRY_VOID(budget.take());
  // The depth limit is also what ends a list that contains itself through a reference, since no
  // record of visited lists is kept.
  if (depth > kMaxGroupListDepth) return std::unexpected(group_lists_too_deep());
  syntax::Array kept;
  for (const syntax::Object& item : items) {
    if (const syntax::ObjectId* reference = item.as_reference()) {
      // Tested before resolving, so a removed group is dropped without being read.
      if (removed.contains(reference->number)) continue;
      auto resolved = cos::resolve_owned(store.reader(), item);
      if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
      const syntax::Array* nested = *resolved && **resolved != nullptr ? (**resolved)->as_array() : nullptr;
      // A reference to anything but an array is kept as a reference, because groups are identified
      // by their object number. A reference to an array is replaced by the filtered list itself,
      // and the referenced object stays untouched.
      if (nested == nullptr) {
        kept.push_back(item);
        continue;
      }
      OSMIRA_TRY(syntax::Array filtered, filter_ocg_array(store, *nested, removed, budget, depth + 1));
      push_filtered_list(kept, std::move(filtered));
    } else if (const syntax::Array* nested = item.as_array()) {
      OSMIRA_TRY(syntax::Array filtered, filter_ocg_array(store, *nested, removed, budget, depth + 1));
      push_filtered_list(kept, std::move(filtered));
    } else {
      // Other direct values, such as the label of a nested list, pass through unchanged.
      kept.push_back(item);
    }
  }
  return kept;
}

// Returns the configuration unchanged when it is not a dictionary. Otherwise the result is a
// direct, edited copy, even if the configuration was a reference.
std::expected<syntax::Object, OpError> prune_oc_config(const cos::ObjectStore& store, const syntax::Object& config,
                                                       const GroupSet& removed, WorkBudget& budget) {
  OSMIRA_TRY(const syntax::SharedObject resolved, layer_value(store, config));
  if (resolved == nullptr || !resolved->is_dictionary()) return config;
  syntax::Dictionary copy = *resolved->as_dictionary();
  for (const std::string_view key : kOcConfigArrayKeys) {
    OSMIRA_TRY(const auto list, resolve_optional_value(store, syntax::dict_get(copy, key)));
    // A value that is not an array is left alone. A list that loses all its groups stays in place
    // as an empty array.
    if (!list || !list->is_array()) continue;
    OSMIRA_TRY(syntax::Array filtered, filter_ocg_array(store, *list->as_array(), removed, budget, 0));
    syntax::dict_set_object(copy, key, syntax::Object(std::move(filtered)));
  }
  // AS needs its own pass because the groups sit one level deeper, in the OCGs list of each usage
  // application dictionary.
  OSMIRA_TRY(const auto usage, resolve_optional_value(store, syntax::dict_get(copy, "AS")));
  if (usage && usage->is_array()) {
    syntax::Array applications;
    for (const syntax::Object& element : *usage->as_array()) {
      OSMIRA_TRY_VOID(budget.take());
      OSMIRA_TRY(const syntax::SharedObject application, layer_value(store, element));
      // Elements that do not resolve to a dictionary drop out of the rewritten array. An
      // application whose groups are all removed stays, with an empty list.
      if (application == nullptr || !application->is_dictionary()) continue;
      syntax::Dictionary entry = *application->as_dictionary();
      OSMIRA_TRY(const auto groups, resolve_optional_value(store, syntax::dict_get(entry, "OCGs")));
      if (groups && groups->is_array()) {
        OSMIRA_TRY(syntax::Array filtered, filter_ocg_array(store, *groups->as_array(), removed, budget, 0));
        syntax::dict_set_object(entry, "OCGs", syntax::Object(std::move(filtered)));
      }
      applications.push_back(syntax::Object(std::move(entry)));
    }
    syntax::dict_set_object(copy, "AS", syntax::Object(std::move(applications)));
  }
  return syntax::Object(std::move(copy));
}

std::expected<void, OpError> prune_oc_properties(cos::ObjectStore& store, const GroupSet& removed,
                                                 WorkBudget& budget) {
  // With nothing to remove the catalog is not read or rewritten.
  if (removed.empty()) return {};
  auto catalog = cos::catalog(store.reader());
  if (!catalog) return std::unexpected(OpError(std::move(catalog.error())));
  const syntax::Object* entry = syntax::dict_get(**catalog, "OCProperties");
  if (entry == nullptr) return {};
  OSMIRA_TRY(const syntax::SharedObject resolved, layer_value(store, *entry));
  if (resolved == nullptr || !resolved->is_dictionary()) return {};
  syntax::Dictionary properties = *resolved->as_dictionary();

  OSMIRA_TRY(const auto groups, resolve_optional_value(store, syntax::dict_get(properties, "OCGs")));
  syntax::Array kept;
  if (groups && groups->is_array()) {
    OSMIRA_TRY(kept, filter_ocg_array(store, *groups->as_array(), removed, budget, 0));
  }
  // With no group left, the configurations have nothing to refer to, so the whole entry goes. The
  // same happens when OCGs is missing or is not an array.
  if (kept.empty()) {
    OSMIRA_TRY_VOID(model::set_catalog_entry(store, "OCProperties", std::nullopt));
    return {};
  }
  syntax::dict_set_object(properties, "OCGs", syntax::Object(std::move(kept)));
  // The default configuration under D and the alternates under Configs get the same pruning; a
  // removed group left in either would be a reference to a layer no longer listed in OCGs.
  if (const syntax::Object* config = syntax::dict_get(properties, "D")) {
    OSMIRA_TRY(syntax::Object pruned, prune_oc_config(store, *config, removed, budget));
    syntax::dict_set_object(properties, "D", std::move(pruned));
  }
  OSMIRA_TRY(const auto configs, resolve_optional_value(store, syntax::dict_get(properties, "Configs")));
  if (configs && configs->is_array()) {
    syntax::Array pruned_configs;
    for (const syntax::Object& config : *configs->as_array()) {
      OSMIRA_TRY_VOID(budget.take());
      OSMIRA_TRY(syntax::Object pruned, prune_oc_config(store, config, removed, budget));
      pruned_configs.push_back(std::move(pruned));
    }
    syntax::dict_set_object(properties, "Configs", syntax::Object(std::move(pruned_configs)));
  }
  // The only write on this path, made after every list has been filtered without error.
  OSMIRA_TRY_VOID(model::set_catalog_entry(store, "OCProperties", syntax::Object(std::move(properties))));
  return {};
}

void push_ocg_items(std::vector<SanitiseItem>& items, const GroupSet& removed) {
  items.reserve(items.size() + removed.size());
  for (const std::uint32_t group : removed)
    items.push_back(SanitiseItem{SanitiseItemKind::OptionalContentGroup, group, {}, {}, {}, {}});
}

void push_layers_in_use(std::vector<HiddenKept>& kept, const GroupSet& in_use) {
  kept.reserve(kept.size() + in_use.size());
  for (const std::uint32_t group : in_use) kept.push_back(HiddenKept{HiddenKeptKind::LayerInUse, group, {}, 1});
}

// Both sets come back empty when the document has no configuration or hides no group, and the
// reachability walk is then spared.
std::expected<LayerPruning, OpError> decide_layer_pruning(const cos::ObjectStore& store, WorkBudget& budget) {
  auto config = model::read_oc_config(store.reader());
  if (!config) return std::unexpected(OpError(std::move(config.error())));
  if (!*config) return LayerPruning{};
  const model::OcGroupSet off = model::hidden_groups(**config);
  if (off.empty()) return LayerPruning{};
  OSMIRA_TRY(const std::set<std::uint32_t> used, reachable_objects(store, budget, "OCProperties"));
  LayerPruning pruning;
  // Each hidden group lands in exactly one set. With 5 and 6 hidden and only 6 in use, removed is
  // {5} and in_use is {6}.
  for (const std::uint32_t group : off) (used.contains(group) ? pruning.in_use : pruning.removed).insert(group);
  return pruning;
}

}  // namespace osmirapdf::ops
