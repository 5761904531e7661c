#pragma once

// The executors that add an image, a shape, a page of another PDF or a block of text
// to a page, and the core they share. The object is found again only through its
// placing stream and the record in the form it draws: nothing else names it.

#include <span>
#include <string_view>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/geometry.hpp"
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

// Refuses a text spec, which addText lays out and tags.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddContentObject& args);
// The text laid into the rect: its block's lower edge on the rect's larger y.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddText& args);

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
