/*
 * Ties a new link annotation into the structure tree of a tagged document. tag_link drives the
 * work: it plans where the Link element goes, reserves an object for it, lets place_link_element
 * edit the parent's kids, then fills the element in. The page's ParentTree array and the
 * ParentTree state change in memory along the way and are written last, so marked content that
 * moves under the new element is repointed in both the tree and the ParentTree.
 */
#include "osmirapdf/ops/links/link_structure.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

OpError link_not_tagged() {
  return OpError(OpError::Kind::LinkNotTagged,
                 "the document claims PDF/UA but has no structure tree, so a new link can't be tagged");
}

// A reference that yields no dictionary reads as an empty one, so callers fall back to their
// defaults; only a read error stops them.
std::expected<Dictionary, cos::ReadError> dict_or_empty(const cos::Reader& reader, ObjectId id) {
  OSMIRA_TRY(auto dict, resolve_ref(reader, id.number, id.generation));
  return dict ? std::move(*dict) : Dictionary{};
}

// A dictionary object with the key set to the value, written only when it changed.
std::expected<void, cos::ReadError> set_entry(cos::ObjectStore& store, ObjectId id, std::string_view key,
                                              Object value) {
  OSMIRA_TRY(const auto current, store.get_object(id));
  if (!current || !*current || !(*current)->is_dictionary()) return {};
  const Object* stored = syntax::dict_get(*(*current)->as_dictionary(), key);
  if (stored != nullptr && *stored == value) return {};
  Object changed = **current;
  syntax::dict_set_object(*changed.as_dictionary(), key, std::move(value));
  return store.put_object(id, std::move(changed));
}

// The plan over the page's ParentTree array: the element the first marked identifier
// with a reference names decides; a Link element there gets a sibling, not a child.
std::expected<LinkTagPlan, cos::ReadError> plan_link_tag(const cos::Reader& reader, const ParentTreeState& state,
                                                         std::span<const std::uint32_t> marked,
                                                         std::span<const Object> page_array) {
  const ObjectId default_parent = struct_kid_ref(state);
  // Identifiers past the array's end and entries that are not references are passed over: for
  // marked {7, 2} and an array of five entries, entry 2 decides if it is a reference.
  const auto named = std::ranges::find_if(marked, [&](std::uint32_t mcid) {
    return mcid < page_array.size() && page_array[mcid].is_reference();
  });
  if (named == marked.end()) return LinkTagPlan{.mcids = {}, .parent = default_parent, .anchor = std::nullopt};
  const ObjectId element = *page_array[*named].as_reference();
  OSMIRA_TRY(const Dictionary dict, dict_or_empty(reader, element));
  if (is_link_element(dict))
    return LinkTagPlan{.mcids = {}, .parent = reference_at(dict, "P").value_or(default_parent), .anchor = element};
  // Only identifiers owned by this same element move under the new link; marked content of other
  // elements stays where it is.
  return LinkTagPlan{.mcids = marked_mcids_of(marked, page_array, element), .parent = element, .anchor = std::nullopt};
}

}  // namespace

// The S name is compared as stored, without consulting a role map.
bool is_link_element(const Dictionary& element) {
  const auto role = syntax::dict_get_name(element, "S");
  return role && *role == syntax::BytesView("Link");
}

std::vector<std::uint32_t> marked_mcids_of(std::span<const std::uint32_t> marked, std::span<const Object> page_array,
                                           ObjectId element) {
  std::vector<std::uint32_t> mcids;
  for (const std::uint32_t mcid : marked) {
    if (mcid >= page_array.size()) continue;
    const ObjectId* ref = page_array[mcid].as_reference();
    if (ref != nullptr && *ref == element) mcids.push_back(mcid);
  }
  return mcids;
}

std::expected<void, cos::ReadError> set_struct_parent(cos::ObjectStore& store, ObjectId object, std::int64_t key) {
  return set_entry(store, object, "StructParent", Object(key));
}

std::expected<void, cos::ReadError> set_tabs_structure(cos::ObjectStore& store, ObjectId page) {
  return set_entry(store, page, "Tabs", Object(syntax::new_name("S")));
}

