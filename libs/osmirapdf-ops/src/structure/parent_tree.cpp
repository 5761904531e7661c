/*
 * Loads the structure root's ParentTree into an ordered map, writes it back, and takes deleted
 * marked content out of the structure tree. A ParentTreeState carries the root's id, a copy of its
 * dictionary, the entries and the next free key; changes to it stay in memory until
 * write_parent_tree stores them. Deletion starts in update_parent_tree, which nulls entries in the
 * page's array and stores it, then removes the matching kids from the elements that owned them,
 * then climbs the P chain while parents run empty.
 */
#include "osmirapdf/ops/structure/parent_tree.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// The next key stops here, because adding one more would overflow the signed type.
constexpr std::int64_t kMaxKey = std::numeric_limits<std::int64_t>::max();

// Null, a non-integer, a negative number and anything above 4294967295 give no MCID, so the cast
// can't wrap; 4294967296 would otherwise turn into 0.
std::optional<std::uint32_t> as_mcid(const syntax::Object* value) {
  const std::int64_t* number = value ? value->as_integer() : nullptr;
  if (number == nullptr || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

std::optional<syntax::ObjectId> page_of(const syntax::Dictionary& dict, std::optional<syntax::ObjectId> fallback) {
  if (const syntax::Object* pg = syntax::dict_get(dict, "Pg"); pg && pg->is_reference()) return *pg->as_reference();
  return fallback;
}

// Keeps the kids the selector passes over, in order; answers whether any went.
bool drop_selected(syntax::Array& kids, const KidSelector& selector) {
  syntax::Array kept;
  kept.reserve(kids.size());
  // The selector sees each kid's position in the array as it was, because kids keeps its size
  // while its values are moved out.
  for (std::uint64_t i = 0; i < kids.size(); ++i)
    if (!selector.selects(kids[i], i)) kept.push_back(std::move(kids[i]));
  const bool dropped = kept.size() != kids.size();
  kids = std::move(kept);
  return dropped;
}

// The root's ParentTree set to the tree, and ParentTreeNextKey when one is given.
std::expected<void, cos::ReadError> point_root_at(cos::ObjectStore& store, syntax::ObjectId root,
                                                  syntax::ObjectId tree, std::optional<std::int64_t> next_key) {
  OSMIRA_TRY(const auto current, store.get_object(root));
  if (!current || !(*current)->is_dictionary()) return {};
  syntax::Object copy = clone_object(**current);
  syntax::Dictionary& dict = *copy.as_dictionary();
  syntax::dict_set_ref(dict, "ParentTree", tree.number, tree.generation);
  if (next_key) syntax::dict_set_int(dict, "ParentTreeNextKey", *next_key);
  // An unchanged root isn't put again; this is why the edit went to a clone and not to the stored
  // object.
  if (copy == **current) return {};
  return store.put_object(root, std::move(copy));
}

}  // namespace

std::expected<ParentTreeMap, cos::ReadError> parent_tree_entries(const cos::Reader& reader,
                                                                 const syntax::Object& tree) {
  OSMIRA_TRY(auto entries, model::number_tree_entries(reader, tree));
  ParentTreeMap map;
  // A key that occurs twice in the tree keeps its last value.
  for (model::NumberTreeEntry& entry : entries) map.insert_or_assign(entry.key, std::move(entry.value));
  return map;
}

std::expected<std::optional<ParentTreeState>, cos::ReadError> parent_tree_of(const cos::ObjectStore& store) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* root_value = syntax::dict_get(*catalog, "StructTreeRoot");
  // The root has to be an indirect object, because its id is what write_parent_tree later needs to
  // find and change it.
  if (root_value == nullptr || !root_value->is_reference()) return std::nullopt;
  return parent_tree_at(store, *root_value->as_reference());
}

