/*
 * Keeps a tagged document's structure tree in step as text, figures and annotations are added to a
 * page, or as a figure's alternative text changes. A change can touch three linked places: the
 * element and its P, the parent's K, and the parent-tree entry reached through the page's
 * StructParents or the annotation's StructParent. Functions that change entries load a
 * ParentTreeState, alter it in memory and write it back as their last step. In a page's entry an
 * element's index is its marked content id, so positions must not shift. A document without a
 * parent tree gets no structure.
 */
#include "osmirapdf/ops/structure/added_tags.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/links/link_structure.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// An artifact when the document is tagged, else no marking at all.
std::expected<PlacementTag, cos::ReadError> artifact_if_tagged(const cos::ObjectStore& store) {
  OSMIRA_TRY(const auto state, parent_tree_of(store));
  if (!state) return PlacementTag(placement_tag::None{});
  return PlacementTag(placement_tag::LayoutArtifact{});
}

// The page's StructParents when it is a direct integer; a page that is no dictionary
// has none.
std::expected<std::optional<std::int64_t>, cos::ReadError> page_struct_parents(const cos::ObjectStore& store,
                                                                            ObjectId page) {
  OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), page.number, page.generation));
  if (!dict) return std::nullopt;
  return syntax::dict_get_int(*dict, "StructParents");
}

// Where a new top-level element hangs. When the root's K leads to an array of kids
// of its own rather than to an element, the first element that array names is taken,
// so the element still joins the document element; failing that, the root.
std::expected<ObjectId, cos::ReadError> new_element_parent(const cos::ObjectStore& store,
                                                           const ParentTreeState& state) {
  const ObjectId chosen = struct_kid_ref(state);
  if (chosen == state.root) return chosen;
  OSMIRA_TRY(const syntax::SharedObject target,
             cos::resolve_reference(store.reader(), chosen.number, chosen.generation));
  if (target->is_dictionary()) return chosen;
  if (const Array* kids = target->as_array()) {
    // Direct kids are passed over because the new element's P needs an object id to refer to, and
    // so are references that lead to no dictionary. With kids [null, 12 0 R, 15 0 R], where 12 is
    // a dictionary, the parent is 12.
    for (const Object& kid : *kids) {
      const ObjectId* id = kid.as_reference();
      if (id == nullptr) continue;
      OSMIRA_TRY(const auto element, resolve_ref(store.reader(), id->number, id->generation));
      if (element) return *id;
    }
  }
  return state.root;
}

// The parent's K written as the kids given.
std::expected<void, cos::ReadError> set_kids(cos::ObjectStore& store, ObjectId parent, Array kids) {
  // K ends up as a direct array even if it was a single value or a reference before, so the caller
  // has to pass the full list of kids, not just the new one.
  return edit_dictionary_object(store, parent,
                                [&](Dictionary& dict) { syntax::dict_set_object(dict, "K", Object(std::move(kids))); });
}

}  // namespace

std::optional<ObjectId> element_parent_ref(const Dictionary& element) { return reference_at(element, "P"); }

// Reads the parent's kids as a list, places the new one and writes the whole list back. A parent
// that is no dictionary is left alone and counts as success. The kid's own P is not touched here;
// the caller sets it when building the element.
std::expected<void, cos::ReadError> insert_struct_kid(cos::ObjectStore& store, ObjectId parent, ObjectId kid,
                                                      std::optional<ObjectId> anchor) {
  OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), parent.number, parent.generation));
  if (!dict) return {};
  OSMIRA_TRY(std::vector<Object> kids, struct_kids(store, *dict));
  auto at = kids.end();
  if (anchor) {
    const auto found = std::ranges::find_if(
        kids, [&](const Object& existing) { return existing.as_reference() && *existing.as_reference() == *anchor; });
    // Kids [A, B] with anchor A and new kid N become [A, N, B]. Without an anchor, or with one
    // that is not among these kids, N goes to the end.
    if (found != kids.end()) at = found + 1;
  }
  kids.emplace(at, kid);
  return set_kids(store, parent, std::move(kids));
}

