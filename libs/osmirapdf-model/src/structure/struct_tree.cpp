/*
 * Builds a StructTree from the catalog's /StructTreeRoot. read_struct_tree copies the root's own
 * entries, then reads each kid in /K as an element; from there read_struct_element and
 * read_element_kid call each other down the tree. One StructWalk goes through the whole descent
 * and carries the visited object numbers and the depth limit, which together make it end on cyclic
 * or very deep input. A malformed kid costs a warning and is left out, while a ReadError stops the
 * walk and reaches the caller.
 */
#include "osmirapdf/model/struct_tree.hpp"

#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/date_entries.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {
namespace {


// Shared by reference through one walk, so an indirect element named by two parents is read once,
// under whichever reaches it first. The reader is held by reference and must outlive the walk.
struct StructWalk {
  const cos::Reader& reader;
  std::uint64_t max_depth;
  std::set<std::uint32_t> visited;  // numbers only: a generation does not make a new element
};

std::optional<std::uint32_t> object_number_of(const syntax::Object& value) {
  if (const auto* id = value.as_reference()) return id->number;
  return std::nullopt;
}

// The warning carries the kid's object number, or none for a direct kid. Warning can itself fail,
// so callers must pass its result on.
std::expected<void, cos::ReadError> warn_kid(const cos::Reader& reader,
                                             const syntax::Object& kid) {
  return cos::warn(reader, cos::warning::InvalidEntry{object_number_of(kid), "K"});
}

// Only a reference counts as a page. A direct value under /Pg gives none, and the page object
// itself is not loaded.
std::optional<ElementId> page_of(const syntax::Dictionary& dict) {
  const syntax::Object* pg = syntax::dict_get(dict, "Pg");
  if (pg == nullptr) return std::nullopt;
  if (const auto* id = pg->as_reference()) return ElementId::of_object(IdKind::Page, *id);
  return std::nullopt;
}

// Whether to go into a kid; a skipped kid has been warned about.
std::expected<bool, cos::ReadError> enter_kid(StructWalk& walk, const syntax::Object& kid,
                                              std::uint64_t depth) {
  // A direct kid has no number to record, so it always counts as fresh and only the depth limit
  // holds it back.
  bool fresh = true;
  // The number is recorded before the depth is tested, so a kid refused for its depth is also
  // refused when it is met again.
  if (const auto* id = kid.as_reference()) fresh = walk.visited.insert(id->number).second;
  if (fresh && depth <= walk.max_depth) return true;
  if (auto w = warn_kid(walk.reader, kid); !w) return std::unexpected(std::move(w.error()));
  return false;
}

// Declared ahead because read_element_kid and this function call each other.
std::expected<StructElement, cos::ReadError> read_struct_element(
    StructWalk& walk, std::optional<syntax::ObjectId> object, const syntax::Dictionary& dict,
    std::uint64_t depth);

// One kid value of an element's /K, appended to `out` unless it is skipped.
std::expected<void, cos::ReadError> read_element_kid(StructWalk& walk, const StructElement& parent,
                                                     const syntax::Object& kid,
                                                     std::uint64_t depth,
                                                     std::vector<StructKid>& out) {
  // A bare integer is a marked content id. It has no dictionary to name a page, so it takes the
  // parent's.
  if (const auto* mcid = kid.as_integer()) {
    out.emplace_back(MarkedContentKid{*mcid, parent.page});
    return {};
  }
  // A direct null is dropped without a warning, unlike the other kids that cannot be used.
  if (kid.is_null()) return {};
  auto resolved = resolve_lenient(walk.reader, kid);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The stars peel off the expected, the optional and the resolved handle in turn. The dictionary
  // pointer leads into `resolved`, which therefore has to stay in scope through the recursive call
  // below.
  const syntax::Dictionary* dict = *resolved ? dict_of(***resolved) : nullptr;
  if (dict == nullptr) return warn_kid(walk.reader, kid);

  // The kid's own /Pg wins over the parent's. This page serves object and marked content kids
  // only; a nested element reads its own.
  std::optional<ElementId> page = page_of(*dict);
  if (!page) page = parent.page;
  const auto type = syntax::dict_get_name(*dict, "Type");
  if (type && *type == "OBJR") {
    // /Obj must be a reference, because the kid stores the object's id and not its content.
    const syntax::Object* obj = syntax::dict_get(*dict, "Obj");
    if (obj == nullptr || !obj->is_reference()) return warn_kid(walk.reader, kid);
    out.emplace_back(ObjectKid{*obj->as_reference(), std::move(page)});
    return {};
  }
  if (type && *type == "MCR") {
    const auto mcid = syntax::dict_get_int(*dict, "MCID");
    if (!mcid) return warn_kid(walk.reader, kid);
    out.emplace_back(MarkedContentKid{*mcid, std::move(page)});
    return {};
  }
  // Only elements are checked against the visited set. Object and marked content kids have
  // returned by now, so one such dictionary shared by several parents is kept under each. Root
  // kids have depth 1; with a limit of 2 their kids are still read, and the next level down is
  // warned about and skipped.
  auto enter = enter_kid(walk, kid, depth + 1);
  if (!enter) return std::unexpected(std::move(enter.error()));
  if (!*enter) return {};
  std::optional<syntax::ObjectId> id;
  if (const auto* ref = kid.as_reference()) id = *ref;
  auto element = read_struct_element(walk, id, *dict, depth + 1);
  if (!element) return std::unexpected(std::move(element.error()));
  out.emplace_back(ElementKid{std::move(*element)});
  return {};
}

std::expected<StructElement, cos::ReadError> read_struct_element(
    StructWalk& walk, std::optional<syntax::ObjectId> object, const syntax::Dictionary& dict,
    std::uint64_t depth) {
  StructElement element;
  element.object = object;
  // Only the element's own /Pg is used. Without one the field stays empty, and so does the page of
  // any content kid that names none itself.
  element.page = page_of(dict);
  if (const auto type = syntax::dict_get_name(dict, "S")) element.type = syntax::Bytes(*type);

  // Pairs each text key with the member it fills, so that one loop reads and reports errors for
  // all four.
  const std::pair<const char*, std::optional<std::string> StructElement::*> texts[] = {
      {"Alt", &StructElement::alt},
      {"ActualText", &StructElement::actual_text},
      {"E", &StructElement::expansion},
      {"Lang", &StructElement::lang},
  };
  for (const auto& [key, field] : texts) {
    auto text = entry_text(walk.reader, dict, key);
    if (!text) return std::unexpected(std::move(text.error()));
    element.*field = std::move(*text);
  }

  // An /ID that resolves to something other than a string is ignored without a warning.
  if (const syntax::Object* id = syntax::dict_get(dict, "ID")) {
    auto resolved = resolve_lenient(walk.reader, *id);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved && (**resolved)->is_string()) element.id = (**resolved)->as_string()->bytes();
  }
  if (const syntax::Object* c = syntax::dict_get(dict, "C")) {
    auto resolved = resolve_lenient(walk.reader, *c);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved) element.classes = class_names(***resolved);
  }

  if (const syntax::Object* k = syntax::dict_get(dict, "K")) {
    auto kids = kid_values(walk.reader, *k);
    if (!kids) return std::unexpected(std::move(kids.error()));
    for (const syntax::Object& kid : *kids) {
      // `element` is passed as the parent while its own kid list is being filled. The callee reads
      // just its page, which is why the page is set before this loop.
      if (auto done = read_element_kid(walk, element, kid, depth, element.kids); !done)
        return std::unexpected(std::move(done.error()));
    }
  }
  return element;
}

