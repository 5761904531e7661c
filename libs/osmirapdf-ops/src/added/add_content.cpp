/*
 * Adds an image, a shape, a form or a text block to one page as a form XObject that carries its
 * own record. Both execute functions turn their arguments into an AddObjectRequest and meet in
 * add_content_object, which first checks the request against the page and the document, then
 * builds the form, records the item on it, tags it and places it in the page's content. The items
 * already on the page come from collect_mark_pages and serve twice: to refuse an id in use, and to
 * name the streams drawn behind the page.
 */
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/ops/added/execute.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// Only images and placed pages need the choice between an alternate text and decorative; a shape
// passes without one.
bool needs_alt_choice(const build::ContentObjectSpec& spec) {
  return std::holds_alternative<build::object::Image>(spec) || std::holds_alternative<build::object::Form>(spec);
}

OpError invalid_added_object(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

}  // namespace

// Refuses a matrix that would flatten the object to a line or a point, as well as one with an
// infinite or NaN entry. With a=1, b=2, c=2, d=4 the determinant is 4 - 4 = 0 and the matrix is
// refused; a scale of 0.001 both ways gives 1e-6 and passes.
bool check_object_matrix(const model::Matrix& m) {
  for (const double value : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(value)) return false;
  }
  const double determinant = m.a * m.d - m.b * m.c;
  return std::fabs(determinant) > 1e-12;
}

// Keeps the order of the items given, which for find_placed_items is the order of /Contents.
std::vector<syntax::ObjectId> behind_streams(std::span<const PlacedItem> items) {
  std::vector<syntax::ObjectId> streams;
  for (const PlacedItem& item : items) {
    if (item.record.behind) streams.push_back(item.content_stream);
  }
  return streams;
}

ExecuteResult add_content_object(cos::ObjectStore& store, const ItemFormInputs& inputs,
                                 const AddObjectRequest& request) {
  if (!check_content_object_spec(request.spec) || !check_object_matrix(request.matrix))
    return std::unexpected(invalid_added_object(kAddedObjectMessage));

  // One id goes in, so a successful result holds exactly one page and front() is valid.
  const std::span<const ElementId> named(&request.page, 1);
  OSMIRA_TRY(auto collected, collect_mark_pages(store, named));
  MarkTargetPage& target = collected.front();
  // Tagging takes the page by object id, so a page held directly in the tree, with no number of
  // its own, can't be used.
  if (!target.page.object) return std::unexpected(direct_page(request.page));
  const syntax::ObjectId page = *target.page.object;
  // Ids are compared within this page alone; the same id on another page is no conflict.
  for (const PlacedItem& item : target.items) {
    if (item.record.id == request.id.text) {
      return std::unexpected(OpError(OpError::Kind::ContentIdInUse,
                                     "the id " + request.id.text + " is already used on this page"));
    }
  }
  // The conformance claim is read only when the answer matters: for an image or a form that came
  // without a choice.
  if (!request.is_text && !request.alt && needs_alt_choice(request.spec)) {
    OSMIRA_TRY(const bool claims_ua, model::document_conformance(store.reader()));
    if (claims_ua) {
      return std::unexpected(OpError(OpError::Kind::ContentNeedsAltText,
                                     "an image or a page added to a PDF/UA document needs an alternate text, or "
                                     "to be marked decorative"));
    }
  }

  // The checks above come before this first step that writes to the store. The form must exist
  // before its record, and the record goes on before placing, since find_placed_items knows an
  // item by that record.
  OSMIRA_TRY(const syntax::ObjectId form, build_item_form(store, inputs, request.spec));
  const ItemRecord record{.spec = request.spec,
                          .mark = std::nullopt,
                          .id = request.id.text,
                          .kind = std::string(item_kind_name(request.spec)),
                          .alt = request.is_text ? std::nullopt : request.alt,
                          .behind = request.behind};
  OSMIRA_TRY_VOID(write_item_record(store, form, record, request.modified));
  OSMIRA_TRY(const PlacementTag tag, request.is_text ? tag_text_block(store, page, request.text_tag)
                                                     : tag_figure(store, page, request.alt));

  // Taken from the items found before this one was added, so the new stream is not in the list.
  const std::vector<syntax::ObjectId> behind = behind_streams(target.items);
  const ItemPlacement placement{.tag = tag,
                                .matrix = model::matrix_concat(request.matrix, target.layout.matrix),
                                .opacity = request.opacity,
                                .behind = request.behind};
  OSMIRA_TRY_VOID(place_added_form(store, target.page, form, placement, behind));

  // The one touched element reported is the page.
  OpChangeRecord change = empty_change_record();
  change.touched.push_back(request.page);
  return change;
}

ExecuteResult execute(EditContext& context, const AddContentObject& args) {
  // A text block needs the structure tag that only AddText carries.
  if (std::holds_alternative<json::Newtype<build::TextBlock>>(args.object))
    return std::unexpected(invalid_added_object(kTextNeedsAddText));
  const AddObjectRequest request{.is_text = false,
                                 .alt = args.alt,
                                 .id = args.id,
                                 .page = args.page,
                                 .spec = args.object,
                                 .modified = args.modified,
                                 .matrix = args.matrix,
                                 .opacity = args.opacity,
                                 .behind = args.layer == ContentLayer::Behind};
  const ItemFormInputs inputs{.sources = &context.sources, .builder = context.appearance, .blobs = context.blobs};
  return add_content_object(context.document.store(), inputs, request);
}

ExecuteResult execute(EditContext& context, const AddText& args) {
  const model::Rect& rect = args.rect;
  // The block takes its size from the rectangle: corners (100, 50) and (300, 200) give a width of
  // 200 and a height of 150.
  build::TextBlock block{.width = rect.x2 - rect.x1,
                         .height = rect.y2 - rect.y1,
                         .runs = args.runs,
                         .align = args.align,
                         .fonts = args.fonts,
                         .size = args.size,
                         .color = args.color};
  // The layout's y axis points down and the block's points up, hence the -1. With the rectangle
  // (100, 50) to (300, 200), the block's (0, 0) lands on (100, 200), the lower left corner, and
  // its (0, 150) on (100, 50), the upper left.
  const AddObjectRequest request{.is_text = true,
                                 .text_tag = args.tag.value_or(TextTag::Paragraph),
                                 .alt = std::nullopt,
                                 .id = args.id,
                                 .page = args.page,
                                 .spec = build::ContentObjectSpec(json::Newtype<build::TextBlock>{std::move(block)}),
                                 .modified = args.modified,
                                 .matrix = model::Matrix{1, 0, 0, -1, rect.x1, rect.y2},
                                 .opacity = 1,
                                 .behind = false};
  const ItemFormInputs inputs{.sources = nullptr, .builder = context.appearance, .blobs = context.blobs};
  return add_content_object(context.document.store(), inputs, request);
}

}  // namespace osmirapdf::ops
