/*
 * Writes a finished merge plan and the new element IDs into the target's structure tree root. Each
 * of the four entries is built first from what the root already holds plus what is added, and
 * stays unset when there is nothing to add. Only then is the root fetched again, changed in one go
 * and stored.
 */
#include "osmirapdf/ops/pages/tags/root_entries.hpp"

#include <map>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

// Answers a copy, so changing it leaves the stored dictionary alone. A missing value and one that
// is no dictionary both give an empty result to add to.
std::expected<syntax::Dictionary, cos::ReadError> dictionary_or_empty(const cos::Reader& reader,
                                                                      const syntax::Object* value) {
  if (value == nullptr) return syntax::Dictionary{};
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
  if (const syntax::Dictionary* dict = model::dict_of(*resolved)) return *dict;
  return syntax::Dictionary{};
}

std::expected<void, cos::ReadError> merge_struct_root_entries(const StructMergePlan& plan, cos::ObjectStore& target,
                                                              syntax::ObjectId root, const StructIdMap& ids) {
  OSMIRA_TRY(const syntax::SharedObject loaded, target.load_base_object(root.number));
  const syntax::Dictionary* found = model::dict_of(*loaded);
  // The pointers dict_get returns below point into this copy, which does not change while the
  // target is written to.
  const syntax::Dictionary root_dict = found ? *found : syntax::Dictionary{};
  const cos::Reader& reader = target.reader();

  std::optional<syntax::Object> id_tree;
  if (!ids.empty()) {
    // The map keeps one value per ID and hands them on in key order, which a name tree requires.
    std::map<syntax::Bytes, syntax::Object> names;
    if (const syntax::Object* stored = syntax::dict_get(root_dict, "IDTree")) {
      OSMIRA_TRY(auto entries, model::name_tree_entries(reader, *stored));
      for (model::NameTreeEntry& entry : entries) names.insert_or_assign(std::move(entry.key), std::move(entry.value));
    }
    // Goes in after the stored entries, so a new element wins over an old one with the same ID.
    for (const auto& [id, element] : ids) names.insert_or_assign(id, element);
    OSMIRA_TRY(const syntax::ObjectId tree, model::write_name_tree(target, names));
    id_tree = syntax::Object(tree);
  }

  std::optional<syntax::Dictionary> role_map;
  if (!plan.role_additions.empty()) {
    OSMIRA_TRY(role_map, dictionary_or_empty(reader, syntax::dict_get(root_dict, "RoleMap")));
    for (const auto& [role, type] : plan.role_additions)
      syntax::dict_set_object(*role_map, role, syntax::new_name_object(type));
  }
  std::optional<syntax::Dictionary> class_map;
  if (!plan.class_additions.empty()) {
    OSMIRA_TRY(class_map, dictionary_or_empty(reader, syntax::dict_get(root_dict, "ClassMap")));
    for (const auto& [name, value] : plan.class_additions) syntax::dict_set_object(*class_map, name, value);
  }
  std::optional<syntax::Array> namespaces;
  if (!plan.namespace_additions.empty()) {
    // Created before the lookup, so the additions have an array even when the root has none or
    // holds something else there.
    namespaces.emplace();
    if (const syntax::Object* stored = syntax::dict_get(root_dict, "Namespaces")) {
      OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *stored));
      if (const syntax::Array* items = resolved->as_array()) *namespaces = *items;
    }
    // Stored items keep their places and the new ones follow.
    namespaces->insert(namespaces->end(), plan.namespace_additions.begin(), plan.namespace_additions.end());
  }

  OSMIRA_TRY(const auto current, target.get_object(root));
  if (!current || !*current || !(*current)->is_dictionary()) return {};
  syntax::Object changed = **current;
  syntax::Dictionary& dict = *changed.as_dictionary();
  if (role_map) syntax::dict_set_object(dict, "RoleMap", syntax::Object(std::move(*role_map)));
  if (class_map) syntax::dict_set_object(dict, "ClassMap", syntax::Object(std::move(*class_map)));
  if (namespaces) syntax::dict_set_object(dict, "Namespaces", syntax::Object(std::move(*namespaces)));
  if (id_tree) syntax::dict_set_object(dict, "IDTree", std::move(*id_tree));
  if (changed == **current) return {};
  return target.put_object(root, std::move(changed));
}

}  // namespace osmirapdf::ops
