/*
 * Collects what in a document points at a given set of pages: outline items, annotations, named
 * destinations, the open action, structure elements and form widgets. page_references reads the
 * page tree and the outline first, because destinations are read through the outline's model, and
 * then lets each stage append to the shared Search. The results keep the order of the stages, and
 * the first read error ends the search without a partial list. The annotation stage also records
 * which page lists which annotation, which the form field stage needs, so it has to run earlier.
 */
#include "osmirapdf/model/page_references.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/embedded_file.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {
namespace {


// State shared by the stages. The reader, model and tree are held by reference and must outlive
// the search. Since targets is a set, a page requested twice does not double the results.
struct Search {
  const cos::Reader& reader;
  DocModel& model;
  const PageTree& tree;
  std::set<ElementId> targets;
  std::vector<PageReference> out;

  // Records the referrer when the destination's page is a target.
  void push(const Destination& destination, PageReferrer referrer) {
    if (destination.page && targets.contains(*destination.page))
      out.push_back(PageReference{std::move(referrer), *destination.page});
  }
};

// Works on the value as stored, before resolving: a direct object has no id and gives an empty
// result.
std::optional<syntax::ObjectId> id_of(const syntax::Object& value) {
  if (const auto* id = value.as_reference()) return *id;
  return std::nullopt;
}

// Tells object and marked-content references from structure elements. A dictionary without a Type
// counts as an element.
bool is_content_ref(const syntax::Dictionary& dict) {
  const auto type = syntax::dict_get_name(dict, "Type");
  return type && (*type == "OBJR" || *type == "MCR");
}

// The target page a dictionary's Pg refers to, unresolved.
std::optional<ElementId> struct_page_target(const Search& search, const syntax::Dictionary& dict) {
  const syntax::Object* pg = syntax::dict_get(dict, "Pg");
  // A Pg that is not an indirect reference cannot be matched to a page id and is ignored.
  if (pg == nullptr || !pg->is_reference()) return std::nullopt;
  ElementId page = ElementId::of_object(IdKind::Page, *pg->as_reference());
  if (!search.targets.contains(page)) return std::nullopt;
  return page;
}

// Destinations can be named in two places: the Dests name tree and a Dests dictionary directly in
// the catalog. Both are searched, the tree first, and the flag in NamedDestination is true for the
// catalog dictionary. A name present in both is reported twice if both lead to target pages.
std::expected<void, cos::ReadError> named_destinations_of(Search& search) {
  auto root = catalog_name_tree(search.reader, "Dests");
  if (!root) return std::unexpected(std::move(root.error()));
  if (*root) {
    auto entries = name_tree_entries(search.reader, **root);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (const NameTreeEntry& entry : *entries) {
      auto destination = read_destination(search.model, entry.value);
      if (!destination) return std::unexpected(std::move(destination.error()));
      if (*destination) search.push(**destination, referrer::NamedDestination{entry.key, false});
    }
  }
  auto cat = cos::catalog(search.reader);
  if (!cat) return std::unexpected(std::move(cat.error()));
  if (const syntax::Object* dests = syntax::dict_get(**cat, "Dests")) {
    auto dict = resolve_to_dict(search.reader, *dests);
    if (!dict) return std::unexpected(std::move(dict.error()));
    if (*dict) {
      for (const auto& entry : **dict) {
        auto destination = read_destination(search.model, entry.value);
        if (!destination) return std::unexpected(std::move(destination.error()));
        if (*destination)
          search.push(**destination, referrer::NamedDestination{entry.key.to_bytes(), true});
      }
    }
  }
  return {};
}

// OpenAction may be a destination array or an action dictionary. Other types, and a value that
// resolves to nothing, add no reference and are not errors.
std::expected<void, cos::ReadError> open_action_of(Search& search) {
  auto cat = cos::catalog(search.reader);
  if (!cat) return std::unexpected(std::move(cat.error()));
  const syntax::Object* value = syntax::dict_get(**cat, "OpenAction");
  if (value == nullptr) return {};
  auto resolved = resolve_lenient(search.reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return {};
  const syntax::Object& action = ***resolved;
  if (action.is_array()) {
    auto destination = read_destination(search.model, action);
    if (!destination) return std::unexpected(std::move(destination.error()));
    if (*destination) search.push(**destination, referrer::OpenAction{FromDest{}});
  } else if (const syntax::Dictionary* dict = action.as_dictionary()) {
    // The id comes from the unresolved value, so an action stored as its own object is reported
    // with its object id and an inline one without.
    auto found = action_destination(search.model, *dict, id_of(*value));
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) search.push((*found)->destination, referrer::OpenAction{(*found)->source});
  }
  return {};
}

// Walks the structure tree depth first with an explicit stack instead of recursion, so nesting in
// the document does not use up the call stack. An element's own reference is recorded before those
// of its content references, and these before its child elements.
std::expected<void, cos::ReadError> structure_of(Search& search) {
  auto cat = cos::catalog(search.reader);
  if (!cat) return std::unexpected(std::move(cat.error()));
  const syntax::Object* root_value = syntax::dict_get(**cat, "StructTreeRoot");
  if (root_value == nullptr) return {};
  auto root = resolve_to_dict(search.reader, *root_value);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return {};
  const syntax::Object* k = syntax::dict_get(**root, "K");
  if (k == nullptr) return {};
  auto kids = kid_values(search.reader, *k);
  if (!kids) return std::unexpected(std::move(kids.error()));

  const std::uint64_t max_depth = search.reader.limits().max_tree_depth;
  std::vector<std::pair<syntax::Object, std::uint64_t>> stack;
  // Pushed in reverse so that the first kid is popped first and results follow document order.
  for (auto kid = kids->rbegin(); kid != kids->rend(); ++kid) stack.emplace_back(*kid, 1);
  std::set<std::uint32_t> visited;
  while (!stack.empty()) {
    auto [value, depth] = std::move(stack.back());
    stack.pop_back();
    if (depth > max_depth) continue;
    // Breaks cycles and handles an element reached by two paths once. Direct dictionaries have no
    // object number, so only the depth limit applies to them.
    if (const auto* id = value.as_reference(); id && !visited.insert(id->number).second) continue;
    auto element = resolve_to_dict(search.reader, value);
    if (!element) return std::unexpected(std::move(element.error()));
    // Content references below an element are filtered out before they are queued, so this test
    // catches only those placed directly under the root, which have no element to be reported
    // with.
    if (!*element || is_content_ref(**element)) continue;
    const std::optional<syntax::ObjectId> element_id = id_of(value);
    if (auto page = struct_page_target(search, **element))
      search.out.push_back(PageReference{referrer::StructElement{element_id}, std::move(*page)});

    const syntax::Object* element_k = syntax::dict_get(**element, "K");
    if (element_k == nullptr) continue;
    auto element_kids = kid_values(search.reader, *element_k);
    if (!element_kids) return std::unexpected(std::move(element_kids.error()));
    std::vector<std::pair<syntax::Object, std::uint64_t>> nested;
    for (std::size_t index = 0; index < element_kids->size(); ++index) {
      const syntax::Object& kid = (*element_kids)[index];
      // Integers are marked-content ids and name no page themselves. The index still counts
      // skipped entries: after the kids 0 and 1, an OBJR dictionary is reported with index 2.
      if (kid.is_null() || kid.is_integer()) continue;
      auto kid_dict = resolve_to_dict(search.reader, kid);
      if (!kid_dict) return std::unexpected(std::move(kid_dict.error()));
      if (!*kid_dict) continue;
      if (is_content_ref(**kid_dict)) {
        // Only the content reference's own Pg is looked at. Without one nothing is added here,
        // because the element's Pg has already been handled above.
        if (auto page = struct_page_target(search, **kid_dict))
          search.out.push_back(PageReference{
              referrer::StructContentRef{element_id, index, id_of(kid)}, std::move(*page)});
        continue;
      }
      // Queues the kid unresolved, since the loop needs its reference for the visited check and
      // for the reported id.
      nested.emplace_back(kid, depth + 1);
    }
    for (auto kid = nested.rbegin(); kid != nested.rend(); ++kid) stack.push_back(std::move(*kid));
  }
  return {};
}

// Settles which page a widget is on and records it if that page is a target. Its P entry wins when
// it names a page in the tree; otherwise the page whose Annots lists the widget is used, and
// via_annots tells the two cases apart. A widget found by neither route is left out.
void widget_page_reference(Search& search, const std::map<syntax::ObjectId, ElementId>& annot_pages,
                           syntax::ObjectId widget, const syntax::Dictionary& dict,
                           syntax::ObjectId field) {
  std::optional<ElementId> page;
  bool via_annots = false;
  if (const syntax::Object* p = syntax::dict_get(dict, "P"); p != nullptr && p->is_reference()) {
    ElementId id = ElementId::of_object(IdKind::Page, *p->as_reference());
    // A P that refers to something outside the page tree is dropped here, which lets the Annots
    // lookup below take over.
    if (search.tree.index_by_id.contains(id)) page = std::move(id);
  }
  if (!page) {
    if (const auto found = annot_pages.find(widget); found != annot_pages.end()) {
      page = found->second;
      via_annots = true;
    }
  }
  if (page && search.targets.contains(*page))
    search.out.push_back(
        PageReference{referrer::Widget{widget, field, via_annots}, std::move(*page)});
}

// Walks the form's field tree in document order, with the same kind of stack as structure_of, and
// reports each widget with the field it belongs to. A missing or mistyped AcroForm or Fields ends
// the stage without an error.
std::expected<void, cos::ReadError> fields_of(
    Search& search, const std::map<syntax::ObjectId, ElementId>& annot_pages) {
  auto cat = cos::catalog(search.reader);
  if (!cat) return std::unexpected(std::move(cat.error()));
  const syntax::Object* acroform_value = syntax::dict_get(**cat, "AcroForm");
  if (acroform_value == nullptr) return {};
  auto acroform = resolve_to_dict(search.reader, *acroform_value);
  if (!acroform) return std::unexpected(std::move(acroform.error()));
  if (!*acroform) return {};
  const syntax::Object* fields_value = syntax::dict_get(**acroform, "Fields");
  if (fields_value == nullptr) return {};
  auto fields = resolve_lenient(search.reader, *fields_value);
  if (!fields) return std::unexpected(std::move(fields.error()));
  if (!*fields || !(**fields)->is_array()) return {};

  const std::uint64_t max_depth = search.reader.limits().max_tree_depth;
  const syntax::Array& top = *(**fields)->as_array();
  std::vector<std::pair<syntax::Object, std::uint64_t>> stack;
  for (auto field = top.rbegin(); field != top.rend(); ++field) stack.emplace_back(*field, 0);
  std::set<std::uint32_t> visited;
  while (!stack.empty()) {
    auto [value, depth] = std::move(stack.back());
    stack.pop_back();
    const auto* field_id = value.as_reference();
    // A field must be an indirect object, because its id goes into the result. The visited set
    // keeps a Kids cycle from looping forever.
    if (field_id == nullptr || depth > max_depth || !visited.insert(field_id->number).second)
      continue;
    auto field = resolve_to_dict(search.reader, value);
    if (!field) return std::unexpected(std::move(field.error()));
    if (!*field) continue;

    // Kids that are references and resolve to dictionaries. The rest are passed over, so this can
    // be empty although the field has a Kids entry.
    std::vector<std::pair<syntax::ObjectId, syntax::Dictionary>> kids;
    if (const syntax::Object* kids_value = syntax::dict_get(**field, "Kids")) {
      auto resolved = resolve_lenient(search.reader, *kids_value);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      if (*resolved && (**resolved)->is_array()) {
        for (const syntax::Object& kid : *(**resolved)->as_array()) {
          const auto* kid_id = kid.as_reference();
          if (kid_id == nullptr) continue;
          auto kid_dict = resolve_to_dict(search.reader, kid);
          if (!kid_dict) return std::unexpected(std::move(kid_dict.error()));
          if (*kid_dict) kids.emplace_back(*kid_id, std::move(**kid_dict));
        }
      }
    }
    std::vector<std::pair<syntax::Object, std::uint64_t>> nested;
    for (const auto& [kid_id, kid_dict] : kids) {
      // A kid without a partial name T that looks like a widget is one of this field's own
      // widgets; other kids are queued as fields. If field 7 has the unnamed widgets 8 and 9, both
      // are reported with field 7, while a kid with a T is later reported as a field in its own
      // right.
      if (!syntax::dict_contains(kid_dict, "T") && looks_like_widget(kid_dict))
        widget_page_reference(search, annot_pages, kid_id, kid_dict, *field_id);
      else
        nested.emplace_back(syntax::Object(kid_id), depth + 1);
    }
    for (auto kid = nested.rbegin(); kid != nested.rend(); ++kid) stack.push_back(std::move(*kid));
    // Field and widget can share one dictionary, in which case the same id serves as both. When a
    // Kids entry exists but gave no usable kids, only a Widget Subtype passes, as the Rect test
    // requires that Kids be absent.
    if (kids.empty() && looks_like_widget(**field))
      widget_page_reference(search, annot_pages, *field_id, **field, *field_id);
  }
  return {};
}

}  // namespace