// No state comes back when the root can't be resolved, but a root without a ParentTree gives an
// empty map, ready for a first entry.
std::expected<std::optional<ParentTreeState>, cos::ReadError> parent_tree_at(const cos::ObjectStore& store,
                                                                             syntax::ObjectId root) {
  OSMIRA_TRY(auto root_dict, resolve_ref(store.reader(), root.number, root.generation));
  if (!root_dict) return std::nullopt;
  ParentTreeState state{root, std::move(*root_dict), {}, 0};
  if (const syntax::Object* tree = syntax::dict_get(state.root_dict, "ParentTree")) {
    OSMIRA_TRY(state.entries, parent_tree_entries(store.reader(), *tree));
  }
  // The map is ordered, so its last key is the greatest. Keys 0, 4 and 7 give 8; a stated
  // ParentTreeNextKey of 12 then raises it to 12, while a stated 5 is ignored, since counting up
  // from 5 would reach a key in use.
  if (!state.entries.empty()) {
    const std::int64_t greatest = state.entries.rbegin()->first;
    state.next_key = greatest == kMaxKey ? kMaxKey : greatest + 1;
  }
  if (const auto stated = syntax::dict_get_int(state.root_dict, "ParentTreeNextKey"); stated && *stated > state.next_key)
    state.next_key = *stated;
  return state;
}

std::expected<void, cos::ReadError> write_parent_tree(cos::ObjectStore& store, const ParentTreeState& state) {
  OSMIRA_TRY(const syntax::ObjectId tree, model::write_number_tree(store, state.entries));
  return point_root_at(store, state.root, tree, state.next_key);
}

// No next key is passed, so the root's ParentTreeNextKey stays as it was.
std::expected<void, cos::ReadError> set_parent_tree_ref(cos::ObjectStore& store, syntax::ObjectId root,
                                                        syntax::ObjectId tree) {
  return point_root_at(store, root, tree, std::nullopt);
}

// No key, a key the map lacks and a value that doesn't resolve to an array all give an empty list,
// so a caller can't tell these cases apart.
std::expected<std::vector<syntax::Object>, cos::ReadError> parent_tree_entry(const cos::ObjectStore& store,
                                                                             const ParentTreeMap& entries,
                                                                             std::optional<std::int64_t> key) {
  if (!key) return std::vector<syntax::Object>();
  const auto found = entries.find(*key);
  if (found == entries.end()) return std::vector<syntax::Object>();
  OSMIRA_TRY(const cos::Resolved value, cos::resolve(store.reader(), found->second));
  if (const syntax::Array* array = value->as_array()) return *array;
  return std::vector<syntax::Object>();
}

// Picks an id from the root's K without resolving anything. A K array holding a direct dictionary,
// 12 0 R and 15 0 R gives 12 0; with no reference to pick, the root stands in.
syntax::ObjectId struct_kid_ref(const ParentTreeState& state) {
  const syntax::Object* k = syntax::dict_get(state.root_dict, "K");
  if (k == nullptr) return state.root;
  if (const syntax::ObjectId* id = k->as_reference()) return *id;
  if (const syntax::Array* kids = k->as_array())
    for (const syntax::Object& kid : *kids)
      if (const syntax::ObjectId* id = kid.as_reference()) return *id;
  return state.root;
}

// Hands out next_key and files the value under it, in the state alone; write_parent_tree has to
// follow for the document to change. With next_key at 8 the call returns 8 and leaves 9. At
// kMaxKey the counter stays put.
std::int64_t next_marked_content_id(ParentTreeState& state, syntax::Object value) {
  const std::int64_t key = state.next_key;
  state.entries.insert_or_assign(key, std::move(value));
  if (state.next_key < kMaxKey) ++state.next_key;
  return key;
}

// Brings the forms of K to one list: an array, direct or behind a reference, gives its items, and
// anything else gives a list of one. The positions match those remove_struct_kids counts, so
// update_parent_tree can find kids here and remove them there by index.
std::expected<std::vector<syntax::Object>, cos::ReadError> struct_kids(const cos::ObjectStore& store,
                                                                       const syntax::Dictionary& element) {
  const syntax::Object* k = syntax::dict_get(element, "K");
  if (k == nullptr) return std::vector<syntax::Object>();
  if (const syntax::Array* kids = k->as_array()) return *kids;
  if (const syntax::ObjectId* id = k->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject target, cos::resolve_reference(store.reader(), id->number, id->generation));
    if (const syntax::Array* kids = target->as_array()) return *kids;
  }
  return std::vector<syntax::Object>{*k};
}

