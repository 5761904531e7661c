#pragma once

// Painting annotations' normal appearances into their pages' content, shared by the
// flattening of annotations and of form fields: one placement per appearance, then
// one new content stream per page behind its isolated old content.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

inline constexpr std::uint32_t kAnnotNoRotateFlag = 16;

// One appearance to paint. The annotation's CA, ca and BM are not carried: the
// viewers draw an existing appearance without them, and the appearances this system
// draws hold their opacity themselves, so painting them again would fade what the
// page showed.
struct Placement {
  std::optional<syntax::Object> optional_content;  // a copy of the annotation's OC
  syntax::ObjectId xobject;
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
  bool fonts_embedded = true;
  // Filled by the caller from the inventory.
  records::ElementId page;
  std::uint64_t page_index = 0;   // in the inventory
  std::uint64_t annot_index = 0;  // in the page's Annots
};

// None when there is nothing to place: no normal appearance, one its own OC hides, no
// Rect or BBox, or a box without positive finite width and height. An appearance that
// is not an indirect Form is painted through a new Form copy of it; /AP stays.
[[nodiscard]] std::expected<std::optional<Placement>, cos::ReadError> build_placement(cos::ObjectStore& store,
                                                                                    const syntax::Dictionary& annot,
                                                                                    std::uint32_t flags,
                                                                                    std::uint16_t page_rotation);

// 0, 90, 180 or 270; unknown-page for a page no longer in the page tree.
[[nodiscard]] std::expected<std::uint16_t, OpError> page_rotation_degrees(const cos::Reader& reader,
                                                                         const records::ElementId& page);
// The same from a tree already read, for callers placing many appearances at once.
[[nodiscard]] std::expected<std::uint16_t, OpError> page_rotation_degrees(const model::PageTree& tree,
                                                                         const records::ElementId& page);

// Paints the placements, each page's in Annots order, pages in inventory order, and
// answers those pages each once. In a tagged document every placement is an artifact.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> place_appearances(
    cos::ObjectStore& store, std::vector<Placement> placements);

// Whether every font of the appearance's resources has its glyphs in the file; one
// without fonts counts as embedded.
[[nodiscard]] std::expected<bool, cos::ReadError> appearance_fonts_embedded(const cos::Reader& reader,
                                                                           const syntax::Dictionary& appearance);

// The matrix that turns by the degrees counter-clockwise about the point.
std::array<double, 6> rotation_about(double degrees, double x, double y);

}  // namespace osmirapdf::ops
