#pragma once

// The executors that stamp a list of pages with a watermark, a background, a header
// and footer, or Bates numbers, and the core they share. On each page the mark is a
// form of its own carrying the mark's record, drawn by a placing stream of its own,
// so the mark is found again by its id on every page it is on.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/marks/records.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::build {
class AppearanceBuilder;
}  // namespace osmirapdf::build

namespace osmirapdf::ops {

struct EditContext;

[[nodiscard]] ExecuteResult execute(EditContext& context, const AddWatermark& args);
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddBackground& args);
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetHeaderFooter& args);
[[nodiscard]] ExecuteResult execute(EditContext& context, const ApplyBates& args);
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdatePageMark& args);

// The mark off each listed page, every page checked for it before any is changed:
// its placing stream out of /Contents and its names out of the resources, the form,
// record and stream left in the store unreferenced. Its layer leaves the layer list
// once nothing draws in it. invalid-op for the list, unknown-page, unknown-page-mark
// for a page without it; the document's read failures unchanged.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeletePageMark& args);

// What every executor asks of the core.
struct PageMarkRequest {
  ContentId id;
  std::vector<ElementId> pages;  // in the caller's order
  build::PageMarkSpec spec;
  syntax::PdfDate modified;
  bool update = false;  // replace the mark of the id on each page instead of adding one
};

// The mark on every page of the list, in its order, the whole operation refused at
// the first failure (the transaction rolls back what was written): invalid-op for
// the list, a spec out of range, a drawing that cannot be drawn, a Bates number past
// the largest, or an id another page holds for another kind; appearance-unavailable
// without a builder; unknown-page; content-id-in-use for a listed page that holds
// the id already; unknown-blob and content-object-invalid for the image; the form
// builder's refusals; and the document's read failures unchanged. An update
// replaces each page's mark in its place, refusing with unknown-page-mark where the
// page's first item of the id is no page mark and with invalid-op where it is one of
// another kind; it keeps the first layer it meets for a hideable mark, renamed after
// the new version, and releases the layers nothing draws in any more.
[[nodiscard]] ExecuteResult apply_page_mark(cos::ObjectStore& store, const build::AppearanceBuilder* builder,
                                            const build::EditBlobs& blobs, const PageMarkRequest& request);

// The name a viewer lists the mark's layer under.
[[nodiscard]] std::string mark_display_name(const build::PageMarkSpec& spec);

// The layers of the marks being replaced, and the first of them found in the list's
// order. Adding replaces none.
struct ReplacedGroups {
  std::set<syntax::ObjectId> groups;
  std::optional<syntax::ObjectId> kept;
};

// Adding: the id free on every listed page, and naming a mark of the same kind (or
// nothing) on every other page of the document. Updating: the first item of the id
// on every listed page a mark of the new version's kind.
[[nodiscard]] std::expected<ReplacedGroups, OpError> check_mark_ids(const cos::ObjectStore& store,
                                                                   const model::PageTree& tree,
                                                                   const PageMarkRequest& request,
                                                                   std::span<const MarkTargetPage> pages);

// One drawing of the mark's form: the drawing's own form, where it sits in the page's
// layout space, and whether it stands in the top row (a header's) or not.
struct MarkDrawing {
  syntax::ObjectId form;
  model::Matrix matrix;
  bool top = false;
};

// What build_mark_form makes of the drawings beyond their list.
struct MarkFormFrame {
  std::optional<syntax::ObjectId> group;  // the mark's layer
  bool wrap_rows = false;                 // each drawing tagged as a header or a footer
  double width = 0;                       // the page's layout size
  double height = 0;
  bool transparency = false;              // a transparency group, for an opacity below 1
};

// The mark's form on one page, drawing each of its drawings through /M0, /M1, ….
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> build_mark_form(cos::ObjectStore& store,
                                                                             std::span<const MarkDrawing> drawings,
                                                                             const MarkFormFrame& frame);

}  // namespace osmirapdf::ops
