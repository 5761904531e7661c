/*
 * Reads how a page and its XObjects are tied to the document's structure tree, without changing
 * anything. One path goes from the page's resources to the XObjects that carry parent tree keys of
 * their own; the other goes from the page's key through the catalog to its array in the parent
 * tree. Throughout, an absent or unfit entry gives an empty result, while a failed read is passed
 * up as an error.
 */
#include "osmirapdf/ops/content/page_structure.hpp"

#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// The dictionary of a value, through references; none for anything else.
std::expected<std::optional<syntax::Dictionary>, cos::ReadError> dictionary_at(const cos::Reader& reader,
                                                                              const syntax::Object& value) {
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, value));
  const syntax::Dictionary* dict = resolved->as_dictionary();
  if (dict == nullptr) return std::nullopt;
  return *dict;
}

}  // namespace

std::expected<std::optional<syntax::Dictionary>, cos::ReadError> page_xobject_dictionary(
    const cos::Reader& reader, const syntax::Object* resources) {
  // Null resources, no XObject entry and an entry that isn't a dictionary all give none.
  if (resources == nullptr) return std::nullopt;
  OSMIRA_TRY(const std::optional<syntax::Dictionary> dict, dictionary_at(reader, *resources));
  const syntax::Object* xobjects = dict ? syntax::dict_get(*dict, "XObject") : nullptr;
  if (xobjects == nullptr) return std::nullopt;
  return dictionary_at(reader, *xobjects);
}

std::expected<std::vector<syntax::ObjectId>, cos::ReadError> structure_parented_xobjects(
    const cos::Reader& reader, const syntax::Object* resources, std::span<const content::ResourceUsage> usages) {
  OSMIRA_TRY(const std::optional<syntax::Dictionary> xobjects, page_xobject_dictionary(reader, resources));
  std::vector<syntax::ObjectId> parented;
  if (!xobjects) return parented;
  // Merging first means a name used by several objects is loaded and reported once. Two names for
  // the same object still yield its id twice.
  std::set<content::ResourceKey> merged;
  for (const content::ResourceUsage& usage : usages) merged.insert(usage.begin(), usage.end());
  for (const auto& [category, name] : merged) {
    if (category != "XObject") continue;
    const syntax::Object* value = syntax::dict_get(*xobjects, name);
    // A value held directly has no object id to report, so only references count.
    if (value == nullptr || !value->is_reference()) continue;
    const syntax::ObjectId id = *value->as_reference();
    OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(reader, id.number, id.generation));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict != nullptr && (syntax::dict_contains(*dict, "StructParents") || syntax::dict_contains(*dict, "StructParent"))) {
      parented.push_back(id);
    }
  }
  return parented;
}

std::expected<std::optional<PageStructArray>, cos::ReadError> page_parent_tree_array(
    const cos::ObjectStore& store, const records::ElementId& page) {
  const std::optional<syntax::ObjectId> page_object = page.whole_object();
  if (!page_object) return std::nullopt;
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const syntax::SharedObject loaded,
             cos::resolve_reference(reader, page_object->number, page_object->generation));
  const syntax::Dictionary* page_dict = model::dict_of(*loaded);
  // This integer is the page's key in the parent tree; a page without it has no array to find.
  const std::optional<std::int64_t> key = page_dict ? syntax::dict_get_int(*page_dict, "StructParents") : std::nullopt;
  if (!key) return std::nullopt;

  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  const syntax::Object* root_ref = syntax::dict_get(*catalog, "StructTreeRoot");
  // Only a structure root held by reference is followed.
  if (root_ref == nullptr || !root_ref->is_reference()) return std::nullopt;
  OSMIRA_TRY(const syntax::SharedObject root,
             cos::resolve_reference(reader, root_ref->as_reference()->number, root_ref->as_reference()->generation));
  const syntax::Dictionary* root_dict = root->as_dictionary();
  const syntax::Object* tree = root_dict ? syntax::dict_get(*root_dict, "ParentTree") : nullptr;
  if (tree == nullptr) return std::nullopt;

  OSMIRA_TRY(const std::optional<model::NumberTreeSlot> slot, model::number_tree_lookup(reader, *tree, *key));
  if (!slot) return std::nullopt;
  PageStructArray found;
  found.page = *page_object;
  found.key = *key;
  // The array sits inside the tree node itself, so the holder is the node's object. If `/Nums [0
  // [5 0 R]]` is in object 9, key 0 gives NodeEntry and holder 9 0.
  if (const syntax::Array* direct = slot->value.as_array()) {
    found.entries.assign(direct->begin(), direct->end());
    const syntax::Object* node = slot->node.get();
    // When the node isn't a reference there is no id to give, and location and holder keep their
    // defaults; the entries are still returned.
    if (node != nullptr && node->is_reference()) {
      found.location = ArrayLocation::NodeEntry;
      found.holder = *node->as_reference();
    }
    return found;
  }
  if (!slot->value.is_reference()) return std::nullopt;
  const syntax::ObjectId held = *slot->value.as_reference();
  OSMIRA_TRY(const syntax::SharedObject array, cos::resolve_reference(reader, held.number, held.generation));
  const syntax::Array* items = array->as_array();
  if (items == nullptr) return std::nullopt;
  found.entries.assign(items->begin(), items->end());
  // Here the array is an object of its own and becomes the holder: `/Nums [0 12 0 R]` gives
  // ArrayObject and holder 12 0, whichever node lists it.
  found.location = ArrayLocation::ArrayObject;
  found.holder = held;
  return found;
}

}  // namespace osmirapdf::ops
