/*
 * Reads PDF name trees and number trees and builds new ones. Both kinds are read by walk_tree, a
 * depth-first walk that hands key and value pairs to a callback and turns malformed nodes into
 * warnings; the walk functions collect the pairs as slots, and the entries functions drop the
 * positions. Writing goes bottom up: build_tree stores the leaves, then levels of parents over
 * their ids, and returns the id of the root. Its input must already be in key order, which the two
 * write functions get from std::map. set_names_entry changes one key of the catalog's Names
 * dictionary, wherever that dictionary is stored.
 */
#include "osmirapdf/model/name_tree.hpp"

#include <memory>
#include <unordered_set>

#include "document/catalog_update.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {

namespace {

using cos::ReadError;
using syntax::Object;
using syntax::SharedObject;

// What the walk's caller made of one pair.
enum class PairOutcome { Taken, BadKey, Stop };

// Empty for a node written directly inside its parent; such a node has no identity to track or to
// name in a warning.
std::optional<std::uint32_t> number_of(const Object& node) {
  if (const syntax::ObjectId* id = node.as_reference()) return id->number;
  return std::nullopt;
}

// The warning itself can fail, and the callers pass that failure on, so a skipped node may end the
// walk.
std::expected<void, ReadError> skip_node(const cos::Reader& reader, const Object& node) {
  return cos::warn(reader, cos::warning::NameTreeNodeSkipped{number_of(node)});
}

// Whether a well-formed /Limits of the node rules the key out. Anything malformed
// leaves the node in.
std::expected<bool, ReadError> limits_exclude(const cos::Reader& reader,
                                              const syntax::Dictionary& node, std::int64_t key) {
  const Object* limits = syntax::dict_get(node, "Limits");
  if (limits == nullptr) return false;
  auto resolved = resolve_lenient(reader, *limits);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return false;
  const syntax::Array* array = (**resolved)->as_array();
  if (array == nullptr || array->size() != 2) return false;
  std::int64_t bounds[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    auto bound = resolve_lenient(reader, (*array)[i]);
    if (!bound) return std::unexpected(std::move(bound.error()));
    if (!*bound) return false;
    const std::int64_t* value = (**bound)->as_integer();
    if (value == nullptr) return false;
    bounds[i] = *value;
  }
  // Reversed bounds count as malformed, so the node is searched instead of being ruled out.
  if (bounds[1] < bounds[0]) return false;
  // Both bounds are inclusive: limits [10 20] rule out 9 and 21 but keep 10 and 20.
  return key < bounds[0] || key > bounds[1];
}

// The walk both tree kinds share. `on_pair` gets the resolved key, the value as
// stored, the node as reached and the value's index.
template <class OnPair>
std::expected<void, ReadError> walk_tree(const cos::Reader& reader, const Object& root,
                                         syntax::BytesView leaf_key,
                                         std::optional<std::int64_t> lookup, OnPair on_pair) {
  // The node is kept as found in Kids, reference or direct value, and is shared so that slots can
  // hold on to it after the walk. The root has depth 0.
  struct Pending {
    SharedObject node;
    std::uint64_t depth;
  };
  std::vector<Pending> stack;
  stack.push_back({std::make_shared<const Object>(root), 0});
  // Holds object numbers alone, so a reference with another generation still counts as the same
  // node.
  std::unordered_set<std::uint32_t> visited;

  while (!stack.empty()) {
    Pending pending = std::move(stack.back());
    stack.pop_back();
    const Object& node = *pending.node;

    // Checked before the node is resolved. With a limit of 2, nodes at depth 2 are read and those
    // at depth 3 are skipped with a warning.
    if (pending.depth > reader.limits().max_tree_depth) {
      if (auto w = skip_node(reader, node); !w) return w;
      continue;
    }
    if (const auto number = number_of(node)) {
      // A number seen before is a loop or a kid listed twice. Skipping it makes the walk end and
      // keeps its pairs from being reported again.
      if (!visited.insert(*number).second) {
        if (auto w = skip_node(reader, node); !w) return w;
        continue;
      }
    }
    auto resolved = resolve_lenient(reader, node);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const syntax::Dictionary* dict = *resolved ? dict_of(***resolved) : nullptr;
    if (dict == nullptr) {
      if (auto w = skip_node(reader, node); !w) return w;
      continue;
    }

    // Limits are consulted for a lookup alone; a full read visits nodes whatever their Limits say.
    // An excluded node is normal, so it is passed over without a warning.
    if (lookup) {
      auto excluded = limits_exclude(reader, *dict, *lookup);
      if (!excluded) return std::unexpected(std::move(excluded.error()));
      if (*excluded) continue;
    }

    if (const Object* leaf = syntax::dict_get(*dict, leaf_key)) {
      auto pairs = resolve_lenient(reader, *leaf);
      if (!pairs) return std::unexpected(std::move(pairs.error()));
      const syntax::Array* array = *pairs ? (**pairs)->as_array() : nullptr;
      if (array == nullptr) {
        if (auto w = skip_node(reader, node); !w) return w;
      } else {
        // Runs over complete pairs only. Five elements give k = 0 and 1, and the leftover fifth is
        // reported after the loop.
        for (std::size_t k = 0; 2 * k + 1 < array->size(); ++k) {
          auto key = resolve_lenient(reader, (*array)[2 * k]);
          if (!key) return std::unexpected(std::move(key.error()));
          // Stands in for a key that could not be resolved. It is no string, name or integer, so
          // the callbacks answer BadKey and the walk goes on with the next pair.
          static const Object nothing;
          const Object& key_object = *key ? ***key : nothing;
          auto outcome = on_pair(key_object, (*array)[2 * k + 1], pending.node, 2 * k + 1);
          if (!outcome) return std::unexpected(std::move(outcome.error()));
          // A stop is a success: the rest of the stack is dropped and the caller uses what its
          // callback collected.
          if (*outcome == PairOutcome::Stop) return {};
          if (*outcome == PairOutcome::BadKey) {
            if (auto w = skip_node(reader, node); !w) return w;
          }
        }
        if (array->size() % 2 != 0) {
          if (auto w = skip_node(reader, node); !w) return w;
        }
      }
    }

    // Tested independently of the leaf array, so a node that has both yields its own pairs first
    // and then those of its kids.
    if (const Object* kids_entry = syntax::dict_get(*dict, "Kids")) {
      auto kids = resolve_lenient(reader, *kids_entry);
      if (!kids) return std::unexpected(std::move(kids.error()));
      const syntax::Array* array = *kids ? (**kids)->as_array() : nullptr;
      if (array == nullptr) {
        if (auto w = skip_node(reader, node); !w) return w;
      } else {
        // Pushed in reverse because the stack pops from the back: for kids [A B C], A is popped
        // first and its whole subtree is read before B. Slots therefore come out in tree order.
        for (auto kid = array->rbegin(); kid != array->rend(); ++kid)
          stack.push_back({std::make_shared<const Object>(*kid), pending.depth + 1});
      }
    }
  }
  return {};
}

// A stored node with the first and last key below it, so that its parent's Limits can be written
// without reading the node back.
struct TreeNode {
  syntax::ObjectId id;
  Object first;
  Object last;
};

// Cuts `count` items into ceil(count / fan-out) consecutive groups as even as can
// be, the first ones one larger: the sizes of the groups.
std::vector<std::size_t> group_sizes(std::size_t count) {
  // With a fan-out of 4, ten items give (10 + 3) / 4 = 3 groups of 3 with one item left over, so
  // the sizes are 4, 3, 3. The count must not be zero, since the division below uses the number of
  // groups; build_tree calls this only with more items than the fan-out.
  const std::size_t groups = (count + tree_fan_out - 1) / tree_fan_out;
  std::vector<std::size_t> sizes(groups, count / groups);
  for (std::size_t i = 0; i < count % groups; ++i) ++sizes[i];
  return sizes;
}

syntax::Dictionary limits_dict(const Object& first, const Object& last) {
  syntax::Dictionary dict;
  syntax::dict_set_object(dict, "Limits", Object(syntax::Array{first, last}));
  return dict;
}

}  // namespace

