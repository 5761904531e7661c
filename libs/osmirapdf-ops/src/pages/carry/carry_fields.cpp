/*
 * Brings the form fields behind the copied widgets into the target document's form. carry_fields
 * first goes over the page pairs, reading the source to find the root of each widget's field tree
 * and noting which widget copies stay out. It then takes each root once in the target: the copied
 * tree is pruned to the widgets that came along and is then added as it stands, linked to a field
 * of the same name, or added under a free name. The pages must be copied beforehand, because the
 * CopyContext supplies the way from source ids to target ids. Taken names and the notes about
 * skipped, linked and renamed fields go into the caller's `names` and `result`.
 */
#include "osmirapdf/ops/pages/carry_fields.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/forms/field_links.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using records::ElementId;
using records::IdKind;
using syntax::Object;
using syntax::ObjectId;

// Bounds the upward walks, counted in nodes read, and the recursion of prune, counted in levels.
std::uint64_t depth_limit(const cos::Reader& reader) { return reader.limits().max_tree_depth; }

// The node's dictionary (a stream's counts); none when it is missing or no dictionary.
std::expected<std::optional<syntax::Dictionary>, OpError> node_dict(const cos::Reader& reader, ObjectId id) {
  OSMIRA_TRY(std::optional<syntax::Dictionary> dict, model::load_object_dict(reader, id));
  return dict;
}

// A Parent held as a direct dictionary counts as none: the walks need an object id to load next
// and to remember as visited.
std::optional<ObjectId> parent_of(const syntax::Dictionary& dict) {
  const Object* parent = syntax::dict_get(dict, "Parent");
  if (parent == nullptr || !parent->is_reference()) return std::nullopt;
  return *parent->as_reference();
}

// Walks up from the node through Parent while `stop` says no, visiting each node
// once and at most the depth limit of them; answers the node the walk stopped at
// and its dictionary, or none when the walk ran out.
using NodeTest = std::function<bool(const syntax::Dictionary&)>;
std::expected<std::optional<std::pair<ObjectId, syntax::Dictionary>>, OpError> walk_up(
    const cos::Reader& reader, ObjectId start, const NodeTest& stop) {
  std::set<ObjectId> visited;
  std::optional<ObjectId> current = start;
  // `visited` does two jobs: its size is the number of nodes read so far, and a refused insert
  // ends a Parent cycle. For A whose parent is B whose parent is A, the loop reads A and B and
  // stops when A comes up again.
  while (current && visited.size() < depth_limit(reader) && visited.insert(*current).second) {
    OSMIRA_TRY(std::optional<syntax::Dictionary> dict, node_dict(reader, *current));
    if (!dict) return std::nullopt;
    // The start node is tested too, so a node's own entry wins over one it would inherit.
    if (stop(*dict)) return std::pair{*current, std::move(*dict)};
    current = parent_of(*dict);
  }
  return std::nullopt;
}

// The root of the field's tree: the last dictionary the walk up through Parent met.
std::expected<ObjectId, OpError> field_root(const cos::Reader& reader, ObjectId field) {
  std::set<ObjectId> visited;
  // Starts as the field itself, so an id is answered even when the field has no dictionary to
  // read.
  ObjectId root = field;
  std::optional<ObjectId> current = field;
  while (current && visited.size() < depth_limit(reader) && visited.insert(*current).second) {
    OSMIRA_TRY(std::optional<syntax::Dictionary> dict, node_dict(reader, *current));
    // A Parent that leads to no dictionary is not an error; the node below it stays the root. A
    // cycle or the depth limit ends the walk the same way, with the last node read.
    if (!dict) break;
    root = *current;
    current = parent_of(*dict);
  }
  return root;
}

