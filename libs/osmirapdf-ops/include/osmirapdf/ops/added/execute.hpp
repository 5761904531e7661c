#pragma once

// The executors that add an image, a shape, a page of another PDF or a block of text
// to a page, and the core they share. The object is found again only through its
// placing stream and the record in the form it draws: nothing else names it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/added/records.hpp"
#include "osmirapdf/ops/content/item_form.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct EditContext;

inline constexpr std::string_view kAddedObjectMessage =
    "an added object's matrix, path, stroke or crop is not finite or out of range (a polygon needs three points, a "
    "shape a fill or a stroke)";
inline constexpr std::string_view kTextNeedsAddText =
    "text is added with addText, which lays it out and tags it as text";
inline constexpr std::string_view kOtherKindsContent =
    "the patch changes what another kind of added object has (a crop is an image's, a fill and stroke a shape's, new "
    "bytes an image's or a page's)";
inline constexpr std::string_view kTextHasNoAlt = "added text has no alternate text; it is a paragraph or an artifact";
inline constexpr std::string_view kFrameNotInvertible = "the page's frame can't be inverted";
inline constexpr std::string_view kSpecUnreadable =
    "the added object's form doesn't say what it holds, so it can't be drawn again";

// Refuses a text spec, which addText lays out and tags.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddContentObject& args);
// The text laid into the rect: its block's lower edge on the rect's larger y.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddText& args);

// The object found by its id among the page's added items (page marks never match)
// and changed in place: its placing stream rewritten at the same /Contents position,
// its record written again, a new form built only when what it draws changes. A
// text block of another height keeps its top edge.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateContentObject& args);
// The object's placing stream taken off the page with its resource names and its
// structure element; the form and its record stay in the store, unreferenced.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteContentObject& args);

// The spec after the update's crop, fill, stroke, blob and text; none when the update
// has none of them. invalid-op for a field of another kind and for a result that
// cannot be drawn.
[[nodiscard]] std::expected<std::optional<build::ContentObjectSpec>, OpError> patch_object_spec(
    const UpdateContentObject& update, const build::ContentObjectSpec& spec);

// An image form's visible part of its unit square, as its /BBox. A form the store
// does not hold, or one that is no stream, is left alone.
[[nodiscard]] std::expected<void, cos::ReadError> set_image_crop(cos::ObjectStore& store, syntax::ObjectId form,
                                                                const model::Rect& crop);

// The placing streams of the items on the object's side of the page's content, in
// their order, with `replacement` standing for the object's own.
std::vector<syntax::ObjectId> same_layer_streams(std::span<const PlacedItem> items, const PlacedItem& object,
                                                 syntax::ObjectId replacement);

// The object's stream moved among the others of its side: to index `order` from the
// bottom (0 draws it under them), or counted from the top when negative (-1 draws it
// over them), clamped to either end. /Contents is written back only when both
// entries are found.
[[nodiscard]] std::expected<void, cos::ReadError> reorder_item_stream(cos::ObjectStore& store,
                                                                     const model::PageEntry& page,
                                                                     std::span<const syntax::ObjectId> same_side,
                                                                     syntax::ObjectId object, std::int32_t order);

// What both executors ask of the core.
struct AddObjectRequest {
  bool is_text = false;
  TextTag text_tag = TextTag::Paragraph;  // text only
  std::optional<AltChoice> alt;           // never text's
  ContentId id;
  ElementId page;
  build::ContentObjectSpec spec;
  syntax::PdfDate modified;
  model::Matrix matrix;  // the object's own space onto the page's layout space
  double opacity = 1;
  bool behind = false;
};

// The object's form built, its record written, its drawing tagged and placed in a
// stream of its own, over the page's content or under it after the page's other
// behind items. Refused before anything is written with invalid-op for numbers
// that cannot be drawn, unknown-page, direct-page, content-id-in-use for an id
// already on that page (page marks included), and content-needs-alt-text for an
// image or page without an alternate-text choice in a document claiming PDF/UA-1.
[[nodiscard]] ExecuteResult add_content_object(cos::ObjectStore& store, const ItemFormInputs& inputs,
                                               const AddObjectRequest& request);

// All six finite and the determinant's magnitude above 1e-12.
bool check_object_matrix(const model::Matrix& matrix);

// The placing streams of the items lying behind the page's content, in their order.
std::vector<syntax::ObjectId> behind_streams(std::span<const PlacedItem> items);

}  // namespace osmirapdf::ops
