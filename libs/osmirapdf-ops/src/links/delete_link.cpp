/*
 * Deletes a link annotation after dissolving the Link structure element that stands for it, so
 * that the tagged content inside the element lives on under the element's parent. The element is
 * reached from the annotation's StructParent through the parent tree. Its kids are spliced into
 * the parent, the tree is edited in memory and written back once at the end, and only then does
 * the annotation go. Where no such element is found, the annotation is deleted alone.
 */
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/ops/annotations/delete_annot.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/links/execute.hpp"
#include "osmirapdf/ops/links/link_structure.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

std::expected<std::optional<Dictionary>, cos::ReadError> dict_at(const cos::Reader& reader, ObjectId id) {
  return resolve_ref(reader, id.number, id.generation);
}

std::optional<Dictionary> keep_link_element(std::optional<Dictionary> dict) {
  if (dict && is_link_element(*dict)) return dict;
  return std::nullopt;
}

// Structure elements carry S, while MCR and OBJR dictionaries do not, so this picks out the kids
// that need a new P.
bool is_struct_element(const Dictionary& dict) { return syntax::dict_contains(dict, "S"); }

// A kid that is, or refers to, a dictionary of Type OBJR.
std::expected<bool, cos::ReadError> is_objr_kid(const cos::Reader& reader, const Object& kid) {
  std::optional<Dictionary> dict;
  if (const Dictionary* direct = kid.as_dictionary()) {
    dict = *direct;
  } else if (const ObjectId* id = kid.as_reference()) {
    OSMIRA_TRY(dict, dict_at(reader, *id));
  }
  if (!dict) return false;
  const auto type = syntax::dict_get_name(*dict, "Type");
  return type && *type == syntax::BytesView("OBJR");
}

std::expected<void, cos::ReadError> set_parent_ref(cos::ObjectStore& store, ObjectId object, ObjectId parent) {
  return edit_dictionary_object(store, object,
                                [&](Dictionary& dict) { syntax::dict_set_object(dict, "P", Object(parent)); });
}

std::expected<void, cos::ReadError> remove_struct_parent(cos::ObjectStore& store, ObjectId object) {
  return edit_dictionary_object(store, object, [](Dictionary& dict) { syntax::dict_remove(dict, "StructParent"); });
}

std::optional<std::int64_t> struct_parents_of(const Dictionary& page) {
  return syntax::dict_get_int(page, "StructParents");
}

// The link's Link element and the element's parent, found through the link's
// StructParent; none when a step of the way is missing.
struct LinkElement {
  // The link's StructParent, kept because its entry in the parent tree must be erased later.
  std::int64_t key = 0;
  ObjectId element;
  Dictionary element_dict;
  ObjectId parent;
  Dictionary parent_dict;
};

std::expected<std::optional<LinkElement>, cos::ReadError> find_link_element(const cos::Reader& reader,
                                                                           const ParentTreeState& tree,
                                                                           ObjectId link) {
  OSMIRA_TRY(const auto link_dict, dict_at(reader, link));
  if (!link_dict) return std::nullopt;
  const std::optional<std::int64_t> key = syntax::dict_get_int(*link_dict, "StructParent");
  if (!key) return std::nullopt;
  const auto entry = tree.entries.find(*key);
  // An annotation's entry is a single reference; an array is the form used for the marked content
  // of a page, and is not followed here.
  if (entry == tree.entries.end() || !entry->second.is_reference()) return std::nullopt;
  const ObjectId element = *entry->second.as_reference();
  OSMIRA_TRY(auto element_dict, dict_at(reader, element));
  element_dict = keep_link_element(std::move(element_dict));
  // An element of another type is left in the structure untouched.
  if (!element_dict) return std::nullopt;
  const std::optional<ObjectId> parent = reference_at(*element_dict, "P");
  if (!parent) return std::nullopt;
  OSMIRA_TRY(auto parent_dict, dict_at(reader, *parent));
  if (!parent_dict) return std::nullopt;
  return LinkElement{*key, element, std::move(*element_dict), *parent, std::move(*parent_dict)};
}