// An integer kid is an MCID on the element's own page, while a marked-content reference may name
// another page in its Pg. With an element on page 3 0 R, the kid 5 gives 5 for that page and
// nothing for page 7 0 R.
std::expected<std::optional<std::uint32_t>, cos::ReadError> kid_mcid_on_page(
    const cos::ObjectStore& store, const syntax::Object& kid, std::optional<syntax::ObjectId> element_page,
    syntax::ObjectId page) {
  if (kid.is_integer()) {
    if (element_page != page) return std::nullopt;
    return as_mcid(&kid);
  }
  std::optional<syntax::Dictionary> dict;
  if (const syntax::Dictionary* direct = kid.as_dictionary()) {
    dict = *direct;
  } else if (const syntax::ObjectId* id = kid.as_reference()) {
    OSMIRA_TRY(dict, resolve_ref(store.reader(), id->number, id->generation));
  }
  if (!dict) return std::nullopt;
  const auto type = syntax::dict_get_name(*dict, "Type");
  // With a Stm the MCID belongs to another content stream, such as a form's, and mustn't be taken
  // for one of the page's.
  if (!type || *type != "MCR" || syntax::dict_contains(*dict, "Stm")) return std::nullopt;
  if (page_of(*dict, element_page) != page) return std::nullopt;
  return as_mcid(syntax::dict_get(*dict, "MCID"));
}

bool KidSelector::selects(const syntax::Object& kid, std::uint64_t index) const {
  if (indices.contains(index)) return true;
  const syntax::ObjectId* id = kid.as_reference();
  return id != nullptr && elements.contains(*id);
}

// Answers whether the element is left without kids, which update_parent_tree and detach_emptied
// use to decide on detaching it. K is edited where it is stored: in an array object of its own or
// in the element.
std::expected<bool, cos::ReadError> remove_struct_kids(cos::ObjectStore& store, syntax::ObjectId element,
                                                       const KidSelector& selector) {
  OSMIRA_TRY(const auto resolved, resolve_ref(store.reader(), element.number, element.generation));
  if (resolved) {
    if (const syntax::Object* k = syntax::dict_get(*resolved, "K"); k && k->is_reference()) {
      const syntax::ObjectId array_id = *k->as_reference();
      OSMIRA_TRY(const syntax::SharedObject target,
                 cos::resolve_reference(store.reader(), array_id.number, array_id.generation));
      if (target->is_array()) {
        OSMIRA_TRY(const auto current, store.get_object(array_id));
        if (!current || !(*current)->is_array()) return false;
        syntax::Object copy = clone_object(**current);
        if (drop_selected(*copy.as_array(), selector)) OSMIRA_TRY_VOID(store.put_object(array_id, copy));
        // Emptiness is reported even when this call dropped nothing, so an array that was empty
        // already gives true.
        return copy.as_array()->empty();
      }
    }
  }
  OSMIRA_TRY(const auto current, store.get_object(element));
  if (!current || !(*current)->is_dictionary()) return false;
  syntax::Object copy = clone_object(**current);
  syntax::Dictionary& dict = *copy.as_dictionary();
  syntax::Object* k = syntax::dict_get(dict, "K");
  if (k == nullptr) return false;
  bool emptied = false;
  if (syntax::Array* kids = k->as_array()) {
    drop_selected(*kids, selector);
    emptied = kids->empty();
  } else if (selector.selects(*k, 0)) {
    // A lone kid was tested as position 0, the place struct_kids gives it, and goes together with
    // K.
    syntax::dict_remove(dict, "K");
    emptied = true;
  }
  if (copy != **current) OSMIRA_TRY_VOID(store.put_object(element, std::move(copy)));
  return emptied;
}

std::expected<ParentOf, cos::ReadError> parent_unless_root(const cos::ObjectStore& store, std::uint32_t element) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(element));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* p = dict ? syntax::dict_get(*dict, "P") : nullptr;
  if (p == nullptr || !p->is_reference()) return ParentOf{};
  const syntax::ObjectId parent = *p->as_reference();
  OSMIRA_TRY(const syntax::SharedObject parent_object, store.load_base_object(parent.number));
  const syntax::Dictionary* parent_dict = model::dict_of(*parent_object);
  const auto type = parent_dict ? syntax::dict_get_name(*parent_dict, "Type") : std::nullopt;
  return ParentOf{!(type && *type == "StructTreeRoot"), parent};
}

