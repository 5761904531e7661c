#pragma once

// Edits of one content object of a PageContent. Each returns done or a refusal, and a
// refusal leaves the content as it was. Wherever an object's operations are wrapped in
// q .. Q or taken away, the state they leave for what follows (its carried state) is
// written again in their place, so nothing after the object changes its appearance.
// Matrices and rectangles from the user are in view space; the object's recorded
// start state (from the content-object locator) carries them into its own space.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// A device colour an edit is given, components from 0 to 1.
namespace colour {
struct Gray {
  double gray = 0;
  friend bool operator==(const Gray&, const Gray&) = default;
};
struct Rgb {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct Cmyk {
  double c = 0, m = 0, y = 0, k = 0;
  friend bool operator==(const Cmyk&, const Cmyk&) = default;
};
}  // namespace colour

using Colour = std::variant<colour::Gray, colour::Rgb, colour::Cmyk>;

// A computed number as an operand: not finite gives the Integer 0, an integral value
// below 10^15 in magnitude an Integer (so -0.0 is 0), anything else a Real.
syntax::Object number_operand(double x);

// cm with the six entries through number_operand.
ContentOp cm_op(const model::Matrix& m);

struct ObjectOps {
  std::vector<ContentOp> ops;
  GraphicsParams start_state;
};

// The object's operations and its start state: the refusals of collect_object_ops,
// and Unavailable when the object was never located.
[[nodiscard]] std::expected<ObjectOps, ContentEditRefusal> object_ops_or_error(
    const PageContent& content, std::uint32_t id);

// collect_object_ops's test without the copy.
[[nodiscard]] ContentEditResult check_object_ops(const PageContent& content, std::uint32_t id);

// The operations of the run that set state outliving it, as new operations: the
// graphics and text state operators and cm met outside the run's own q .. Q, with "
// as Tw and Tc and TD as the leading it sets.
std::vector<ContentOp> state_setup_ops(std::span<const ContentOp> ops);

// Carries the object through T in view space: its operations are drawn under
// q, a cm that moves them by T, Q, then its carried state.
[[nodiscard]] ContentEditResult transform_object(PageContent& content, std::uint32_t id,
                                                 const model::Matrix& t,
                                                 const model::ViewTransform& view);

// Leaves only the carried state, removes marked content that held nothing but the
// object, and drops the object's record.
[[nodiscard]] ContentEditResult delete_content_object(PageContent& content, std::uint32_t id);

// Clips an image or form object to a view rectangle (corners in any order); Clips
// for text and paths.
[[nodiscard]] ContentEditResult crop_object(PageContent& content, std::uint32_t id,
                                            const model::Rect& view_rect,
                                            const model::ViewTransform& view);

// Draws the image XObject `name` under m in place of the object's image. The caller
// has entered it in the page's resources.
[[nodiscard]] ContentEditResult replace_image_op(PageContent& content, std::uint32_t id,
                                                 syntax::BytesView name, const model::Matrix& m);

}  // namespace osmirapdf::content