// The Kids value of a node as stored in the target: a direct array, or the array a
// reference leads to (with that reference); none for anything else.
struct KidsPlace {
  syntax::Array kids;
  std::optional<ObjectId> array_object;
};
// The kids are answered by value, so a caller can go over them while it rewrites the node they
// came from.
std::expected<std::optional<KidsPlace>, OpError> kids_of(const cos::Reader& reader, const syntax::Dictionary& dict) {
  const Object* kids = syntax::dict_get(dict, "Kids");
  if (kids == nullptr) return std::nullopt;
  if (const syntax::Array* items = kids->as_array()) return KidsPlace{*items, std::nullopt};
  if (const ObjectId* ref = kids->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(reader, ref->number, ref->generation));
    if (const syntax::Array* items = loaded->as_array()) return KidsPlace{*items, *ref};
  }
  return std::nullopt;
}

// Callers pass the full dictionary they read with their change made in it, since this is what gets
// stored as the object.
std::expected<void, OpError> put_dict(cos::ObjectStore& target, ObjectId id, syntax::Dictionary dict) {
  OSMIRA_TRY_VOID(target.put_object(id, Object(std::move(dict))));
  return {};
}

// Answers whether the node stays, working from the leaves up: a leaf stays when it is a widget, an
// inner node when at least one kid stayed. With kids w1 and w2 and w2 in `left_out`, the node is
// stored with Kids [w1]; with both left out it answers false, is not written, and its own parent
// drops it.
std::expected<bool, OpError> prune(cos::ObjectStore& target, ObjectId node, const std::set<ObjectId>& left_out,
                                   std::uint64_t depth, std::set<ObjectId>& met) {
  const cos::Reader& reader = target.reader();
  // A node met twice in one tree (Kids leading back up) is kept at its first place only.
  if (left_out.contains(node) || depth >= depth_limit(reader) || !met.insert(node).second) return false;
  OSMIRA_TRY(std::optional<syntax::Dictionary> dict, node_dict(reader, node));
  if (!dict) return false;
  const Object* kids_entry = syntax::dict_get(*dict, "Kids");
  // A Kids entry of another kind, such as a null, counts as absent and the node is judged as a
  // leaf. A reference that leads to no array differs: `kids` is none, `kept` stays empty and the
  // node goes.
  if (kids_entry == nullptr || (!kids_entry->is_array() && !kids_entry->is_reference())) return model::is_widget(*dict);
  OSMIRA_TRY(const std::optional<KidsPlace> kids, kids_of(reader, *dict));
  syntax::Array kept;
  if (kids)
    for (const Object& kid : kids->kids) {
      const ObjectId* ref = kid.as_reference();
      // `kept` replaces the whole array, so a kid that is not a reference falls away here.
      if (ref == nullptr) continue;
      OSMIRA_TRY(const bool keep, prune(target, *ref, left_out, depth + 1, met));
      if (keep) kept.push_back(kid);
    }
  if (kept.empty()) return false;
  // Stored as a direct array even when Kids was a reference, so an array object that something
  // else also refers to is left as it was.
  syntax::dict_set_object(*dict, "Kids", Object(std::move(kept)));
  OSMIRA_TRY_VOID(put_dict(target, node, std::move(*dict)));
  return true;
}

// The name is taken, a field below it is, or one of the fields above it.
bool name_clashes(const std::set<std::string>& names, const std::string& name) {
  if (names.contains(name)) return true;
  const std::string below = name + ".";
  // The names are sorted, so if any name begins with "a.", the first one not before "a." does, and
  // one test is enough. For the name "a", an existing "a.b" clashes while "ab" does not.
  if (const auto next = names.lower_bound(below); next != names.end() && next->starts_with(below)) return true;
  // For "a.b.c" this tries "a" and then "a.b".
  for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
    if (names.contains(name.substr(0, dot))) return true;
  return false;
}