namespace {

// The array written back where it is kept, when it still holds an element.
std::expected<void, cos::ReadError> store_page_array(cos::ObjectStore& store, const PageStructArray& array) {
  const syntax::Object value{syntax::Array(array.entries)};
  if (array.location == ArrayLocation::ArrayObject) {
    OSMIRA_TRY(const auto current, store.get_object(array.holder));
    if (current && *current && **current == value) return {};
    return store.put_object(array.holder, value);
  }
  // A node entry: in the node's Nums, through a reference when it is one.
  OSMIRA_TRY(const auto node, resolve_ref(store.reader(), array.holder.number, array.holder.generation));
  // The pair to change sits in the node dictionary or, when Nums is a reference, in the array
  // object behind it; target names whichever has to be put.
  syntax::ObjectId target = array.holder;
  const std::optional<syntax::ObjectId> nums_ref = node ? reference_at(*node, "Nums") : std::nullopt;
  if (nums_ref) target = *nums_ref;
  OSMIRA_TRY(const auto current, store.get_object(target));
  if (!current || !*current) return {};
  syntax::Object copy = clone_object(**current);
  syntax::Array* nums = nullptr;
  if (nums_ref) {
    nums = copy.as_array();
  } else if (syntax::Dictionary* dict = copy.as_dictionary()) {
    syntax::Object* held = syntax::dict_get(*dict, "Nums");
    nums = held ? held->as_array() : nullptr;
  }
  if (nums == nullptr) return {};
  // Nums is a flat list of keys and values in turn. For [0 A 3 B] and key 3, the pass at i = 2
  // matches and position 3 is replaced; the i + 1 bound leaves a trailing key without a value
  // alone.
  for (std::size_t i = 0; i + 1 < nums->size(); i += 2) {
    const std::int64_t* key = (*nums)[i].as_integer();
    if (key == nullptr || *key != array.key) continue;
    (*nums)[i + 1] = value;
    break;
  }
  if (copy == **current) return {};
  return store.put_object(target, std::move(copy));
}

// The whole ParentTree written anew, the page's entry set or, once it holds no
// element, dropped with the page's StructParents.
std::expected<void, cos::ReadError> rebuild_page_array(cos::ObjectStore& store, const PageStructArray& array,
                                                       bool all_null) {
  OSMIRA_TRY(std::optional<ParentTreeState> state, parent_tree_of(store));
  if (!state) return {};
  if (all_null) {
    // The state was loaded before this, so its next key still counts the erased entry: erasing the
    // greatest key 7 leaves 8 as the next key, and 7 isn't handed out again.
    state->entries.erase(array.key);
    // StructParents has to go with the entry, or the page would name a key the tree no longer has.
    OSMIRA_TRY_VOID(edit_dictionary_object(store, array.page,
                                           [](syntax::Dictionary& page) { syntax::dict_remove(page, "StructParents"); }));
  } else {
    state->entries.insert_or_assign(array.key, syntax::Object(syntax::Array(array.entries)));
  }
  return write_parent_tree(store, *state);
}

// Takes an emptied element out of its parent, and the parent out of its own when
// that empties it too, up to the root. Bounded, and stopped where the chain comes
// back on itself.
std::expected<void, cos::ReadError> detach_emptied(cos::ObjectStore& store, syntax::ObjectId child) {
  const std::uint64_t bound = chain_walk_bound(store);
  std::set<syntax::ObjectId> seen;
  for (std::uint64_t step = 0; step < bound && seen.insert(child).second; ++step) {
    OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), child.number, child.generation));
    if (!dict) return {};
    const std::optional<syntax::ObjectId> parent = reference_at(*dict, "P");
    if (!parent) return {};
    OSMIRA_TRY(const bool parent_emptied, remove_struct_kids(store, *parent, KidSelector::by_reference(child)));
    OSMIRA_TRY(const ParentOf above, parent_unless_root(store, child.number));
    // The climb ends at a parent that still has kids. It also ends when the parent is the
    // structure root, which loses the kid but isn't detached itself.
    if (!parent_emptied || !above.below_root) return {};
    child = *parent;
  }
  return {};
}

}  // namespace

