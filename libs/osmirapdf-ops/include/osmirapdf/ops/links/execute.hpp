#pragma once

// The executors of the link operations, reached through the dispatch, and the small
// routines they share with the other annotation operations.

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/links.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct EditContext;

// A new Link annotation on the page, without a border, its Rect the rectangle widened
// to the quads; tagged in a tagged document. Created lists the new annotation.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddLink& args);
// The link's area, target or text changed, the locks of its flags checked before
// anything is read; nothing is written when the dictionary comes out unchanged.
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateLink& args);
// The link deleted as deleteAnnot deletes an annotation, a Locked link refused first.
// In a tagged document its Link element goes before it: what the element held
// passes to the element's parent in its place (marked content as MCRs when the
// element lay on another page than its parent), and the ParentTree is kept in step.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteLink& args);

// The annotation with the identifier: unknown-annotation, annotation-not-editable, or
// not-a-link when it is another kind.
[[nodiscard]] std::expected<FoundAnnotation, OpError> find_link(const cos::Reader& reader, const ElementId& link);

// The annotation's dictionary as the store now has it; unknown-annotation when its
// object is gone or is no dictionary.
[[nodiscard]] std::expected<syntax::Dictionary, OpError> annotation_dict(const FoundAnnotation& annotation,
                                                                        const cos::Reader& reader);

// The rectangle widened, axis by axis, to hold every quad point; with no quads it
// comes back exactly as given. invalid-op when a number is not finite.
[[nodiscard]] std::expected<std::array<double, 4>, OpError> link_bounds(const std::array<double, 4>& rect,
                                                                       std::span<const Quad> quads);

// Rect as (least x, least y, greatest x, greatest y) when it is a direct array of
// exactly four numbers.
std::optional<std::array<double, 4>> stored_rect(const syntax::Dictionary& dict);

// Every eight numbers one quad, in order; a short tail is dropped.
std::vector<Quad> quads_from_numbers(std::span<const double> numbers);

// Every quad's eight numbers in order, each a real.
syntax::Array quad_points_array(std::span<const Quad> quads);

}  // namespace osmirapdf::ops
