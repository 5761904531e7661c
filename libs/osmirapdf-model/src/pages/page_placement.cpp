/*
 * Edits the page order of a PageList: finding, attaching, detaching, moving, creating and
 * importing pages. resolve_page_position first turns a requested position into a node and a place
 * among its kids, and splice_page_kids then inserts there. A page's record is separate from its
 * place in the tree: unlink_page clears the parent and drops the kid but leaves the record in
 * list.pages, so page indices stay valid and the record can be attached again. A PageListIndex is
 * a snapshot, not updated by these edits.
 */
#include "osmirapdf/model/page_placement.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"

namespace osmirapdf::model {

namespace {

ElementId page_id(syntax::ObjectId id) { return ElementId::of_object(IdKind::Page, id); }

cos::ReadError no_document() {
  return cos::ReadError::invalid_structure("page list", "not read from a document");
}

bool names_page(const PageKid& kid, std::size_t page) {
  const PageKid::Leaf* leaf = kid.as_leaf();
  return leaf != nullptr && leaf->index == page;
}

// An existing page to place beside, as an index into list.pages, and the side of it to take.
struct Anchor {
  std::size_t page;
  bool after;
};

std::pair<std::size_t, std::size_t> place_at(const PageList& list, const Anchor& anchor) {
  // A page without a parent falls back to node 0, the root.
  const std::size_t node = list.pages[anchor.page].parent.value_or(0);
  std::size_t position = 0;
  if (node < list.nodes.size()) {
    const auto& kids = list.nodes[node].kids;
    const auto found = std::find_if(kids.begin(), kids.end(),
                                    [&](const PageKid& kid) { return names_page(kid, anchor.page); });
    if (found != kids.end()) position = static_cast<std::size_t>(found - kids.begin());
  }
  // The position is an insertion index: for a page that is the third kid, index 2, before gives 2
  // and after gives 3.
  return {node, position + (anchor.after ? 1 : 0)};
}

// A dictionary read as a page: Type /Page decides; another name refuses; without a
// name, a dictionary with no Kids and with a MediaBox or Contents is a page.
bool looks_like_page(const syntax::Dictionary& dict) {
  // A /Type that is present but is not a name is passed over, and the test on the other keys
  // decides.
  if (const syntax::Object* type = syntax::dict_get(dict, "Type"); type && type->is_name())
    return type->as_name()->bytes() == "Page";
  return !syntax::dict_contains(dict, "Kids") &&
         (syntax::dict_contains(dict, "MediaBox") || syntax::dict_contains(dict, "Contents"));
}

}  // namespace

// Links three ways of naming a page: its rank in document order, its index in list.pages and its
// object id. If document order is 4, 2, then order[0] is 4 and ordinal[4] is 0.
PageListIndex index_page_list(const PageList& list) {
  PageListIndex index;
  index.order = page_order(list);
  for (std::size_t i = 0; i < index.order.size(); ++i) {
    const std::size_t page = index.order[i];
    index.ordinal.emplace(page, i);
    // An index without a record keeps its rank but gets no id. Where two records share an id, the
    // first in document order is the one found.
    if (page < list.pages.size()) index.by_id.emplace(list.pages[page].id, page);
  }
  return index;
}

std::optional<std::size_t> find_page(const PageListIndex& index, const ElementId& id) {
  // An id with a path points to something inside its holder object, not to the page itself.
  if (!id.path.empty()) return std::nullopt;
  const std::optional<syntax::ObjectId> object = id.holder_object();
  if (!object) return std::nullopt;
  const auto found = index.by_id.find(*object);
  if (found == index.by_id.end()) return std::nullopt;
  return found->second;
}

// Gives a node index and an insertion position among its kids as they stand now. Pages in moving
// are still counted in that position, so move_pages has to correct it after this call.
std::expected<std::pair<std::size_t, std::size_t>, UnknownPage> resolve_page_position(
    const PageList& list, const PageListIndex& index, const PagePosition& at,
    const std::set<std::size_t>* moving) {
  const std::vector<std::size_t>& order = index.order;
  // A page that is about to move cannot serve as an anchor, since its own place will be gone when
  // the pages are inserted.
  auto free = [&](std::size_t i) {
    return order[i] < list.pages.size() && (moving == nullptr || !moving->contains(order[i]));
  };
  auto first_free = [&](std::size_t from) -> std::optional<std::size_t> {
    for (std::size_t i = from; i < order.size(); ++i)
      if (free(i)) return i;
    return std::nullopt;
  };
  auto last_free = [&](std::size_t upto) -> std::optional<std::size_t> {
    // Counts down from upto - 1, upto itself being excluded. Testing before the decrement lets the
    // unsigned index stop at 0 without wrapping.
    for (std::size_t i = std::min(upto, order.size()); i-- > 0;)
      if (free(i)) return i;
    return std::nullopt;
  };
  auto ordinal_of = [&](const ElementId& id) -> std::expected<std::size_t, UnknownPage> {
    const auto page = find_page(index, id);
    if (!page) return std::unexpected(UnknownPage{id});
    const auto found = index.ordinal.find(*page);
    return found != index.ordinal.end() ? found->second : 0;
  };

  std::optional<Anchor> anchor;
  switch (at.kind) {
    case PagePosition::Kind::Start:
      if (auto i = first_free(0)) anchor = Anchor{order[*i], false};
      break;
    case PagePosition::Kind::End:
      if (auto i = last_free(order.size())) anchor = Anchor{order[*i], true};
      break;
    case PagePosition::Kind::Before: {
      auto p = ordinal_of(at.page);
      if (!p) return std::unexpected(std::move(p.error()));
      // If the named page is itself moving, the next page that stays takes its role. With order A,
      // B, C and B moving before B, the anchor is C. When none stays from there on, the place is
      // after the last one that does.
      if (auto i = first_free(*p))
        anchor = Anchor{order[*i], false};
      else if (auto j = last_free(order.size()))
        anchor = Anchor{order[*j], true};
      break;
    }
    case PagePosition::Kind::After: {
      auto p = ordinal_of(at.page);
      if (!p) return std::unexpected(std::move(p.error()));
      // The bound is exclusive, so adding 1 lets the named page itself be chosen. If neither it
      // nor an earlier page stays, the place is before the first one that does.
      if (auto i = last_free(*p + 1))
        anchor = Anchor{order[*i], true};
      else if (auto j = first_free(0))
        anchor = Anchor{order[*j], false};
      break;
    }
  }
  // A page without a record of its own before the first free page (after the last)
  // is no anchor to place beside: the start (end) is the root's.
  if (anchor && (at.kind == PagePosition::Kind::Start || at.kind == PagePosition::Kind::End)) {
    const auto kids = page_kids_in_order(list);
    // Held as an optional to match the elements of kids, where an empty one stands for a kid
    // without a record.
    const std::optional<std::size_t> page = anchor->page;
    bool outside = false;
    if (at.kind == PagePosition::Kind::Start) {
      const auto at_anchor = std::find(kids.begin(), kids.end(), page);
      // Looks for such a kid ahead of the anchor. With kids raw, p0, p1 the start would be
      // anchored at p0, which lies behind the raw kid, so the anchor is dropped and the place
      // becomes position 0 of the root.
      outside = std::find(kids.begin(), at_anchor, std::nullopt) != at_anchor;
    } else {
      const auto at_anchor = std::find(kids.rbegin(), kids.rend(), page);
      outside = std::find(kids.rbegin(), at_anchor, std::nullopt) != at_anchor;
    }
    if (outside) anchor.reset();
  }
  if (anchor) return place_at(list, *anchor);
  // With no anchor the root takes the pages: at its front for a start request, otherwise behind
  // its last kid.
  if (at.kind == PagePosition::Kind::Start || list.nodes.empty())
    return std::pair<std::size_t, std::size_t>{0, 0};
  return std::pair<std::size_t, std::size_t>{0, list.nodes[0].kids.size()};
}

// Inserts the pages in the given order: pages 7 and 8 at position 1 of kids a, b give a, 7, 8, b.
// A position past the end is clamped to it. Only the kids list is changed, so the caller must set
// each record's parent to the same node.
void splice_page_kids(PageList& list, std::size_t node, std::size_t position,
                      const std::vector<std::size_t>& pages) {
  if (node >= list.nodes.size()) return;
  auto& kids = list.nodes[node].kids;
  std::size_t at = std::min(position, kids.size());
  for (std::size_t page : pages)
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at++), PageKid::leaf(page));
  list.nodes[node].kids_changed = true;
}