// Returns the entry as stored, without resolving it, so that a walk starting there sees the root's
// object number.
std::expected<std::optional<Object>, ReadError> catalog_name_tree(const cos::Reader& reader,
                                                                  syntax::BytesView key) {
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  const Object* names = syntax::dict_get(**catalog, "Names");
  if (names == nullptr) return std::optional<Object>();
  auto resolved = cos::resolve(reader, *names);
  // Only errors that must reach the caller leave here. Any other failure to read Names falls
  // through to the warning at the end and counts as no tree.
  if (!resolved && resolved.error().always_reaches_caller())
    return std::unexpected(std::move(resolved.error()));
  if (resolved) {
    if (const syntax::Dictionary* dict = dict_of(**resolved)) {
      if (const Object* tree = syntax::dict_get(*dict, key)) return std::optional<Object>(*tree);
      return std::optional<Object>();
    }
    // A null entry means the same as an absent one, so it draws no warning.
    if ((*resolved)->is_null()) return std::optional<Object>();
  }
  if (auto w = warn_catalog_entry(reader, "Names"); !w)
    return std::unexpected(std::move(w.error()));
  return std::optional<Object>();
}

// Names are accepted as keys besides strings, both by their raw bytes. Duplicate keys are all
// kept, in tree order, which leaves the choice between them to the caller.
std::expected<std::vector<NameTreeSlot>, ReadError> walk_name_tree(const cos::Reader& reader,
                                                                   const Object& root) {
  std::vector<NameTreeSlot> slots;
  auto walked = walk_tree(
      reader, root, "Names", std::nullopt,
      [&](const Object& key, const Object& value, const SharedObject& node,
          std::size_t index) -> std::expected<PairOutcome, ReadError> {
        if (const syntax::PdfString* text = key.as_string())
          slots.push_back({text->to_bytes(), value, node, index});
        else if (const syntax::Name* name = key.as_name())
          slots.push_back({name->to_bytes(), value, node, index});
        else
          return PairOutcome::BadKey;
        return PairOutcome::Taken;
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return slots;
}

std::expected<std::vector<NameTreeEntry>, ReadError> name_tree_entries(const cos::Reader& reader,
                                                                       const Object& root) {
  auto slots = walk_name_tree(reader, root);
  if (!slots) return std::unexpected(std::move(slots.error()));
  std::vector<NameTreeEntry> entries;
  entries.reserve(slots->size());
  // Key and value are moved out of the slots, which are discarded along with their node and index.
  for (NameTreeSlot& slot : *slots) entries.push_back({std::move(slot.key), std::move(slot.value)});
  return entries;
}

// Without a key it collects the whole tree. With one it uses Limits to pass over subtrees and
// stops at the first match, so the result has at most one slot.
std::expected<std::vector<NumberTreeSlot>, ReadError> walk_number_tree(
    const cos::Reader& reader, const Object& root, std::optional<std::int64_t> key) {
  std::vector<NumberTreeSlot> slots;
  auto walked = walk_tree(
      reader, root, "Nums", key,
      [&](const Object& found, const Object& value, const SharedObject& node,
          std::size_t index) -> std::expected<PairOutcome, ReadError> {
        const std::int64_t* number = found.as_integer();
        if (number == nullptr) return PairOutcome::BadKey;
        if (!key) {
          slots.push_back({*number, value, node, index});
          return PairOutcome::Taken;
        }
        // The key is well formed but not the wanted one; Taken moves on without a warning.
        if (*number != *key) return PairOutcome::Taken;
        slots.push_back({*number, value, node, index});
        return PairOutcome::Stop;
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return slots;
}

std::expected<std::vector<NumberTreeEntry>, ReadError> number_tree_entries(
    const cos::Reader& reader, const Object& root) {
  auto slots = walk_number_tree(reader, root, std::nullopt);
  if (!slots) return std::unexpected(std::move(slots.error()));
  std::vector<NumberTreeEntry> entries;
  entries.reserve(slots->size());
  for (NumberTreeSlot& slot : *slots) entries.push_back({slot.key, std::move(slot.value)});
  return entries;
}

std::expected<std::optional<NumberTreeSlot>, ReadError> number_tree_lookup(
    const cos::Reader& reader, const Object& root, std::int64_t key) {
  auto slots = walk_number_tree(reader, root, key);
  if (!slots) return std::unexpected(std::move(slots.error()));
  if (slots->empty()) return std::optional<NumberTreeSlot>();
  return std::optional<NumberTreeSlot>(std::move(slots->front()));
}

// Pairs must come sorted by key, because the first and last key of a group are written as its
// Limits without comparing the others. If a store call fails, the error is returned at once and
// nodes added before it are not taken back here.
std::expected<syntax::ObjectId, ReadError> build_tree(
    cos::ObjectStore& store, syntax::BytesView leaf_key,
    std::span<const std::pair<Object, Object>> pairs) {
  const auto leaf_array = [&](std::size_t from, std::size_t count) {
    syntax::Array array;
    array.reserve(2 * count);
    for (std::size_t i = from; i < from + count; ++i) {
      array.push_back(pairs[i].first);
      array.push_back(pairs[i].second);
    }
    return Object(std::move(array));
  };

  // A small set fits in the root itself, which then holds the pairs directly and has no Limits. No
  // pairs at all give a root with an empty leaf array.
  if (pairs.size() <= tree_fan_out) {
    syntax::Dictionary root;
    syntax::dict_set_object(root, leaf_key, leaf_array(0, pairs.size()));
    return store.add_object(Object(std::move(root)));
  }

  std::vector<TreeNode> level;
  std::size_t from = 0;
  for (const std::size_t count : group_sizes(pairs.size())) {
    const Object& first = pairs[from].first;
    const Object& last = pairs[from + count - 1].first;
    syntax::Dictionary leaf = limits_dict(first, last);
    syntax::dict_set_object(leaf, leaf_key, leaf_array(from, count));
    auto id = store.add_object(Object(std::move(leaf)));
    if (!id) return std::unexpected(std::move(id.error()));
    level.push_back({*id, first, last});
    from += count;
  }

  const auto kids_of = [](std::span<const TreeNode> nodes) {
    syntax::Array kids;
    kids.reserve(nodes.size());
    for (const TreeNode& node : nodes) kids.emplace_back(node.id);
    return Object(std::move(kids));
  };

  // Adds levels until the root can hold what is left. With a fan-out of 4, 70 pairs make 18
  // leaves, then 5 nodes, then 2, and the root lists those 2.
  while (level.size() > tree_fan_out) {
    std::vector<TreeNode> upper;
    std::size_t start = 0;
    for (const std::size_t count : group_sizes(level.size())) {
      // The groups are views into `level`, so `level` may be replaced only after the loop over
      // them has ended.
      const std::span<const TreeNode> group(level.data() + start, count);
      syntax::Dictionary node = limits_dict(group.front().first, group.back().last);
      syntax::dict_set_object(node, "Kids", kids_of(group));
      auto id = store.add_object(Object(std::move(node)));
      if (!id) return std::unexpected(std::move(id.error()));
      upper.push_back({*id, group.front().first, group.back().last});
      start += count;
    }
    level = std::move(upper);
  }

  // The root carries Kids but no Limits, since it has no parent that would choose between it and a
  // sibling.
  syntax::Dictionary root;
  syntax::dict_set_object(root, "Kids", kids_of(level));
  return store.add_object(Object(std::move(root)));
}

std::expected<syntax::ObjectId, ReadError> write_number_tree(
    cos::ObjectStore& store, const std::map<std::int64_t, Object>& map) {
  std::vector<std::pair<Object, Object>> pairs;
  pairs.reserve(map.size());
  // The map iterates in ascending key order, which is the order build_tree relies on.
  for (const auto& [key, value] : map) pairs.emplace_back(Object(key), value);
  return build_tree(store, "Nums", pairs);
}

// Keys are written as strings, not as names, in the byte order of the map.
std::expected<syntax::ObjectId, ReadError> write_name_tree(
    cos::ObjectStore& store, const std::map<syntax::Bytes, Object>& map) {
  std::vector<std::pair<Object, Object>> pairs;
  pairs.reserve(map.size());
  for (const auto& [key, value] : map)
    pairs.emplace_back(Object(syntax::PdfString{key, false}), value);
  return build_tree(store, "Names", pairs);
}

// Handles Names as a direct dictionary, as a reference, or as absent. The change is made on a copy
// and written back to where the dictionary lives: into the catalog, or under the same object id so
// that other references to it still hold.
std::expected<void, ReadError> set_names_entry(cos::ObjectStore& store, syntax::BytesView key,
                                               std::optional<Object> value) {
  const Object* root = syntax::dict_get(store.trailer(), "Root");
  if (root == nullptr) return std::unexpected(ReadError::missing_root());
  // Keeps the loaded catalog object alive while `catalog` and `names` point into it.
  SharedObject holder;
  const syntax::Dictionary* catalog = root->as_dictionary();
  if (catalog == nullptr) {
    const syntax::ObjectId* id = root->as_reference();
    if (id == nullptr) return std::unexpected(ReadError::missing_root());
    auto found = store.get_object(*id);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || !**found) return std::unexpected(ReadError::missing_root());
    holder = std::move(**found);
    catalog = dict_of(*holder);
    if (catalog == nullptr) return std::unexpected(ReadError::missing_root());
  }

  const Object* names = syntax::dict_get(*catalog, "Names");
  if (names != nullptr) {
    if (const syntax::Dictionary* direct = names->as_dictionary()) {
      syntax::Dictionary copy = *direct;
      detail::apply_catalog_change(copy, key, std::move(value));
      return detail::update_catalog_entry(store, "Names", Object(std::move(copy)));
    }
    if (const syntax::ObjectId* id = names->as_reference()) {
      // Copied out so that the id does not depend on the catalog object while the store is read
      // and written.
      const syntax::ObjectId where = *id;
      auto found = store.get_object(where);
      if (!found) return std::unexpected(std::move(found.error()));
      // Stays empty when the reference leads to nothing or to something other than a dictionary;
      // the object is then rewritten under its old id with just this change.
      syntax::Dictionary copy;
      if (*found && **found) {
        if (const syntax::Dictionary* dict = dict_of(***found)) copy = *dict;
      }
      detail::apply_catalog_change(copy, key, std::move(value));
      return store.put_object(where, Object(std::move(copy)));
    }
  }
  // There is no usable Names dictionary here, so with no value the catalog is left untouched;
  // otherwise a fresh dictionary with this one key takes its place.
  if (!value) return {};
  syntax::Dictionary fresh;
  syntax::dict_set_object(fresh, key, std::move(*value));
  return detail::update_catalog_entry(store, "Names", Object(std::move(fresh)));
}

}  // namespace osmirapdf::model