std::expected<std::vector<Object>, cos::ReadError> place_link_element(cos::ObjectStore& store,
                                                                      const LinkTagPlan& plan, ObjectId page,
                                                                      ObjectId element) {
  OSMIRA_TRY(Dictionary parent, dict_or_empty(store.reader(), plan.parent));
  // An integer kid counts on its element's own Pg, so the parent's page goes along when a kid is
  // matched to the page.
  const std::optional<ObjectId> parent_page = reference_at(parent, "Pg");
  OSMIRA_TRY(const std::vector<Object> kids, struct_kids(store, parent));

  Array kept;
  std::vector<Object> taken;
  bool placed = false;
  for (const Object& kid : kids) {
    if (!plan.mcids.empty()) {
      OSMIRA_TRY(const auto mcid, kid_mcid_on_page(store, kid, parent_page, page));
      if (mcid && std::ranges::find(plan.mcids, *mcid) != plan.mcids.end()) {
        // The new element takes the place of the first kid it takes over, and the later ones just
        // leave: kids 1, 2, 3, 4 with mcids {2, 3} become 1, element, 4, while 2 and 3 are
        // returned for the element's own K.
        if (!placed) kept.emplace_back(element);
        placed = true;
        taken.push_back(kid);
        continue;
      }
    }
    kept.push_back(kid);
    const ObjectId* ref = kid.as_reference();
    if (plan.anchor && ref != nullptr && *ref == *plan.anchor) {
      kept.emplace_back(element);
      placed = true;
    }
  }
  // With nothing moved and no anchor met, the element goes last, which also covers a parent
  // without kids.
  if (!placed) kept.emplace_back(element);
  syntax::dict_set_object(parent, "K", Object(std::move(kept)));
  OSMIRA_TRY_VOID(store.put_object(plan.parent, Object(std::move(parent))));
  return taken;
}

std::expected<void, OpError> tag_link(cos::ObjectStore& store, ObjectId page, ObjectId annotation,
                                      std::span<const std::uint32_t> marked) {
  OSMIRA_TRY(auto tree, parent_tree_of(store));
  // An untagged document takes the link without any structure, unless it claims PDF/UA, where that
  // is an error.
  if (!tree) {
    OSMIRA_TRY(const model::MetadataClaims claims, model::read_conformance_claims(store.reader()));
    if (claims.pdfua) return std::unexpected(link_not_tagged());
    return {};
  }
  ParentTreeState& state = *tree;

  OSMIRA_TRY(const Dictionary page_dict, dict_or_empty(store.reader(), page));
  const std::optional<std::int64_t> struct_parents = syntax::dict_get_int(page_dict, "StructParents");
  OSMIRA_TRY(std::vector<Object> page_array, parent_tree_entry(store, state.entries, struct_parents));

  OSMIRA_TRY(const LinkTagPlan plan, plan_link_tag(store.reader(), state, marked, page_array));
  // The empty object only reserves an id: the parent's K must name the element before its own kids
  // are known, since those come out of that same edit.
  OSMIRA_TRY(const ObjectId element, store.add_object(Object()));
  OSMIRA_TRY(std::vector<Object> kids, place_link_element(store, plan, page, element));
  for (const Object& kid : kids) {
    OSMIRA_TRY(const auto mcid, kid_mcid_on_page(store, kid, page, page));
    if (mcid && *mcid < page_array.size()) page_array[*mcid] = Object(element);
  }

  Dictionary objr;
  syntax::dict_set_name(objr, "Type", syntax::BytesView("OBJR"));
  syntax::dict_set_object(objr, "Obj", Object(annotation));
  syntax::dict_set_object(objr, "Pg", Object(page));
  kids.emplace_back(std::move(objr));
  Dictionary link;
  syntax::dict_set_name(link, "Type", syntax::BytesView("StructElem"));
  syntax::dict_set_name(link, "S", syntax::BytesView("Link"));
  syntax::dict_set_object(link, "P", Object(plan.parent));
  syntax::dict_set_object(link, "Pg", Object(page));
  syntax::dict_set_object(link, "K", Object(std::move(kids)));
  OSMIRA_TRY_VOID(store.put_object(element, Object(std::move(link))));

  if (struct_parents && !plan.mcids.empty()) state.entries[*struct_parents] = Object(std::move(page_array));
  // The annotation gets a key of its own, taken from the state once the page's entry is back in
  // it; write_parent_tree stores that state afterwards.
  const std::int64_t key = next_marked_content_id(state, Object(element));
  OSMIRA_TRY_VOID(set_struct_parent(store, annotation, key));
  // A Tabs entry that is already there is kept, whatever its value.
  if (!syntax::dict_contains(page_dict, "Tabs")) OSMIRA_TRY_VOID(set_tabs_structure(store, page));
  OSMIRA_TRY_VOID(write_parent_tree(store, state));
  return {};
}

}  // namespace osmirapdf::ops
