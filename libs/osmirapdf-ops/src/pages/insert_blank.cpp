/*
 * Adds a run of equal empty pages to the document and answers with a record of the new pages and
 * the new page order. The request is checked before the store is read; the pages are then built
 * into one in-memory page list, which is written in a single step. The page order is taken once
 * before that write and once after it, because the label ranges are moved by comparing the two.
 */
#include <cmath>
#include <utility>
#include <vector>

#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

constexpr std::uint32_t kMaxBlankPages = 10'000;
constexpr double kMaxPageSide = 14'400;

// The finite test refuses NaN and infinity, the other two refuse 0, negatives and oversize; 14,400
// itself passes.
bool page_side_allowed(double side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; }

// MediaBox, Resources, Rotate when turned; Type and Parent come with storing.
syntax::Dictionary blank_page(const InsertBlankPages& args) {
  syntax::Dictionary dict;
  syntax::dict_set_object(dict, "MediaBox",
                          syntax::Array{syntax::Object(0), syntax::Object(0), syntax::Object(args.size.width),
                                        syntax::Object(args.size.height)});
  // Resources can be inherited from a parent node in PDF, so an entry of the page's own, though
  // empty, keeps it from taking over one further up.
  syntax::dict_set_dict(dict, "Resources", syntax::Dictionary{});
  if (args.rotate.quarter_turns != 0) syntax::dict_set_int(dict, "Rotate", args.rotate.degrees());
  return dict;
}

}  // namespace

ExecuteResult execute(EditContext& context, const InsertBlankPages& args) {
  if (args.count < 1 || args.count > kMaxBlankPages)
    return std::unexpected(OpError(OpError::Kind::InvalidOp, "insert between 1 and 10,000 pages"));
  if (!page_side_allowed(args.size.width) || !page_side_allowed(args.size.height))
    return std::unexpected(
        OpError(OpError::Kind::InvalidOp, "a page's width and height are above 0 and at most 14,400 points"));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  auto list = model::page_refs(store);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));

  OpChangeRecord record;
  record.touched.reserve(args.count);
  // The first page finds its place from `at`; each further one goes right after the
  // one before it, under the same node, without looking the place up again.
  auto first = model::new_page_object(*list, blank_page(args), model_position(args.at));
  if (!first) return std::unexpected(page_tree_error(std::move(first.error())));
  record.touched.push_back(std::move(*first));
  // The page just added is the last entry of the list, so its node and position are the starting
  // point for the rest: if it sits at position 4, the loop puts the next two at 5 and 6.
  auto [node, position] = page_place(*list, list->pages.size() - 1);
  for (std::uint32_t i = 1; i < args.count; ++i) {
    syntax::Dictionary dict = blank_page(args);
    syntax::dict_set_name(dict, "Type", "Page");
    // attach_page takes a ready number, so one is reserved for each further page before the page
    // joins the list.
    auto reserved = store.reserve_object_number();
    if (!reserved) return std::unexpected(OpError(std::move(reserved.error())));
    auto attached = model::attach_page(*list, *reserved, std::move(dict), node, ++position);
    if (!attached) return std::unexpected(OpError(std::move(attached.error())));
    record.touched.push_back(std::move(*attached));
  }
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));

  OSMIRA_TRY(std::vector<ElementId> after, collect_pages(store.reader()));
  OSMIRA_TRY_VOID(shift_page_labels(store, before.pages, after));
  record.page_order = std::move(after);
  return record;
}

}  // namespace osmirapdf::ops
