#pragma once

// What a text rewrite knows at each operation of the object it walks, without the full
// operator walk: where the text is (text and line matrix) and the operations that
// would give back the style in force after a piece of new text. Beside it, the
// builders of colour operations.

#include <optional>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

struct RewriteTextState {
  bool matrix_set = false;  // false until BT or a usable Tm
  model::Matrix text_matrix;
  model::Matrix line_matrix;
  // Replayed in order, they set the colour in force.
  std::vector<ContentOp> fill_colour_ops;
  std::vector<ContentOp> stroke_colour_ops;
  std::optional<std::vector<syntax::Object>> font_operands;  // of the Tf in force
  double rise = 0;
  double render_mode = 0;
  double line_width = 1;
  double leading = 0;
  friend bool operator==(const RewriteTextState&, const RewriteTextState&) = default;
};

// The state an object starts from; the text matrix is not set yet.
RewriteTextState rewrite_state_from(const GraphicsParams& start);

// Applies one operation. The text-showing operators are left to the rewrite, which
// moves for a quote operator and by each advance itself.
void update_rewrite_state(RewriteTextState& state, const ContentOp& op);

// [1 0 0 1 tx ty] × m: m moved by (tx, ty) in its own space.
model::Matrix translated(const model::Matrix& m, double tx, double ty);

// The operations that set a colour of the graphics state, stroking or not.
std::vector<ContentOp> colour_state_ops(const PaintColour& colour, bool stroking);

// g, rg or k of an edit's colour.
ContentOp device_fill_op(const Colour& colour);

// The stroking twin of a fill colour operation; any other operation as it is.
ContentOp to_stroking_op(const ContentOp& op);

}  // namespace osmirapdf::content