std::expected<void, cos::ReadError> append_struct_kid(cos::ObjectStore& store, ObjectId parent, ObjectId kid) {
  return insert_struct_kid(store, parent, kid, std::nullopt);
}

// The plural StructParents belongs to a page and leads to an array indexed by marked content id.
// An annotation has the singular StructParent, whose entry is one element reference.
std::expected<void, cos::ReadError> set_struct_parents(cos::ObjectStore& store, ObjectId page, std::int64_t key) {
  return edit_dictionary_object(store, page,
                                [&](Dictionary& dict) { syntax::dict_set_int(dict, "StructParents", key); });
}

// Creates the element, links it under its parent and files it in the page's parent-tree array. The
// returned tag carries the marked content id that the page's content must use to reach this
// element. An untagged document gets the None tag and no change.
std::expected<PlacementTag, cos::ReadError> add_structure_element(cos::ObjectStore& store, ObjectId page,
                                                                  AddedElement kind,
                                                                  const std::optional<std::string>& alt) {
  OSMIRA_TRY(auto context, parent_tree_of(store));
  if (!context) return PlacementTag(placement_tag::None{});
  ParentTreeState& state = *context;
  OSMIRA_TRY(const std::optional<std::int64_t> key, page_struct_parents(store, page));
  OSMIRA_TRY(std::vector<Object> page_array, parent_tree_entry(store, state.entries, key));
  OSMIRA_TRY(const ObjectId parent, new_element_parent(store, state));
  // Taken before the array grows, so it is the index the new element will occupy: a page with
  // three entries yields 3, and the element lands in slot 3.
  const auto mcid = static_cast<std::int64_t>(page_array.size());

  const bool figure = kind == AddedElement::Figure;
  Dictionary element;
  element.push_back({syntax::Name("Type"), syntax::new_name_object("StructElem")});
  element.push_back({syntax::Name("S"), syntax::new_name_object(figure ? "Figure" : "P")});
  element.push_back({syntax::Name("P"), Object(parent)});
  element.push_back({syntax::Name("Pg"), Object(page)});
  if (figure && alt) element.push_back({syntax::Name("Alt"), Object(syntax::pdf_text_string(*alt))});
  element.push_back({syntax::Name("K"), Object(mcid)});
  OSMIRA_TRY(const ObjectId id, store.add_object(Object(std::move(element))));
  OSMIRA_TRY_VOID(append_struct_kid(store, parent, id));

  page_array.emplace_back(id);
  // A page that already has a key keeps it and only its array is replaced. Otherwise the array is
  // filed under a new key, which must also be written to the page, or the content could not be
  // traced back to its element.
  if (key) {
    state.entries.insert_or_assign(*key, Object(std::move(page_array)));
  } else {
    const std::int64_t new_key = next_marked_content_id(state, Object(std::move(page_array)));
    OSMIRA_TRY_VOID(set_struct_parents(store, page, new_key));
  }
  OSMIRA_TRY_VOID(write_parent_tree(store, state));
  if (figure) return PlacementTag(placement_tag::Figure{mcid});
  return PlacementTag(placement_tag::Paragraph{mcid});
}

// Only a paragraph gets an element; other text tags end as an artifact in a tagged document and as
// no marking in an untagged one.
std::expected<PlacementTag, cos::ReadError> tag_text_block(cos::ObjectStore& store, ObjectId page, TextTag tag) {
  if (tag == TextTag::Paragraph) return add_structure_element(store, page, AddedElement::Paragraph, std::nullopt);
  return artifact_if_tagged(store);
}

// A figure element is made only when there is text to describe it. An absent choice, or one that
// yields no text, makes the picture an artifact instead.
std::expected<PlacementTag, cos::ReadError> tag_figure(cos::ObjectStore& store, ObjectId page,
                                                       const std::optional<AltChoice>& alt) {
  const std::string* text = alt ? alt_text_of(*alt) : nullptr;
  if (text != nullptr) return add_structure_element(store, page, AddedElement::Figure, *text);
  return artifact_if_tagged(store);
}