// The resolved dictionary (or stream dictionary) of an entry, if it is one.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> entry_object(
    const cos::Reader& reader, const syntax::Dictionary& dict, syntax::BytesView key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  // A missing entry and one that resolves to nothing look the same to the caller: an empty
  // optional, not an error.
  if (value == nullptr) return std::optional<syntax::SharedObject>();
  // The kind of object is not checked here. The callers test for it: a dictionary for the two
  // maps, an array for /Namespaces.
  return cos::resolve_owned(reader, *value);
}

}  // namespace

// A single name gives a list of one. In an array the names keep their order and their duplicates,
// and other items are dropped, so [/A 0 /B] gives A and B. References inside the array are not
// followed.
std::vector<syntax::Bytes> class_names(const syntax::Object& c) {
  std::vector<syntax::Bytes> out;
  if (const auto* name = c.as_name()) {
    out.push_back(name->to_bytes());
  } else if (const auto* items = c.as_array()) {
    for (const syntax::Object& item : *items)
      if (const auto* name = item.as_name()) out.push_back(name->to_bytes());
  }
  return out;
}

// Brings the forms of /K down to one list: an array, direct or behind a reference, gives its
// items, and anything else is a single kid. The items are copies, so they do not depend on the
// resolved array staying alive.
std::expected<std::vector<syntax::Object>, cos::ReadError> kid_values(const cos::Reader& reader,
                                                                      const syntax::Object& k) {
  if (const auto* items = k.as_array()) return *items;
  if (k.is_reference()) {
    auto resolved = cos::resolve_owned(reader, k);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved && (**resolved)->is_array()) return *(**resolved)->as_array();
  }
  // The kid is returned as it was given, not resolved: a reference has to keep its object number
  // for the visited set and the warnings.
  return std::vector<syntax::Object>{k};
}

