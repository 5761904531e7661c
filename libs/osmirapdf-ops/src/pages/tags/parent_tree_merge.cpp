/*
 * Carries the structure parent entries of copied objects over to the target's parent tree. For
 * each entry, merge_parent_tree looks up the source value, translates its element references
 * through element_map, takes a new key for it and writes that key into the copied object. The tree
 * state is loaded once, passed through the loop and written back at the end.
 */
#include "osmirapdf/ops/pages/tags/parent_tree_merge.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

std::string_view key_name(StructParentEntry::Key key) {
  return key == StructParentEntry::Key::StructParents ? "StructParents" : "StructParent";
}

std::optional<ObjectId> copied(const Object& value, const std::map<ObjectId, ObjectId>& element_map) {
  const ObjectId* id = value.as_reference();
  if (id == nullptr) return std::nullopt;
  const auto found = element_map.find(*id);
  if (found == element_map.end()) return std::nullopt;
  return found->second;
}

// The source entry as it stands in the target: an array keeps its length (marked
// content identifiers are positions), with null where the element stayed behind; a
// single element counts only when it is named by reference and was copied.
std::expected<std::optional<Object>, cos::ReadError> translated(const Object& stored,
                                                                const std::map<ObjectId, ObjectId>& element_map,
                                                                const cos::Reader& source) {
  OSMIRA_TRY(const auto value, cos::resolve_owned(source, stored));
  if (!value) return std::nullopt;
  if (const syntax::Array* items = (*value)->as_array()) {
    syntax::Array mapped;
    mapped.reserve(items->size());
    bool any = false;
    for (const Object& item : *items) {
      const std::optional<ObjectId> id = copied(item, element_map);
      any = any || id.has_value();
      // With only elements 10 and 12 copied, as 40 and 41, the array [10 11 12] becomes [40 null
      // 41], so content identifier 2 still finds its element at index 2.
      mapped.push_back(id ? Object(*id) : Object());
    }
    // An array with nothing copied, or an empty one, counts as no entry at all.
    if (!any) return std::nullopt;
    return Object(std::move(mapped));
  }
  if ((*value)->is_dictionary()) {
    // The lookup needs stored, not the resolved value, because the object id is on the reference.
    if (const std::optional<ObjectId> id = copied(stored, element_map)) return Object(*id);
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, cos::ReadError> set_struct_parent_key(cos::ObjectStore& target, const StructParentEntry& entry,
                                                          std::optional<std::int64_t> value) {
  const ObjectId id{entry.number, 0};
  OSMIRA_TRY(const auto current, target.get_object(id));
  if (!current || !*current) return {};
  // Works on a copy, so the comparison below can skip the write when nothing changed.
  Object changed = **current;
  syntax::Dictionary* dict = changed.as_dictionary();
  // Form XObjects, for one, are streams and hold the key in their stream dictionary.
  if (dict == nullptr && changed.as_stream() != nullptr) dict = &changed.as_stream()->dict();
  if (dict == nullptr) return {};
  if (value) {
    syntax::dict_set_int(*dict, key_name(entry.key), *value);
  } else {
    syntax::dict_remove(*dict, key_name(entry.key));
  }
  if (changed == **current) return {};
  return target.put_object(id, std::move(changed));
}

std::expected<void, cos::ReadError> merge_parent_tree(cos::ObjectStore& target, ObjectId root,
                                                      const std::vector<StructParentEntry>& entries,
                                                      const ParentTreeMap& source_parent_tree,
                                                      const std::map<ObjectId, ObjectId>& element_map,
                                                      const cos::Reader& source) {
  OSMIRA_TRY(auto found, parent_tree_at(target, root));
  ParentTreeState state = found ? std::move(*found) : ParentTreeState{root, {}, {}, 0};
  for (const StructParentEntry& entry : entries) {
    std::optional<Object> value;
    if (const auto at = source_parent_tree.find(entry.value); at != source_parent_tree.end()) {
      OSMIRA_TRY(value, translated(at->second, element_map, source));
    }
    std::optional<std::int64_t> key;
    // Without a value the key stays empty and the object loses its entry; the source's number
    // would otherwise point at an unrelated place in the target's tree.
    if (value) key = next_marked_content_id(state, std::move(*value));
    OSMIRA_TRY_VOID(set_struct_parent_key(target, entry, key));
  }
  return write_parent_tree(target, state);
}

}  // namespace osmirapdf::ops
