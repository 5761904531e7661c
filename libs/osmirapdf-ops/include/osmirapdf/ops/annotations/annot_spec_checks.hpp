#pragma once

// What an annotation's record must pass before anything is drawn or written: its
// geometry within the limits drawing can take, its quadrilaterals and strokes put in
// the form they are written in, and every blob it names sent with the edit. Also the
// two read helpers an annotation's later edits need: the opacity it shows and the
// resources its normal appearance uses.

#include <expected>
#include <string_view>
#include <vector>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

inline constexpr std::string_view kBadAnnotGeometry =
    "an annotation's geometry is missing, not finite or out of range (a markup needs quads, a polygon three vertices)";

// Present, finite and within what the kind's drawing takes.
bool annot_geometry_ok(const build::AnnotSpec& spec);

// The four cross products of consecutive edges all positive or all negative.
bool quad_is_convex(const build::Quad& quad);

// The quad in QuadPoints order (upper left, upper right, lower left, lower right),
// whether it was given in that order or around its edge.
build::Quad normalise_quad(const build::Quad& quad);

// Quads in QuadPoints order and ink strokes thinned to points at least a quarter
// point apart, their widths kept with their points; everything else as given.
build::AnnotSpec normalise_annot_spec(build::AnnotSpec spec);

// unknown-blob for the first blob named but not sent; invalid-op for a file to
// attach without a name.
[[nodiscard]] std::expected<void, OpError> check_spec_blobs(const build::AnnotSpec& spec,
                                                            const build::EditBlobs& blobs);

// /CA when it is a number, else the first graphics state of the normal appearance's
// /ca; a value outside 0 up to 1 (1 excluded) or none reads as 1.
[[nodiscard]] std::expected<double, cos::ReadError> current_annot_opacity(const cos::Reader& reader,
                                                                          const syntax::Dictionary& annot);

// The dictionaries of one category of the normal appearance's resources, in order;
// none when any step of the way is missing.
[[nodiscard]] std::expected<std::vector<syntax::Dictionary>, cos::ReadError> appearance_resources(
    const cos::Reader& reader, const syntax::Dictionary& annot, std::string_view category);

}  // namespace osmirapdf::ops