// Gives an empty optional when the catalog has no /StructTreeRoot, and also, after a warning, when
// that entry is not a dictionary.
std::expected<std::optional<StructTree>, cos::ReadError> read_struct_tree(
    const cos::Reader& reader) {
  auto cat = cos::catalog(reader);
  if (!cat) return std::unexpected(std::move(cat.error()));
  const syntax::Object* root_value = syntax::dict_get(**cat, "StructTreeRoot");
  if (root_value == nullptr) return std::optional<StructTree>();
  auto root = cos::resolve_owned(reader, *root_value);
  if (!root) return std::unexpected(std::move(root.error()));
  const syntax::Dictionary* dict = *root ? dict_of(***root) : nullptr;
  if (dict == nullptr) {
    // The bad entry sits in the catalog, so the warning names the catalog's object number, taken
    // from the trailer's /Root.
    std::optional<std::uint32_t> catalog_number;
    if (const syntax::Object* r = syntax::dict_get(cos::current_trailer(reader), "Root"))
      catalog_number = object_number_of(*r);
    if (auto w = cos::warn(reader, cos::warning::InvalidEntry{catalog_number, "StructTreeRoot"});
        !w)
      return std::unexpected(std::move(w.error()));
    return std::optional<StructTree>();
  }

  StructWalk walk{reader, reader.limits().max_tree_depth, {}};
  // The root counts as visited from the start, so a kid that points back to it is refused instead
  // of being read as an element.
  if (const auto number = object_number_of(*root_value)) walk.visited.insert(*number);

  StructTree tree;
  // Stored as found: a reference stays a reference, as with /IDTree below.
  if (const syntax::Object* v = syntax::dict_get(*dict, "ParentTree")) tree.parent_tree = *v;
  tree.parent_tree_next_key = syntax::dict_get_int(*dict, "ParentTreeNextKey");

  auto role_map = entry_object(reader, *dict, "RoleMap");
  if (!role_map) return std::unexpected(std::move(role_map.error()));
  if (*role_map) {
    if (const syntax::Dictionary* map = dict_of(***role_map)) {
      // Entries whose value is not a direct name are left out, so follow_renames only ever meets
      // names.
      for (const auto& entry : *map)
        if (const auto* name = entry.value.as_name()) tree.role_map[entry.key.to_bytes()] = name->to_bytes();
    }
  }
  auto class_map = entry_object(reader, *dict, "ClassMap");
  if (!class_map) return std::unexpected(std::move(class_map.error()));
  if (*class_map) {
    if (const syntax::Dictionary* map = dict_of(***class_map)) {
      // Class values are kept unresolved, whatever their kind.
      for (const auto& entry : *map) tree.class_map.insert_or_assign(entry.key.to_bytes(), entry.value);
    }
  }
  if (const syntax::Object* v = syntax::dict_get(*dict, "IDTree")) tree.id_tree = *v;
  auto namespaces = entry_object(reader, *dict, "Namespaces");
  if (!namespaces) return std::unexpected(std::move(namespaces.error()));
  if (*namespaces && (**namespaces)->is_array()) tree.namespaces = *(**namespaces)->as_array();

  if (const syntax::Object* k = syntax::dict_get(*dict, "K")) {
    auto kids = kid_values(reader, *k);
    if (!kids) return std::unexpected(std::move(kids.error()));
    for (const syntax::Object& kid : *kids) {
      auto enter = enter_kid(walk, kid, 1);
      if (!enter) return std::unexpected(std::move(enter.error()));
      if (!*enter) continue;
      auto resolved = cos::resolve_owned(reader, kid);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      // At the root each kid has to be a dictionary. An integer or null gets a warning here,
      // though inside an element the first is content and the second is dropped in silence.
      const syntax::Dictionary* element_dict = *resolved ? dict_of(***resolved) : nullptr;
      if (element_dict == nullptr) {
        if (auto w = warn_kid(reader, kid); !w) return std::unexpected(std::move(w.error()));
        continue;
      }
      std::optional<syntax::ObjectId> id;
      if (const auto* ref = kid.as_reference()) id = *ref;
      auto element = read_struct_element(walk, id, *element_dict, 1);
      if (!element) return std::unexpected(std::move(element.error()));
      tree.elements.push_back(std::move(*element));
    }
  }
  return std::optional<StructTree>(std::move(tree));
}

}  // namespace osmirapdf::model