// Undoes both links to the element: its slot in the page's array and its place in the parent's K.
// A missing parent tree, a page without a key or an id outside the array means there is nothing to
// remove, which is success.
std::expected<void, cos::ReadError> remove_structure_element(cos::ObjectStore& store, ObjectId page,
                                                             std::int64_t mcid) {
  OSMIRA_TRY(auto context, parent_tree_of(store));
  if (!context) return {};
  ParentTreeState& state = *context;
  OSMIRA_TRY(const std::optional<std::int64_t> key, page_struct_parents(store, page));
  if (!key) return {};
  OSMIRA_TRY(std::vector<Object> page_array, parent_tree_entry(store, state.entries, key));
  if (mcid < 0 || static_cast<std::uint64_t>(mcid) >= page_array.size()) return {};
  // The slot is emptied, not erased, because later ids are positions. Removing 1 from [A, B, C]
  // leaves C at 2, and the next element added gets 3.
  const Object removed = std::exchange(page_array[static_cast<std::size_t>(mcid)], Object());
  state.entries.insert_or_assign(*key, Object(std::move(page_array)));

  // The parent is known only through the element's P. If the element or its parent cannot be
  // resolved to a dictionary, just the slot above is cleared.
  if (const ObjectId* element_id = removed.as_reference()) {
    OSMIRA_TRY(const auto element, resolve_ref(store.reader(), element_id->number, element_id->generation));
    const std::optional<ObjectId> parent = element ? element_parent_ref(*element) : std::nullopt;
    if (parent) {
      OSMIRA_TRY(const auto parent_dict, resolve_ref(store.reader(), parent->number, parent->generation));
      if (parent_dict) {
        OSMIRA_TRY(std::vector<Object> kids, struct_kids(store, *parent_dict));
        std::erase_if(kids, [&](const Object& kid) { return kid.as_reference() && *kid.as_reference() == *element_id; });
        OSMIRA_TRY_VOID(set_kids(store, *parent, std::move(kids)));
      }
    }
  }
  return write_parent_tree(store, state);
}

// Returns the tag the figure's content should carry from now on. A figure losing its text becomes
// an artifact, an artifact gaining text becomes a figure with a new id, and a figure given other
// text keeps its id. Other combinations leave the tag as it is.
std::expected<PlacementTag, cos::ReadError> update_figure_alt(cos::ObjectStore& store, ObjectId page,
                                                              const PlacementTag& current, const AltChoice& alt) {
  const std::string* text = alt_text_of(alt);
  if (const auto* figure = std::get_if<placement_tag::Figure>(&current)) {
    if (text == nullptr) {
      OSMIRA_TRY_VOID(remove_structure_element(store, page, figure->mcid));
      return PlacementTag(placement_tag::LayoutArtifact{});
    }
    OSMIRA_TRY(const auto context, parent_tree_of(store));
    if (!context) return current;
    OSMIRA_TRY(const std::optional<std::int64_t> key, page_struct_parents(store, page));
    OSMIRA_TRY(const std::vector<Object> page_array, parent_tree_entry(store, context->entries, key));
    if (figure->mcid < 0 || static_cast<std::uint64_t>(figure->mcid) >= page_array.size()) return current;
    // Alt is rewritten on the existing element, so neither the parent tree nor the page's content
    // has to change. A slot holding no reference has no element to edit.
    if (const ObjectId* element = page_array[static_cast<std::size_t>(figure->mcid)].as_reference()) {
      OSMIRA_TRY_VOID(edit_dictionary_object(store, *element, [&](Dictionary& dict) {
        syntax::dict_set_object(dict, "Alt", Object(syntax::pdf_text_string(*text)));
      }));
    }
    return current;
  }
  if (std::holds_alternative<placement_tag::LayoutArtifact>(current) && text != nullptr)
    return tag_figure(store, page, alt);
  return current;
}