// A clashing root may take the existing field's widgets only when the two are one
// field: the target's holds widgets alone, the added one no fields, and both have the
// same type and value.
std::expected<bool, OpError> can_link(const cos::Reader& reader, ObjectId added, ObjectId existing) {
  OSMIRA_TRY(const FieldShape existing_shape, field_shape(reader, existing));
  // A target field that is its own widget answers NoKids and is refused too; widgets join only a
  // node that already keeps its widgets as kids.
  if (existing_shape != FieldShape::WidgetKids) return false;
  OSMIRA_TRY(const FieldShape added_shape, field_shape(reader, added));
  if (added_shape == FieldShape::FieldKids) return false;
  for (const syntax::BytesView key : {syntax::BytesView("FT"), syntax::BytesView("V")}) {
    OSMIRA_TRY(const std::optional<Object> mine, inherited_field_value(reader, added, key));
    OSMIRA_TRY(const std::optional<Object> theirs, inherited_field_value(reader, existing, key));
    // Both values are looked up through the parents, and none equals none, so two fields of one
    // type that both have no value can be linked.
    if (mine != theirs) return false;
  }
  return true;
}

}  // namespace

// Judges a node by its kids: one kid with a T, or one without a dictionary, makes it FieldKids. A
// node that cannot be loaded gets the same answer, which makes can_link refuse it on either side.
std::expected<FieldShape, OpError> field_shape(const cos::Reader& reader, ObjectId node) {
  OSMIRA_TRY(const std::optional<syntax::Dictionary> dict, node_dict(reader, node));
  if (!dict) return FieldShape::FieldKids;
  OSMIRA_TRY(const std::optional<KidsPlace> kids, kids_of(reader, *dict));
  if (!kids) return FieldShape::NoKids;
  for (const Object& kid : kids->kids) {
    const ObjectId* ref = kid.as_reference();
    if (ref == nullptr) continue;
    OSMIRA_TRY(const std::optional<syntax::Dictionary> kid_dict, node_dict(reader, *ref));
    if (!kid_dict || syntax::dict_contains(*kid_dict, "T")) return FieldShape::FieldKids;
  }
  // An empty Kids array ends here as well, so it is WidgetKids and not NoKids.
  return FieldShape::WidgetKids;
}

// The nearest FT on the way up decides, so a field without one of its own counts as a signature
// when its parent has FT Sig. An FT that is not a name still ends the walk and answers false.
std::expected<bool, OpError> is_signature_field(const cos::Reader& reader, ObjectId node) {
  OSMIRA_TRY(const auto typed,
             walk_up(reader, node, [](const syntax::Dictionary& dict) { return syntax::dict_contains(dict, "FT"); }));
  if (!typed) return false;
  const auto type = syntax::dict_get_name(typed->second, "FT");
  return type && *type == syntax::BytesView("Sig");
}

// The walk stops at the first node that has the key. If the value there resolves to null the
// answer is none, and no node further up is asked.
std::expected<std::optional<Object>, OpError> inherited_field_value(const cos::Reader& reader, ObjectId node,
                                                                    syntax::BytesView key) {
  OSMIRA_TRY(const auto holder,
             walk_up(reader, node, [key](const syntax::Dictionary& dict) { return syntax::dict_contains(dict, key); }));
  if (!holder) return std::nullopt;
  // The entry is there to dereference because the walk stopped on this very key.
  OSMIRA_TRY(const std::optional<syntax::SharedObject> value,
             cos::resolve_owned(reader, *syntax::dict_get(holder->second, key)));
  if (!value || (*value)->is_null()) return std::nullopt;
  return **value;
}

// Each call starts with a fresh `met`, so repeated nodes are judged within one tree and not across
// calls. False means no widget is left and nothing was written; such a tree must not go into the
// form. `depth` counts towards the limit, so a call on a root passes 0.
std::expected<bool, OpError> prune_field_tree(cos::ObjectStore& target, ObjectId node,
                                              const std::set<ObjectId>& left_out, std::uint64_t depth) {
  std::set<ObjectId> met;
  return prune(target, node, left_out, depth, met);
}

std::expected<void, OpError> add_field_to_form(cos::ObjectStore& target, std::optional<ObjectId> parent,
                                               ObjectId field) {
  return add_field_kid(target, parent, field);
}