std::expected<void, cos::ReadError> update_parent_tree(cos::ObjectStore& store, PageStructArray array,
                                                       const std::set<std::int64_t>& removed) {
  // For entries [A A B] and removed {1}, owners becomes A: {1} and the entries [A null B]; further
  // down A loses its kid for MCID 1.
  std::map<syntax::ObjectId, std::set<std::uint32_t>> owners;
  for (const std::int64_t mcid : removed) {
    if (mcid < 0 || static_cast<std::uint64_t>(mcid) >= array.entries.size()) continue;
    syntax::Object& entry = array.entries[static_cast<std::size_t>(mcid)];
    const syntax::ObjectId* owner = entry.as_reference();
    if (owner == nullptr) continue;
    owners[*owner].insert(static_cast<std::uint32_t>(mcid));
    // Nulled, not erased, because the position in the array is the MCID; erasing would shift the
    // later ones to wrong owners.
    entry = syntax::Object();
  }
  if (owners.empty()) return {};
  const bool all_null =
      std::all_of(array.entries.begin(), array.entries.end(), [](const syntax::Object& o) { return o.is_null(); });
  // An array with nothing but nulls left takes the rebuild wherever it is kept, since
  // store_page_array can replace an entry but not drop it.
  if (all_null || array.location == ArrayLocation::Rebuild) {
    OSMIRA_TRY_VOID(rebuild_page_array(store, array, all_null));
  } else {
    OSMIRA_TRY_VOID(store_page_array(store, array));
  }

  for (const auto& [element, mcids] : owners) {
    OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), element.number, element.generation));
    if (!dict) continue;
    const std::optional<syntax::ObjectId> element_page = page_of(*dict, array.page);
    OSMIRA_TRY(const std::vector<syntax::Object> kids, struct_kids(store, *dict));
    std::set<std::uint64_t> marked;
    // Positions are gathered first and removed in one call; removing one at a time would shift the
    // ones still to come.
    for (std::uint64_t i = 0; i < kids.size(); ++i) {
      OSMIRA_TRY(const std::optional<std::uint32_t> mcid, kid_mcid_on_page(store, kids[i], element_page, array.page));
      if (mcid && mcids.contains(*mcid)) marked.insert(i);
    }
    if (marked.empty()) continue;
    OSMIRA_TRY(const bool emptied, remove_struct_kids(store, element, KidSelector::by_index(std::move(marked))));
    if (emptied) OSMIRA_TRY_VOID(detach_emptied(store, element));
  }
  return {};
}

std::expected<void, cos::ReadError> update_struct_texts(cos::ObjectStore& store, syntax::ObjectId element,
                                                        std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return {};
  return edit_dictionary_object(store, element, [&](syntax::Dictionary& dict) {
    for (const std::string_view key : {std::string_view("ActualText"), std::string_view("Alt")}) {
      const syntax::Object* value = syntax::dict_get(dict, key);
      const syntax::PdfString* held = value ? value->as_string() : nullptr;
      if (held == nullptr) continue;
      std::string text = syntax::decode_text_string(held->bytes());
      // The old text must occur exactly once to be replaced; otherwise the key is removed, since
      // there is no telling which part to change. For 10 replaced by 12, "Total 10" becomes "Total
      // 12", while "10 of 10" loses the key. An empty old text has no place to match and also
      // removes it.
      const std::size_t at = old_text.empty() ? std::string::npos : text.find(old_text);
      const bool once = at != std::string::npos && text.find(old_text, at + 1) == std::string::npos;
      if (!once) {
        syntax::dict_remove(dict, key);
        continue;
      }
      text.replace(at, old_text.size(), new_text);
      syntax::dict_set_string(dict, key, syntax::pdf_text_string(text));
    }
  });
}

}  // namespace osmirapdf::ops