namespace {

// The page's record, `detached` when the list holds one taken out of the tree, else a
// new one, spliced in under the node.
std::expected<ElementId, cos::ReadError> attach_record(PageList& list, syntax::ObjectId id, syntax::Dictionary dict,
                                                       std::size_t node, std::size_t position,
                                                       std::optional<std::size_t> detached) {
  std::size_t page = 0;
  // A store is needed only to read the values of a new record; a detached one already has its own.
  if (!detached && list.store == nullptr) return std::unexpected(no_document());
  if (detached) {
    // The record is reused with the dictionary it already holds, and the one passed in is dropped.
    page = *detached;
    list.pages[page].parent = node;
    list.pages[page].moved = true;
  } else {
    // Starts from empty inherited values, so a new record carries just what its own dictionary
    // defines and nothing from the node it is placed under.
    auto values = inheritable_values_of(list.store->reader(), InheritableValues{}, dict);
    if (!values) return std::unexpected(std::move(values.error()));
    list.pages.push_back(PageLeaf{node, std::move(dict), std::move(*values), id, true});
    page = list.pages.size() - 1;
  }
  splice_page_kids(list, node, position, {page});
  return page_id(id);
}

}  // namespace

std::expected<ElementId, cos::ReadError> attach_page(PageList& list, syntax::ObjectId id,
                                                     syntax::Dictionary dict, std::size_t node,
                                                     std::size_t position) {
  // Only a record without a parent is reused. One with the same id that is still in the tree is
  // left alone, and the page gets a further record.
  const auto detached = std::find_if(list.pages.begin(), list.pages.end(), [&](const PageLeaf& page) {
    return page.id == id && !page.parent;
  });
  std::optional<std::size_t> record;
  if (detached != list.pages.end()) record = static_cast<std::size_t>(detached - list.pages.begin());
  return attach_record(list, id, std::move(dict), node, position, record);
}