// Hands the widgets of `added` to `existing` instead of adding a second field. It relies on
// can_link having said yes: the kids are taken for widgets without another look, and the types and
// values are not compared again. An `added` without a dictionary changes nothing.
std::expected<void, OpError> link_fields(cos::ObjectStore& target, ObjectId added, ObjectId existing) {
  OSMIRA_TRY(std::optional<syntax::Dictionary> root, node_dict(target.reader(), added));
  if (!root) return {};
  std::vector<ObjectId> widgets;
  OSMIRA_TRY(const std::optional<KidsPlace> kids, kids_of(target.reader(), *root));
  if (kids)
    for (const Object& kid : kids->kids)
      if (const ObjectId* ref = kid.as_reference()) widgets.push_back(*ref);
  // With no kids to hand over, the added node is itself the widget. It keeps its object id, so a
  // page that lists it still finds it. Each key is removed until none is left, in case it stands
  // in the dictionary more than once.
  if (widgets.empty()) {
    // A field and widget in one: what makes it a field goes, the widget stays.
    for (const char* key : {"T", "TU", "TM", "FT", "Ff", "V", "DV", "Opt", "MaxLen", "Lock", "SV"})
      while (syntax::dict_remove(*root, key)) {
      }
    // Stored right away because the loop below loads the dictionary from the target again before
    // it sets Parent.
    OSMIRA_TRY_VOID(put_dict(target, added, std::move(*root)));
    widgets.push_back(added);
  }
  for (const ObjectId widget : widgets) {
    OSMIRA_TRY(std::optional<syntax::Dictionary> dict, node_dict(target.reader(), widget));
    if (!dict) continue;
    syntax::dict_set_object(*dict, "Parent", Object(existing));
    OSMIRA_TRY_VOID(put_dict(target, widget, std::move(*dict)));
  }
  // A second pass, so the widgets' Parent entries already name `existing` when the first of them
  // is listed as its kid.
  for (const ObjectId widget : widgets) OSMIRA_TRY_VOID(add_field_kid(target, existing, widget));
  return {};
}

