#pragma once

// Giving pages a new size and moving everything on them with one affine transform per
// page: the content through a cm in front of it, the page boxes, the annotations and
// their appearances, and every destination and layout box that leads to the page.
// The page's /Rotate and UserUnit stay; the transform is worked out so that the page,
// shown with its rotation, shows the content where the caller placed it.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// One page's transform in display space (origin at the displayed top-left corner, x
// to the right, y downwards, in points after rotation and UserUnit), and the page's
// new displayed width and height.
struct PageTransform {
  records::ElementId page;
  model::Matrix matrix;
  double width = 0;
  double height = 0;
};

inline constexpr std::string_view kSingularFrame = "the page's frame can't be inverted";

// Applies the transforms in order; touched is `pages`, with the form fields whose
// widgets stand on them. The first error ends the call, and the operation's
// transaction undoes what it wrote.
[[nodiscard]] std::expected<OpChangeRecord, OpError> transform_pages(Document& document,
                                                                     std::vector<records::ElementId> pages,
                                                                     std::span<const PageTransform> transforms);

struct PageGeometryEntry {
  model::PageGeometry geometry;
  model::PageEntry entry;
};

// The page found in the page tree: unknown-page when the tree does not hold it.
[[nodiscard]] std::expected<PageGeometryEntry, OpError> page_geometry_by_id(const Document& document,
                                                                           const records::ElementId& page);

// Display space to the page's default user space for its visible box, UserUnit and
// quarter turns.
model::Matrix display_to_user(const model::Rect& box, double user_unit, std::uint8_t quarter_turns);

// -- Boxes and annotations. What can't be read is left as it is, except BleedBox,
// TrimBox and ArtBox, which go. Objects are stored only when they changed.

// MediaBox becomes the new box; CropBox too when an ancestor has one, else it goes;
// the other boxes are mapped and clipped to the new box; inline annotations of a
// direct /Annots are mapped.
[[nodiscard]] std::expected<void, cos::ReadError> transform_page_boxes(cos::ObjectStore& store,
                                                                      syntax::ObjectId page,
                                                                      const model::Rect& new_box,
                                                                      bool inherited_crop,
                                                                      const model::Matrix& matrix);

// The inline annotations of an /Annots array object of its own.
[[nodiscard]] std::expected<void, cos::ReadError> transform_annots_array(cos::ObjectStore& store,
                                                                        syntax::ObjectId annots,
                                                                        const model::Matrix& matrix);

// One annotation object. Under a turn (`rotates`) a NoRotate annotation keeps its size
// and stays attached at its upper-left corner; any other lists its appearance streams
// in `appearances` (replacing what was there) for the caller to turn.
[[nodiscard]] std::expected<void, cos::ReadError> transform_annotation(cos::ObjectStore& store,
                                                                      syntax::ObjectId annotation, bool rotates,
                                                                      const model::Matrix& matrix,
                                                                      std::vector<syntax::ObjectId>& appearances);

// Rect, QuadPoints, Vertices, CL, L and InkList mapped in place.
void transform_annotation_geometry(syntax::Dictionary& annotation, const model::Matrix& matrix);

// An even-length array of numbers mapped pair by pair; anything else stays.
void transform_point_array(syntax::Object& value, const model::Matrix& matrix);

// A copy of the page's /Annots, none when it has none.
std::optional<syntax::Object> page_annots_value(const syntax::Dictionary* page);

}  // namespace osmirapdf::ops
