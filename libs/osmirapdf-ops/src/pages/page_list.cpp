/*
 * Lists the pages of a document in order, checks a caller's selection against that list, and
 * translates positions and errors between this layer and the page model. A page operation starts
 * with the listing, which may itself rewrite a page tree that names a page twice. The listing
 * remembers that rewrite, so that even an operation that then changes nothing reports the page
 * order.
 */
#include "osmirapdf/ops/pages/page_list.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"

namespace osmirapdf::ops {

namespace {

OpError page_tree_fault() {
  return OpError(cos::ReadError::invalid_structure("page tree", "a page is listed twice or is not a page"));
}

// A leaf the tree walk took for a page although its /Type says otherwise.
bool names_other_type(const syntax::Dictionary& dict) {
  const syntax::Object* type = syntax::dict_get(dict, "Type");
  // A missing /Type, or one that is not a name, does not count as another type.
  return type != nullptr && type->is_name() && type->as_name()->bytes() != "Page";
}

// Whether some pages have no leaf of their own: a page dictionary written directly
// in Kids, a Pages node written there, or a page that cannot be read.
bool has_pages_without_leaves(const model::PageList& list) {
  // A raw kid with a count of zero holds no pages and is passed over.
  for (const model::PageNode& node : list.nodes)
    for (const model::PageKid& kid : node.kids)
      if (const model::PageKid::Raw* raw = kid.as_raw(); raw != nullptr && raw->count > 0) return true;
  return false;
}

}  // namespace

// Read errors pass through unchanged and unknown pages keep their ID; whatever else the variant
// holds becomes the general page tree fault.
OpError page_tree_error(model::PageError error) {
  return std::visit(
      [](auto&& failure) -> OpError {
        using F = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<F, cos::ReadError>) {
          return OpError(std::move(failure));
        } else if constexpr (std::is_same_v<F, model::UnknownPage>) {
          return unknown_page(failure.id);
        } else {
          return page_tree_fault();
        }
      },
      std::move(error));
}

// Takes one of three ways. A plain tree is listed from its leaves; a tree with pages that have no
// leaf is listed by the tree reader; a tree with a repeated page is written back first and then
// listed, with the rewritten flag set. The last case changes the store, so callers must fetch
// their own page list after this call.
std::expected<PageListing, OpError> list_page_ids(cos::ObjectStore& store) {
  auto list = model::page_refs(store);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  PageListing listing;
  std::set<syntax::ObjectId> met;
  bool repeated = false;
  for (const std::size_t index : model::page_order(*list)) {
    if (index >= list->pages.size()) continue;
    const model::PageLeaf& page = list->pages[index];
    if (names_other_type(page.dict)) return std::unexpected(page_tree_fault());
    // Kids 5, 6, 5 set the flag at the second 5. The loop still runs on, so a later leaf of
    // another type is found before anything is written.
    if (!met.insert(page.id).second) repeated = true;
    listing.pages.push_back(ElementId::of_object(records::IdKind::Page, page.id));
  }
  if (!repeated && !has_pages_without_leaves(*list)) return listing;
  if (!repeated) {
    // Those pages keep their places among the others, under the IDs the page tree
    // reader gives them: the listing after an operation names them so, and a page
    // missing from the one before would count as a new page.
    auto pages = collect_pages(store.reader());
    if (!pages) return std::unexpected(std::move(pages.error()));
    listing.pages = std::move(*pages);
    return listing;
  }
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  // Read again from the store, so that the IDs describe the tree as written and not the one with
  // repeats.
  auto pages = collect_pages(store.reader());
  if (!pages) return std::unexpected(std::move(pages.error()));
  return PageListing{std::move(*pages), true};
}

std::expected<std::vector<ElementId>, OpError> collect_pages(const cos::Reader& reader) {
  auto tree = model::read_page_tree(reader);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  return std::move(tree->ids);
}

// Keeps the order of the request and drops repeats: C, A, C gives C, A. One unknown ID fails the
// whole selection.
std::expected<std::vector<ElementId>, OpError> check_page_selection(std::span<const ElementId> all_pages,
                                                                    std::span<const ElementId> requested) {
  const std::set<ElementId> pages(all_pages.begin(), all_pages.end());
  std::set<ElementId> taken;
  std::vector<ElementId> selection;
  for (const ElementId& id : requested) {
    if (!pages.contains(id)) return std::unexpected(unknown_page(id));
    if (taken.insert(id).second) selection.push_back(id);
  }
  return selection;
}

OpChangeRecord nothing_changed(const PageListing& listing) {
  OpChangeRecord record;
  // The tree may have been rewritten while it was listed, and that has to be reported even though
  // the operation did nothing.
  if (listing.rewritten) record.page_order = listing.pages;
  return record;
}

model::PagePosition model_position(const PagePosition& at) {
  // The cases follow the order of the variant's alternatives, so reordering those would change the
  // meaning here. In the default branch std::get throws if the alternative is not the "after" one.
  switch (at.index()) {
    case 0:
      return model::PagePosition::start();
    case 1:
      return model::PagePosition::end();
    case kPageBefore:
      return model::PagePosition::before(std::get<kPageBefore>(at).value.id);
    default:
      return model::PagePosition::after(std::get<kPageAfter>(at).value.id);
  }
}

// Gives the node and the index among its kids: with kids leaf 4, raw, leaf 7, page 7 is at index
// 2. A page without a parent is looked for under node 0. If its leaf is not there, the index
// equals the number of kids, so it must not be used unchecked.
std::pair<std::size_t, std::size_t> page_place(const model::PageList& list, std::size_t page) {
  const std::size_t node = list.pages[page].parent.value_or(0);
  const auto& kids = list.nodes[node].kids;
  const auto found = std::ranges::find_if(kids, [page](const model::PageKid& kid) {
    const model::PageKid::Leaf* leaf = kid.as_leaf();
    return leaf != nullptr && leaf->index == page;
  });
  return {node, static_cast<std::size_t>(found - kids.begin())};
}

}  // namespace osmirapdf::ops