// Separates three outcomes: a read error, an empty optional when the value is missing or not a
// dictionary, and a dictionary. The dictionary is a copy, so callers can keep or move it
// independently of the resolved object.
std::expected<std::optional<syntax::Dictionary>, cos::ReadError> resolve_to_dict(
    const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<syntax::Dictionary>();
  if (const syntax::Dictionary* dict = dict_of(***resolved))
    return std::optional<syntax::Dictionary>(*dict);
  return std::optional<syntax::Dictionary>();
}

bool looks_like_widget(const syntax::Dictionary& dict) {
  if (const auto subtype = syntax::dict_get_name(dict, "Subtype"); subtype && *subtype == "Widget")
    return true;
  // Fallback when Subtype does not say Widget: a Rect marks something placed on a page, and the
  // absence of Kids rules out a field that merely groups others.
  return syntax::dict_contains(dict, "Rect") && !syntax::dict_contains(dict, "Kids");
}

// Follows GoTo actions only; another kind, a missing D or an unreadable target gives an empty
// result, not an error. The id is passed in because the resolved dictionary no longer knows which
// object it came from.
std::expected<std::optional<FoundDestination>, cos::ReadError> action_destination(
    DocModel& model, const syntax::Dictionary& action, std::optional<syntax::ObjectId> id) {
  auto s = resolve_name(*model.reader, syntax::dict_get(action, "S"));
  if (!s) return std::unexpected(std::move(s.error()));
  if (!*s || action_kind_from_name(**s) != ActionKind(StandardAction::GoTo))
    return std::optional<FoundDestination>();
  const syntax::Object* d = syntax::dict_get(action, "D");
  if (d == nullptr) return std::optional<FoundDestination>();
  auto destination = read_destination(model, *d);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (!*destination) return std::optional<FoundDestination>();
  // The name has to be copied into the source before the next line moves the destination away.
  FromAction source{(*destination)->name, id};
  return std::optional<FoundDestination>(FoundDestination{std::move(**destination), source});
}