// Answers the target ids of the signature widgets that were not carried. They are only kept out of
// the field trees here; the pages that show them are not changed.
std::expected<std::set<ObjectId>, OpError> carry_fields(cos::ObjectStore& target, const cos::Reader& source,
                                                        const model::CopyContext& copy,
                                                        std::span<const ElementId> source_pages,
                                                        std::span<const ObjectId> new_pages, FieldMode mode,
                                                        bool carry_signatures, std::set<std::string>& names,
                                                        CarryResult& result) {
  std::set<ObjectId> left_out;
  // Source ids of signature fields already reported, so a field with three widgets gives one note,
  // with the page of the first.
  std::set<ObjectId> noted_signatures;
  std::map<ObjectId, ElementId> roots;  // source root -> first new page with one of its widgets
  // Pages are paired by index and the surplus of the longer list is ignored: with three source
  // pages and two new ones, the third is not read.
  const std::size_t pairs = std::min(source_pages.size(), new_pages.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const ElementId page = ElementId::of_object(IdKind::Page, new_pages[i]);
    OSMIRA_TRY(const std::vector<model::WidgetLink> widgets, model::page_widgets(source, source_pages[i]));
    for (const model::WidgetLink& link : widgets) {
      const auto widget = copied_object(copy, ObjectId{link.widget_number, link.widget_generation});
      // A widget that has no copy brings no field along, so its field is not even looked at.
      if (!widget) continue;
      const ObjectId field{link.field_number, link.field_generation};
      OSMIRA_TRY(const bool signature, is_signature_field(source, field));
      if (signature && !carry_signatures) {
        left_out.insert(*widget);
        if (noted_signatures.insert(field).second)
          result.field_notes.push_back(CarriedField{.outcome = std::monostate{},
                                                    .source_field = ElementId::of_object(IdKind::Field, field),
                                                    .page = page});
        // This widget does not bring in its root, but another widget of the same tree still can.
        // The entry in `left_out` then makes prune drop this copy from that tree.
        continue;
      }
      // A carried signature field arrives unsigned: a signature is made over the bytes of its own
      // file and would not hold in the target. dict_remove tells whether there was a V, so a field
      // without one is not written again.
      if (signature)
        if (const auto field_copy = copied_object(copy, field)) {
          OSMIRA_TRY(std::optional<syntax::Dictionary> dict, node_dict(target.reader(), *field_copy));
          if (dict && syntax::dict_remove(*dict, "V")) OSMIRA_TRY_VOID(put_dict(target, *field_copy, std::move(*dict)));
        }
      OSMIRA_TRY(const ObjectId root, field_root(source, field));
      // emplace leaves an existing entry alone, so a root seen on the first and third page keeps
      // the first one for its notes.
      roots.emplace(root, page);
    }
  }

  // Roots come in the order of their source ids. When two of them share a name that is still free,
  // the first takes it and the second is treated as a clash.
  for (const auto& [root, page] : roots) {
    const auto added = copied_object(copy, root);
    if (!added) continue;
    // Pruned before the name is looked at, so a tree left without widgets takes no name and leaves
    // no note.
    OSMIRA_TRY(const bool kept, prune_field_tree(target, *added, left_out, 0));
    if (!kept) continue;
    // Must be read after the pruning, which may have rewritten Kids: the renaming below stores a
    // changed copy of this dictionary and would otherwise bring the old kids back.
    OSMIRA_TRY(const std::optional<syntax::Dictionary> dict, node_dict(target.reader(), *added));
    const Object* partial = dict ? syntax::dict_get(*dict, "T") : nullptr;
    // A root without a string T has no name to clash or to reserve, so it is added unchanged.
    if (partial == nullptr || !partial->is_string()) {
      OSMIRA_TRY_VOID(add_field_to_form(target, std::nullopt, *added));
      continue;
    }
    // Names are compared decoded, so the same name in two text encodings still counts as one.
    const std::string name = syntax::decode_text_string(partial->as_string()->bytes());
    if (!name_clashes(names, name)) {
      names.insert(name);
      OSMIRA_TRY_VOID(add_field_to_form(target, std::nullopt, *added));
      continue;
    }
    const ElementId source_field = ElementId::of_object(IdKind::Field, root);
    if (mode == FieldMode::Link) {
      // Read again at each clash, because roots handled earlier in this loop may have added
      // fields. A name that is not in the map, or a pair that can_link refuses, goes on to the
      // renaming below.
      OSMIRA_TRY(const model::FieldNameMap fields, model::read_field_tree(target.reader()));
      if (const auto existing = fields.find(name); existing != fields.end()) {
        OSMIRA_TRY(const bool linkable, can_link(target.reader(), *added, existing->second));
        if (linkable) {
          OSMIRA_TRY_VOID(link_fields(target, *added, existing->second));
          const ElementId linked = ElementId::of_object(IdKind::Field, existing->second);
          // Linking changes a field the target already had, so it is listed as touched as well as
          // noted; a renamed field only gets a note.
          result.touched.push_back(linked);
          result.field_notes.push_back(CarriedField{.outcome = linked, .source_field = source_field, .page = page});
          continue;
        }
      }
    }
    const std::string renamed = model::free_partial_name(names, std::nullopt, name);
    // `dict` holds a value here, since `partial` was found in it.
    syntax::Dictionary named = *dict;
    syntax::dict_set_string(named, "T", syntax::pdf_text_string(renamed));
    OSMIRA_TRY_VOID(put_dict(target, *added, std::move(named)));
    OSMIRA_TRY_VOID(add_field_to_form(target, std::nullopt, *added));
    result.field_notes.push_back(
        CarriedField{.outcome = NamedField{.field = ElementId::of_object(IdKind::Field, *added), .name = renamed},
                     .source_field = source_field,
                     .page = page});
  }
  return left_out;
}

}  // namespace osmirapdf::ops
