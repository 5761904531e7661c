#pragma once

// Destinations and layout boxes carried along when a page's content moves under a
// transform of its user space: where an explicit destination now points, and the
// lookups that find a named destination's value.

#include <expected>
#include <optional>
#include <span>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// How near zero an entry of a transform's matrix counts as zero, when telling whether
// the transform turns or shears.
inline constexpr double kNegligibleEntry = 1e-9;

// The explicit destination array a value holds: a reference is followed, a dictionary
// gives its D; anything else is none.
[[nodiscard]] std::expected<std::optional<syntax::Array>, cos::ReadError> resolve_destination_array(
    const cos::ObjectStore& store, const syntax::Object& value);

// The destination under the matrix; none when it is to stay as it is (the matrix
// shears, the view is unknown or its coordinates can't be read). A quarter turn
// exchanges FitH and FitV (and FitBH and FitBV).
std::optional<syntax::Array> transform_destination(std::span<const syntax::Object> destination,
                                                   const model::Matrix& matrix);

// A Layout attribute dictionary's BBox mapped in place; any other left as it is.
void transform_layout_bbox(syntax::Dictionary& attributes, const model::Matrix& matrix);

// Per axis the smaller value first; a value that is not a number gives way to the other.
model::Rect rect_of_numbers(double x0, double y0, double x1, double y1);

// The bounds of the rectangle's four mapped corners, a NaN giving way to a number.
model::Rect transform_box(const model::Rect& box, const model::Matrix& matrix);

// The value of the first entry named so, compared byte for byte.
const syntax::Object* take_entry_value(std::span<const model::NameTreeEntry> entries, syntax::BytesView name);
const syntax::Object* find_name_in_list(const syntax::Dictionary& dict, syntax::BytesView name);

}  // namespace osmirapdf::ops