// What the parent holds in the element's place: its kids without the OBJRs, child
// elements handed to the parent, marked content as MCRs of the element's page when
// the parent lies on another.
std::expected<Array, cos::ReadError> replacement_kids(cos::ObjectStore& store, const LinkElement& found) {
  const std::optional<ObjectId> page = reference_at(found.element_dict, "Pg");
  // A bare MCID is read against its element's Pg. If the element is on page 5 and the parent on
  // page 4, or has no Pg, a bare 7 would lose its page when moved, so it becomes an MCR with MCID
  // 7 and the Pg of page 5. An element without Pg hands its integers over as they are.
  const bool moves_pages = page && reference_at(found.parent_dict, "Pg") != page;
  OSMIRA_TRY(const std::vector<Object> kids, struct_kids(store, found.element_dict));
  Array replacement;
  for (const Object& kid : kids) {
    OSMIRA_TRY(const bool objr, is_objr_kid(store.reader(), kid));
    if (objr) continue;
    if (const ObjectId* child = kid.as_reference()) {
      OSMIRA_TRY(const auto child_dict, dict_at(store.reader(), *child));
      // The child's P still names the element about to be deleted, so it is turned to the new
      // holder.
      if (child_dict && is_struct_element(*child_dict)) OSMIRA_TRY_VOID(set_parent_ref(store, *child, found.parent));
    }
    if (kid.is_integer() && moves_pages) {
      Dictionary mcr;
      syntax::dict_set_name(mcr, "Type", syntax::BytesView("MCR"));
      syntax::dict_set_object(mcr, "MCID", kid);
      syntax::dict_set_object(mcr, "Pg", Object(*page));
      replacement.emplace_back(std::move(mcr));
      continue;
    }
    replacement.push_back(kid);
  }
  return replacement;
}

std::expected<void, cos::ReadError> remove_link_element(cos::ObjectStore& store, ParentTreeState& tree, const LinkElement& found, ObjectId link) {
  OSMIRA_TRY(const Array replacement, replacement_kids(store, found));

  OSMIRA_TRY(const std::vector<Object> parent_kids, struct_kids(store, found.parent_dict));
  Array kids;
  // The order of K is the reading order, so the kids take the element's own place: A, link, B with
  // link kids 3 and 4 becomes A, 3, 4, B. An element without remaining kids simply drops out.
  for (const Object& kid : parent_kids) {
    if (kid.as_reference() != nullptr && *kid.as_reference() == found.element)
      kids.insert(kids.end(), replacement.begin(), replacement.end());
    else
      kids.push_back(kid);
  }
  OSMIRA_TRY_VOID(edit_dictionary_object(
      store, found.parent, [&](Dictionary& parent) { syntax::dict_set_object(parent, "K", Object(std::move(kids))); }));

  if (const std::optional<ObjectId> page = reference_at(found.element_dict, "Pg")) {
    OSMIRA_TRY(const auto page_dict, dict_at(store.reader(), *page));
    const std::optional<std::int64_t> page_key = page_dict ? struct_parents_of(*page_dict) : std::nullopt;
    OSMIRA_TRY(std::vector<Object> page_array, parent_tree_entry(store, tree.entries, page_key));
    // A page without an array keeps having none.
    if (page_key && !page_array.empty()) {
      // The array is indexed by MCID, so owners are swapped in place and no slot may move: with
      // element 12 and parent 9, the references 12, 12, 8 become 9, 9, 8.
      for (Object& entry : page_array)
        if (entry.as_reference() != nullptr && *entry.as_reference() == found.element) entry = Object(found.parent);
      tree.entries[*page_key] = Object(std::move(page_array));
    }
  }

  tree.entries.erase(found.key);
  OSMIRA_TRY_VOID(store.delete_object(found.element));
  // The key's entry has just been erased, so the annotation must not go on naming it.
  OSMIRA_TRY_VOID(remove_struct_parent(store, link));
  return write_parent_tree(store, tree);
}

}  // namespace

ExecuteResult execute(EditContext& context, const DeleteLink& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const FoundAnnotation link, find_link(store.reader(), args.link));
  // Checked before the first write, so that refusing a locked link leaves the document as it was.
  if ((link.record.flags & kAnnotLockedFlag) != 0) return std::unexpected(annotation_locked(link.record.id));

  OSMIRA_TRY(auto tree, parent_tree_of(store));
  if (tree) {
    const ObjectId link_id{link.number, link.generation};
    OSMIRA_TRY(const auto found, find_link_element(store.reader(), *tree, link_id));
    if (found) OSMIRA_TRY_VOID(remove_link_element(store, *tree, *found, link_id));
  }
  // This comes last because the annotation's StructParent is the way to its element; deleting the
  // annotation first would cut that way off.
  return delete_annot(store, args.link);
}

}  // namespace osmirapdf::ops
