#pragma once

// The structure tree's ParentTree and the kids of its elements, as the page and
// content edits keep them in step with what pages still show. Every write reads the
// object as the store has it, edits a copy and stores it only when it changed; a
// missing object is no error, nothing is written for it. Absent or malformed
// structure (no root, a root given directly, a K of another kind) is left alone.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

using ParentTreeMap = std::map<std::int64_t, syntax::Object>;

// The ParentTree flattened, a key met twice keeping its later value, and the key a
// new entry takes: past the greatest key (saturating) and never below the root's
// ParentTreeNextKey.
struct ParentTreeState {
  syntax::ObjectId root;
  syntax::Dictionary root_dict;  // as read; write_parent_tree reads the root again
  ParentTreeMap entries;
  std::int64_t next_key = 0;
};

// Where a page's ParentTree array is kept, which says how it is written back: as an
// array object of its own (holder: that object), as a direct value in the Nums of
// a node that is an indirect object (holder: the node), or anywhere else (a node
// inside the root itself), where only the whole ParentTree can be written anew.
enum class ArrayLocation : std::uint8_t { ArrayObject, NodeEntry, Rebuild };

// One page's ParentTree array: the element owning each MCID of the page, by MCID.
struct PageStructArray {
  std::vector<syntax::Object> entries;
  syntax::ObjectId page;
  std::int64_t key = 0;  // the page's StructParents
  ArrayLocation location = ArrayLocation::Rebuild;
  syntax::ObjectId holder;  // unused for Rebuild
  friend bool operator==(const PageStructArray&, const PageStructArray&) = default;
};

// A ParentTree value flattened, a key met twice keeping its later value.
[[nodiscard]] std::expected<ParentTreeMap, cos::ReadError> parent_tree_entries(const cos::Reader& reader,
                                                                              const syntax::Object& tree);

// Nothing when the catalog's StructTreeRoot is absent, not a reference, or leads to
// no dictionary.
[[nodiscard]] std::expected<std::optional<ParentTreeState>, cos::ReadError> parent_tree_of(
    const cos::ObjectStore& store);
// The same for the root given; nothing when it leads to no dictionary.
[[nodiscard]] std::expected<std::optional<ParentTreeState>, cos::ReadError> parent_tree_at(
    const cos::ObjectStore& store, syntax::ObjectId root);

// The entries as a new number tree, which the root's ParentTree then names, with
// ParentTreeNextKey set to the next key. The old tree's objects stay, unreferenced.
[[nodiscard]] std::expected<void, cos::ReadError> write_parent_tree(cos::ObjectStore& store,
                                                                   const ParentTreeState& state);

// Points the root's ParentTree at a number tree already written, nothing else.
[[nodiscard]] std::expected<void, cos::ReadError> set_parent_tree_ref(cos::ObjectStore& store,
                                                                     syntax::ObjectId root,
                                                                     syntax::ObjectId tree);

// The values the ParentTree holds under the key as an array (a reference to an array
// followed); empty for no key, no entry or another kind of value.
[[nodiscard]] std::expected<std::vector<syntax::Object>, cos::ReadError> parent_tree_entry(
    const cos::ObjectStore& store, const ParentTreeMap& entries, std::optional<std::int64_t> key);

// Where a new top-level element hangs: the root's first kid that is a reference (K
// an array), K itself when it is one, else the root.
syntax::ObjectId struct_kid_ref(const ParentTreeState& state);

// Stores the value under the next free key, advances it and answers the key used.
std::int64_t next_marked_content_id(ParentTreeState& state, syntax::Object value);

// The element's K as a list: none, the items of an array (direct or referenced), or
// the one value it holds.
[[nodiscard]] std::expected<std::vector<syntax::Object>, cos::ReadError> struct_kids(
    const cos::ObjectStore& store, const syntax::Dictionary& element);

// The MCID the kid marks on the page: an integer kid of an element on that page, or
// an MCR (without Stm) on it, directly or by reference.
[[nodiscard]] std::expected<std::optional<std::uint32_t>, cos::ReadError> kid_mcid_on_page(
    const cos::ObjectStore& store, const syntax::Object& kid, std::optional<syntax::ObjectId> element_page,
    syntax::ObjectId page);

// Which kids of an element to take out: those at the indices (counted over K before
// any removal) and those that are references to the elements.
struct KidSelector {
  std::set<std::uint64_t> indices;
  std::set<syntax::ObjectId> elements;

  static KidSelector by_index(std::set<std::uint64_t> indices) { return {std::move(indices), {}}; }
  static KidSelector by_reference(syntax::ObjectId element) { return {{}, {element}}; }
  static KidSelector by_index_or_reference(std::set<std::uint64_t> indices, std::set<syntax::ObjectId> elements) {
    return {std::move(indices), std::move(elements)};
  }
  bool selects(const syntax::Object& kid, std::uint64_t index) const;
};

// Takes the selected kids out of the element's K (an indirect K array in its own
// object) and answers whether the element is left without kids. An emptied K array
// stays; a single K that is selected goes.
[[nodiscard]] std::expected<bool, cos::ReadError> remove_struct_kids(cos::ObjectStore& store,
                                                                    syntax::ObjectId element,
                                                                    const KidSelector& selector);

struct ParentOf {
  bool below_root = false;  // the parent is an element, not the StructTreeRoot
  std::optional<syntax::ObjectId> parent;
  friend bool operator==(const ParentOf&, const ParentOf&) = default;
};

// The element's P when it is a reference, and whether that parent is not the root.
[[nodiscard]] std::expected<ParentOf, cos::ReadError> parent_unless_root(const cos::ObjectStore& store,
                                                                        std::uint32_t element);

// After a content rewrite: the page's array loses the entries of the MCIDs the page
// no longer paints (the array and the page's StructParents go when nothing is left),
// the elements that owned them lose those kids, and an element left with no kids is
// taken out of its parent, climbing while parents empty in turn (never the root
// itself). MCIDs outside the array or whose entry is no reference are ignored;
// nothing is written when no entry changes.
[[nodiscard]] std::expected<void, cos::ReadError> update_parent_tree(cos::ObjectStore& store,
                                                                    PageStructArray array,
                                                                    const std::set<std::int64_t>& removed);

// After the text an element describes changed from `old_text` to `new_text`: in its
// ActualText and Alt, an old text met exactly once is replaced; a description that
// holds it never or more than once (or any, for an empty old text) no longer fits
// and is removed.
[[nodiscard]] std::expected<void, cos::ReadError> update_struct_texts(cos::ObjectStore& store,
                                                                     syntax::ObjectId element,
                                                                     std::string_view old_text,
                                                                     std::string_view new_text);

}  // namespace osmirapdf::ops