// Shared by outline items and annotations, which both carry Dest or A. Dest takes precedence; A is
// consulted when Dest is absent or does not yield a destination.
std::expected<std::optional<FoundDestination>, cos::ReadError> item_destination(
    DocModel& model, const syntax::Dictionary& dict) {
  if (const syntax::Object* dest = syntax::dict_get(dict, "Dest")) {
    auto destination = read_destination(model, *dest);
    if (!destination) return std::unexpected(std::move(destination.error()));
    if (*destination) {
      FromDest source{(*destination)->name};
      return std::optional<FoundDestination>(FoundDestination{std::move(**destination), source});
    }
  }
  if (const syntax::Object* a = syntax::dict_get(dict, "A")) {
    auto action = resolve_to_dict(*model.reader, *a);
    if (!action) return std::unexpected(std::move(action.error()));
    if (!*action) return std::optional<FoundDestination>();
    // Takes the id from the stored A value, since the resolved copy does not carry it.
    return action_destination(model, **action, id_of(*a));
  }
  return std::optional<FoundDestination>();
}

std::expected<std::vector<PageReference>, cos::ReadError> page_references(
    const cos::Reader& reader, const std::vector<ElementId>& pages) {
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto model = read_outline(reader, &*tree);
  if (!model) return std::unexpected(std::move(model.error()));
  // Search borrows the local model and tree, so it must not be kept beyond this call.
  Search search{reader, *model, *tree, std::set<ElementId>(pages.begin(), pages.end()), {}};

  for (const OutlineNode& item : model->items) {
    if (!item.dict) continue;
    auto found = item_destination(*model, *item.dict);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) search.push((*found)->destination, referrer::OutlineItem{(*found)->source, item.id});
  }

  // Maps an annotation to the page that lists it, for widgets whose own P is of no use.
  std::map<syntax::ObjectId, ElementId> annot_pages;
  for (std::size_t index = 0; index < tree->pages.size(); ++index) {
    const ElementId& page = tree->ids[index];
    auto annots = entry_references(reader, tree->pages[index].dict, "Annots", false);
    if (!annots) return std::unexpected(std::move(annots.error()));
    for (const syntax::ObjectId& annot : *annots) {
      // The first page wins: an annotation listed on the third and the sixth page maps to the
      // third. Its destination is still reported once per listing. The entry is made before the
      // dictionary is resolved, so it does not depend on that succeeding in finding one.
      annot_pages.try_emplace(annot, page);
      auto dict = resolve_to_dict(reader, syntax::Object(annot));
      if (!dict) return std::unexpected(std::move(dict.error()));
      if (!*dict) continue;
      auto found = item_destination(*model, **dict);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found)
        search.push((*found)->destination, referrer::Annotation{(*found)->source, page, annot});
    }
  }

  if (auto done = named_destinations_of(search); !done) return std::unexpected(done.error());
  if (auto done = open_action_of(search); !done) return std::unexpected(done.error());
  if (auto done = structure_of(search); !done) return std::unexpected(done.error());
  // Must follow the annotation loop: with annot_pages empty, widgets lacking a usable P would
  // silently be left out.
  if (auto done = fields_of(search, annot_pages); !done) return std::unexpected(done.error());
  // A member is not moved automatically on return, so without std::move the whole vector would be
  // copied.
  return std::move(search.out);
}

}  // namespace osmirapdf::model