void unlink_page(PageList& list, std::size_t page) {
  if (page >= list.pages.size()) return;
  // Clears the parent and keeps the old one for the steps below. Calling this again for the same
  // page finds no parent and changes nothing.
  const std::optional<std::size_t> parent = std::exchange(list.pages[page].parent, std::nullopt);
  if (!parent || *parent >= list.nodes.size()) return;
  std::erase_if(list.nodes[*parent].kids, [page](const PageKid& kid) { return names_page(kid, page); });
  list.nodes[*parent].kids_changed = true;
}

std::expected<syntax::ObjectId, PageError> detach_page(PageList& list, const ElementId& id) {
  const auto page = find_page(index_page_list(list), id);
  if (!page) return std::unexpected(PageError(UnknownPage{id}));
  unlink_page(list, *page);
  // Still readable after unlinking, as the record is not erased.
  return list.pages[*page].id;
}

// Validates all ids and the position before touching the list, so an unknown page leaves it
// unchanged. The pages end up side by side in the order of ids, whatever their order was before.
std::expected<void, PageError> move_pages(PageList& list, const std::vector<ElementId>& ids,
                                          const PagePosition& at) {
  const PageListIndex index = index_page_list(list);
  std::vector<std::size_t> kept;
  std::set<std::size_t> moving;
  for (const ElementId& id : ids) {
    const auto page = find_page(index, id);
    if (!page) return std::unexpected(PageError(UnknownPage{id}));
    // A repeated id is ignored after its first mention; inserting it twice would list the page
    // twice.
    if (moving.insert(*page).second) kept.push_back(*page);
  }
  auto place = resolve_page_position(list, index, at, &moving);
  if (!place) return std::unexpected(PageError(std::move(place.error())));
  auto [node, position] = *place;
  // The position was found while the moving pages were still in place, so it shrinks by those
  // ahead of it. Moving A after C in A, B, C, D gives position 3, less one for A, so 2; the kids
  // left are B, C, D and the result is B, C, A, D.
  if (node < list.nodes.size() && position != 0) {
    // Kids ahead of the position that are about to leave the node.
    const auto& kids = list.nodes[node].kids;
    const std::size_t ahead = std::min(position, kids.size());
    std::size_t leaving = 0;
    for (std::size_t i = 0; i < ahead; ++i)
      if (const PageKid::Leaf* leaf = kids[i].as_leaf(); leaf && moving.contains(leaf->index))
        ++leaving;
    position -= std::min(leaving, position);
  }
  // Unlinking comes first because it clears the parent that the next loop sets, and because the
  // corrected position counts on the pages being gone.
  for (std::size_t page : kept) unlink_page(list, page);
  for (std::size_t page : kept) {
    list.pages[page].parent = node;
    list.pages[page].moved = true;
  }
  splice_page_kids(list, node, position, kept);
  return {};
}