// Gives each annotation an element of its own, placed in reading order next to the content it
// belongs to. The ids in marked say which content that is; the first one with an element in the
// page's array becomes the anchor.
std::expected<void, cos::ReadError> tag_annotation(cos::ObjectStore& store, ObjectId page,
                                                   std::span<const ObjectId> annotations,
                                                   std::span<const std::uint32_t> marked, StructureType type) {
  OSMIRA_TRY(auto context, parent_tree_of(store));
  if (!context) return {};
  ParentTreeState& state = *context;
  OSMIRA_TRY(const auto page_dict, resolve_ref(store.reader(), page.number, page.generation));
  const std::optional<std::int64_t> key = page_dict ? syntax::dict_get_int(*page_dict, "StructParents") : std::nullopt;
  OSMIRA_TRY(const std::vector<Object> page_array, parent_tree_entry(store, state.entries, key));

  std::optional<ObjectId> anchor;
  for (const std::uint32_t mcid : marked) {
    if (mcid < page_array.size() && page_array[mcid].is_reference()) {
      anchor = *page_array[mcid].as_reference();
      break;
    }
  }
  // With no usable id in marked, the last element listed for the page serves as anchor, so the
  // annotations follow the page's existing content.
  if (!anchor) {
    for (auto it = page_array.rbegin(); it != page_array.rend(); ++it) {
      if (const ObjectId* id = it->as_reference()) {
        anchor = *id;
        break;
      }
    }
  }
  std::optional<ObjectId> parent;
  if (anchor) {
    OSMIRA_TRY(const auto anchor_dict, resolve_ref(store.reader(), anchor->number, anchor->generation));
    if (anchor_dict) parent = element_parent_ref(*anchor_dict);
  }
  // Reached when the page has no anchor or the anchor has no P reference. If an anchor exists but
  // is not a kid of this parent, insertion falls back to the end.
  if (!parent) {
    OSMIRA_TRY(parent, new_element_parent(store, state));
  }

  for (const ObjectId annotation : annotations) {
    Dictionary objr;
    objr.push_back({syntax::Name("Type"), syntax::new_name_object("OBJR")});
    objr.push_back({syntax::Name("Obj"), Object(annotation)});
    objr.push_back({syntax::Name("Pg"), Object(page)});
    Dictionary element;
    element.push_back({syntax::Name("Type"), syntax::new_name_object("StructElem")});
    element.push_back({syntax::Name("S"), syntax::new_name_object(type == StructureType::Form ? "Form" : "Annot")});
    element.push_back({syntax::Name("P"), Object(*parent)});
    element.push_back({syntax::Name("Pg"), Object(page)});
    // An annotation is no marked content, so the element's kid is an object reference dictionary
    // instead of an integer id.
    element.push_back({syntax::Name("K"), Object(std::move(objr))});
    OSMIRA_TRY(const ObjectId id, store.add_object(Object(std::move(element))));
    OSMIRA_TRY_VOID(insert_struct_kid(store, *parent, id, anchor));
    // Moving the anchor keeps the given order: after X, annotations a and b give X, Ea, Eb. With a
    // fixed anchor they would come out reversed.
    anchor = id;
    const std::int64_t annotation_key = next_marked_content_id(state, Object(id));
    OSMIRA_TRY_VOID(set_struct_parent(store, annotation, annotation_key));
  }
  if (page_dict && !syntax::dict_contains(*page_dict, "Tabs")) OSMIRA_TRY_VOID(set_tabs_structure(store, page));
  return write_parent_tree(store, state);
}

// Pairs pages[i] with widgets[i], ignoring any surplus in the longer span, and tags each page once
// with all its widgets. Pages [P, Q, P] with widgets [a, b, c] give one call for P with a and c,
// then one for Q with b.
std::expected<void, cos::ReadError> tag_widgets(cos::ObjectStore& store, std::span<const ObjectId> pages,
                                                std::span<const ObjectId> widgets) {
  std::set<ObjectId> handled;
  const std::size_t pairs = std::min(pages.size(), widgets.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    if (!handled.insert(pages[i]).second) continue;
    std::vector<ObjectId> on_page;
    for (std::size_t j = i; j < pairs; ++j)
      if (pages[j] == pages[i]) on_page.push_back(widgets[j]);
    OSMIRA_TRY_VOID(tag_annotation(store, pages[i], on_page, {}, StructureType::Form));
  }
  return {};
}

}  // namespace osmirapdf::ops
