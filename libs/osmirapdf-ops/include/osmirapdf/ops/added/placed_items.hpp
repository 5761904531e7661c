#pragma once

// The way back from a page to the items added to it: its placing streams recognised
// among the page's content streams, each form's record read, and for page marks the
// pages an operation names with their labels, layout frames and items. Nothing here
// writes to the document. Content that does not match a placing stream exactly is
// ordinary page content.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Placing streams longer than this are never decoded: a page of large content
// streams costs one load per stream.
inline constexpr std::uint64_t kMaxPlacingStreamBytes = 512;

struct PlacedItem {
  ItemRecord record;
  std::string form_name;                  // the Do operand, valid UTF-8
  std::optional<std::string> state_name;  // the gs operand, when there is one
  PlacementTag tag;                       // a pagination index is the artifact's class
  model::Matrix matrix;                   // the cm operands
  syntax::Dictionary form_dict;           // the form's stream dictionary, copied
  syntax::ObjectId content_stream;        // as /Contents references it
  std::uint64_t position = 0;             // of that reference among all /Contents entries
  syntax::ObjectId form;                  // as the XObject resources reference it
  double opacity = 1;                     // 0 to 1
};

// The class of an /Artifact sequence's properties, from their direct names; none for
// an artifact that is no pagination artifact (a layout artifact among them).
std::optional<ArtifactClass> artifact_class(const syntax::Dictionary& properties);

// The page's items in the order of their placing streams. A page written directly
// inside another object has none. Damage to one /Contents entry only means it is no
// item; the reader's strict, data-pending and source failures, and failures to read
// the page, its /Contents, its resources or a matching stream's graphics state, end
// the search.
[[nodiscard]] std::expected<std::vector<PlacedItem>, cos::ReadError> find_placed_items(
    const cos::ObjectStore& store, const model::PageEntry& page);

// The frame added items are laid out in: origin at the top-left of the page as
// displayed, y downward, in points of the physical page.
struct PageLayout {
  double width = 0;
  double height = 0;
  model::Matrix matrix;  // layout space onto the page's user space
  friend bool operator==(const PageLayout&, const PageLayout&) = default;
};
PageLayout page_layout(const model::PageGeometry& geometry);

// One page named by a page-mark operation.
struct MarkTargetPage {
  model::PageEntry page;
  std::string label;  // the page's label, else its number from 1
  std::vector<PlacedItem> items;
  records::ElementId page_id;
  PageLayout layout;
  std::size_t index = 0;  // from 0 in the document
};

// The message every check of a page-mark request shares.
inline constexpr std::string_view kMarkRequestMessage =
    "a page mark needs pages without repeats, some text (or an image), a size from 1 to 500, finite angle and "
    "margins, and at most 20 digits";
inline constexpr std::size_t kMaxMarkPages = 100'000;

// From 1 to 100,000 pages, none twice; invalid-op otherwise.
[[nodiscard]] std::expected<void, OpError> check_mark_pages(std::span<const records::ElementId> pages);

// The pages in the order given; unknown-page for an identifier that names none.
[[nodiscard]] std::expected<std::vector<MarkTargetPage>, OpError> collect_mark_pages(
    const cos::ObjectStore& store, std::span<const records::ElementId> pages);
// The same over a tree already read, for an operation that walks the other pages too.
[[nodiscard]] std::expected<std::vector<MarkTargetPage>, OpError> collect_mark_pages(
    const cos::ObjectStore& store, const model::PageTree& tree, std::span<const records::ElementId> pages);

}  // namespace osmirapdf::ops
