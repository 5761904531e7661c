#pragma once

// What flattening, annotation updates and border drawing share with the form code:
// an annotation's record in the page inventory and its dictionary, whether it is
// drawn for an intent, a border as read and checked, and the matrix of a box turned
// by quarter turns.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/build/border.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/inventory_index.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The first record with the identifier, pages in inventory order, records in theirs.
std::optional<LocatedAnnotation> locate_annotation_record(const AnnotationIndex& index, const records::ElementId& id);

// A copy of the dictionary of an annotation that is an object of its own (a stream's
// dictionary counts); none for a popup, an annotation written inside another object,
// or one that cannot be read.
[[nodiscard]] std::expected<std::optional<syntax::Dictionary>, cos::ReadError> annotation_dict_of_record(
    const cos::Reader& reader, const model::AnnotRecord& record);

// Hidden, NoView for the view intent, Print clear for the print intent, or an /OC
// the document's default configuration turns off: not drawn.
[[nodiscard]] std::expected<bool, cos::ReadError> annotation_visible_for_intent(const cos::Reader& reader,
                                                                                const syntax::Dictionary& annot,
                                                                                std::uint32_t flags,
                                                                                FlattenIntent intent);

using build::Border;
namespace border = build::border;

// /BS, /Border and, where clouds may be drawn, /BE; a width out of 0 to 144 is 1, an
// unusable dash array [3]. Only the read errors that reach callers fail it.
[[nodiscard]] std::expected<Border, cos::ReadError> read_border_style(const cos::Reader& reader,
                                                                      const syntax::Dictionary& annot,
                                                                      bool cloudy_allowed);

bool check_border(const Border& border, bool cloudy_allowed);

// The matrix (a b c d e f) that maps a box's content, scaled down by `scale`, onto
// the box turned by `quarter_turns` (0 to 3, taken modulo 4).
std::array<double, 6> box_matrix(const model::Rect& box, double scale, int quarter_turns);

}  // namespace osmirapdf::ops