std::expected<ElementId, PageError> new_page_object(PageList& list, syntax::Dictionary dict,
                                                    const PagePosition& at) {
  // Resolved before an object number is reserved, so a position naming an unknown page uses up no
  // number.
  auto place = resolve_page_position(list, index_page_list(list), at);
  if (!place) return std::unexpected(PageError(std::move(place.error())));
  // Set whatever the caller's dictionary said, so that the object is later read as a page and not
  // as a node.
  syntax::dict_set_name(dict, "Type", "Page");
  if (list.store == nullptr) return std::unexpected(PageError(no_document()));
  auto reserved = list.store->reserve_object_number();
  if (!reserved) return std::unexpected(PageError(std::move(reserved.error())));
  auto attached = attach_page(list, *reserved, std::move(dict), place->first, place->second);
  if (!attached) return std::unexpected(PageError(std::move(attached.error())));
  return std::move(*attached);
}

namespace {

// The page dictionary of an object already in the store: NotAPage when it is missing
// or is no page.
std::expected<syntax::Dictionary, PageError> importable_page(const PageList& list, syntax::ObjectId id) {
  if (list.store == nullptr) return std::unexpected(PageError(no_document()));
  auto resolved = cos::resolve_owned(list.store->reader(), syntax::Object(id));
  if (!resolved) return std::unexpected(PageError(std::move(resolved.error())));
  const syntax::Dictionary* dict = nullptr;
  if (*resolved && **resolved) {
    const syntax::Object& object = ***resolved;
    dict = object.as_dictionary();
    // A stream is judged by its dictionary, so a page object that carries stream data can be
    // imported too.
    if (dict == nullptr && object.as_stream() != nullptr) dict = &object.as_stream()->dict();
  }
  if (dict == nullptr || !looks_like_page(*dict)) return std::unexpected(PageError(NotAPage{id}));
  // Returned as a copy, since dict points into the object held by resolved, which ends with this
  // function.
  return *dict;
}

}  // namespace

std::expected<ElementId, PageError> import_page(PageList& list, syntax::ObjectId id,
                                                const PagePosition& at) {
  auto placed = import_pages(list, std::span<const syntax::ObjectId>(&id, 1), at);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // One id went in, so on success there is exactly one element to take.
  return std::move(placed->front());
}

std::expected<std::vector<ElementId>, PageError> import_pages(PageList& list, std::span<const syntax::ObjectId> ids,
                                                              const PagePosition& at) {
  // Built before anything is placed, so it knows the pages listed at the start but not those added
  // by this call; placing covers the latter and catches an id given twice.
  const PageListIndex index = index_page_list(list);
  std::set<syntax::ObjectId> placing;
  std::vector<ElementId> placed;
  placed.reserve(ids.size());
  list.pages.reserve(list.pages.size() + ids.size());
  // The records taken out of the tree, found once: looking each page up in the whole
  // list would make a batch quadratic in the document's pages.
  std::map<syntax::ObjectId, std::size_t> detached;
  // emplace keeps the first record for an id, the same one attach_page would find.
  for (std::size_t i = 0; i < list.pages.size(); ++i)
    if (!list.pages[i].parent) detached.emplace(list.pages[i].id, i);
  std::optional<std::pair<std::size_t, std::size_t>> place;
  for (const syntax::ObjectId id : ids) {
    if (index.by_id.contains(id) || !placing.insert(id).second)
      return std::unexpected(PageError(PageListed{page_id(id)}));
    auto dict = importable_page(list, id);
    if (!dict) return std::unexpected(std::move(dict.error()));
    // Each page goes right after the one before, in the same node: the place is
    // resolved once.
    if (!place) {
      // Done inside the loop, after the first id has passed its checks. An empty ids therefore
      // returns an empty result without looking at the position.
      auto resolved = resolve_page_position(list, index, at);
      if (!resolved) return std::unexpected(PageError(std::move(resolved.error())));
      place = *resolved;
    }
    const auto record = detached.find(id);
    // The number placed so far is the offset from the first place: starting at position 3, three
    // pages go to 3, 4 and 5.
    auto attached = attach_record(list, id, std::move(*dict), place->first, place->second + placed.size(),
                                  record == detached.end() ? std::nullopt : std::optional(record->second));
    if (!attached) return std::unexpected(PageError(std::move(attached.error())));
    placed.push_back(std::move(*attached));
  }
  return placed;
}

}  // namespace osmirapdf::model
