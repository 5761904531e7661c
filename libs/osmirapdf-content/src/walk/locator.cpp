/*
 * Ties what the walk paints back to the parsed content objects, recording their bounds, their
 * graphics state at first and last operator, and the origin of shown text. on_operator finds the
 * op by its keyword's byte position and then the object whose op range holds it; the painting
 * callbacks that follow grow that object's bounds. They therefore depend on the last on_operator
 * call. While a form is being drawn the match is left alone, so its painting counts towards the Do
 * that drew it. Bounds are kept in view space, converted from page space by grow.
 */
#include "osmirapdf/content/locator.hpp"

#include <algorithm>
#include <cmath>

namespace osmirapdf::content {

namespace {

bool finite_rect(const model::Rect& r) {
  return std::isfinite(r.x1) && std::isfinite(r.y1) && std::isfinite(r.x2) && std::isfinite(r.y2);
}

// The union; a NaN keeps the value already there.
model::Rect union_bounds(const model::Rect& current, const model::Rect& next) {
  const auto low = [](double c, double n) { return std::isnan(n) ? c : std::min(c, n); };
  const auto high = [](double c, double n) { return std::isnan(n) ? c : std::max(c, n); };
  return model::Rect{low(current.x1, next.x1), low(current.y1, next.y1), high(current.x2, next.x2),
                     high(current.y2, next.y2)};
}

// Reads the low byte of the enum value, so renumbering PaintKind would change which paths get
// widened.
bool strokes(PaintKind kind) {
  const auto low = static_cast<std::uint16_t>(kind) & 0xFF;
  return low <= 2;  // FillStroke with either rule, and Stroke
}

}  // namespace

// The pairs follow the order of ops, and on_operator searches them by bisection, so the ops must
// come in ascending keyword position. Ops without a position are left out and never matched.
ContentObjectLocator::ContentObjectLocator(const model::PageGeometry& geometry, LocatorTarget& target)
    : geometry_(geometry), target_(target) {
  const std::vector<ContentOp>& ops = target.content.ops;
  keywords_.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (const auto at = keyword_position(ops[i])) keywords_.emplace_back(*at, i);
  }
}

void ContentObjectLocator::on_operator(const lex::Operation& operation, const GraphicsState& state,
                                       std::size_t /*form_depth*/) {
  // Inside a form, all it paints belongs to the object of the Do that drew it.
  if (form_depth_ > 0 || target_.frozen) return;
  const std::uint64_t at = operation.keyword_position;
  const auto found = std::lower_bound(
      keywords_.begin(), keywords_.end(), at,
      [](const std::pair<std::uint64_t, std::size_t>& entry, std::uint64_t wanted) {
        return entry.first < wanted;
      });
  if (found == keywords_.end() || found->first != at) {
    located_ = matched_ = false;
    return;
  }
  matched_ = true;
  op_index_ = found->second;

  std::vector<ContentObject>& objects = target_.content.objects;
  // Finds the last object that starts at or before the op, which needs objects sorted by first_op.
  // With starts 0, 4 and 9, op 6 gives the object at 4.
  const auto after = std::upper_bound(
      objects.begin(), objects.end(), op_index_,
      [](std::size_t index, const ContentObject& object) { return index < object.first_op; });
  if (after == objects.begin()) {
    located_ = false;
    return;
  }
  object_index_ = static_cast<std::size_t>(after - objects.begin()) - 1;
  ContentObject& object = objects[object_index_];
  // The op may lie in a gap between objects, as end_op is exclusive: for first_op 3 and end_op 6,
  // op 5 is the last one inside.
  located_ = object.first_op <= op_index_ && op_index_ < object.end_op;
  if (!located_) return;
  if (op_index_ == object.first_op) object.start_state = state.params;
  if (op_index_ + 1 == object.end_op) object.last_state = state.params;
}

ContentObject* ContentObjectLocator::located_object() {
  std::vector<ContentObject>& objects = target_.content.objects;
  return located_ && object_index_ < objects.size() ? &objects[object_index_] : nullptr;
}

// Takes page space. A rectangle with an infinite or NaN side is dropped whole, so it cannot spoil
// bounds gathered earlier.
void ContentObjectLocator::grow(const model::Rect& page_rect) {
  const model::Rect view = model::rect_to_view(geometry_, page_rect);
  ContentObject* object = located_object();
  if (!finite_rect(view) || object == nullptr) return;
  object->bounds = object->bounds ? union_bounds(*object->bounds, view) : view;
}

void ContentObjectLocator::path_painted(const PathPainting& painting) {
  if (!painting.bounds) return;
  model::Rect bounds = *painting.bounds;
  if (strokes(painting.kind)) {
    const GraphicsParams& params = painting.state.params;
    const model::Matrix& m = params.ctm;
    // Half the line width, scaled by the square root of the matrix's area factor. A uniform scale
    // of 2 with line width 3 widens the path by 3 on each side.
    const double half = std::sqrt(std::abs(m.a * m.d - m.b * m.c)) * std::abs(params.line_width) * 0.5;
    bounds = model::Rect{bounds.x1 - half, bounds.y1 - half, bounds.x2 + half, bounds.y2 + half};
  }
  grow(bounds);
}

void ContentObjectLocator::shading_painted(const ShadingEvent& event) {
  const std::optional<model::Rect>& clip = event.state.params.clip;
  // A shading has no outline of its own here, so the current clip stands for it, or the whole page
  // rectangle when there is no clip.
  grow(clip ? *clip : model::Rect{geometry_.x0, geometry_.y0, geometry_.x1, geometry_.y1});
}

void ContentObjectLocator::image_placed(const ImagePlacement& placement) {
  ContentObject* object = located_object();
  // An image inside a form leaves the kind alone, as begin_form has already turned the Do's object
  // from XObject into Form.
  if (object != nullptr && object->kind == ContentObjectKind::XObject) {
    object->kind = ContentObjectKind::Image;
  }
  grow(model::transform_rect(model::Rect{0, 0, 1, 1}, placement.state.params.ctm));
}

void ContentObjectLocator::begin_form(const FormEvent& /*event*/) {
  ContentObject* object = located_object();
  if (form_depth_ == 0 && object != nullptr && object->kind == ContentObjectKind::XObject) {
    object->kind = ContentObjectKind::Form;
  }
  ++form_depth_;
}

void ContentObjectLocator::end_form(const FormEvent& /*event*/) {
  if (form_depth_ > 0) --form_depth_;
}

// Adds one entry to both lists per shown text, even when nothing matched, so their indexes stay in
// step. Text inside a form has no object id, but its origin carries the op index of the outer Do
// and a true flag.
void ContentObjectLocator::text_shown(const TextShowing& showing, TextDisplacement moved) {
  if (!target_.frozen) {
    const ContentObject* object = form_depth_ == 0 ? located_object() : nullptr;
    target_.object_of_text.push_back(object != nullptr ? std::optional(object->id) : std::nullopt);
    target_.op_of_text.push_back(
        TextOrigin{matched_ ? std::optional<std::uint64_t>(op_index_) : std::nullopt, form_depth_ > 0});
  }
  const GraphicsParams& params = showing.state.params;
  const double size = params.font_size;
  model::Rect box;
  if (moved.tx == 0 && moved.ty != 0) {  // vertical text
    box = model::Rect{-0.5 * size, std::min(moved.ty, 0.0), 0.5 * size, std::max(moved.ty, 0.0)};
  } else {
    // An unknown advance becomes zero width, so the text still contributes its height at the start
    // position.
    const double tx = std::isnan(moved.tx) ? 0 : moved.tx;
    // The height is estimated from the font size, not from glyph outlines: size 10, rise 0 and
    // advance 25 give the box (0, -2, 25, 8) before the matrices. The min and max below keep it
    // ordered for a negative size.
    const double below = params.rise - 0.2 * size;
    const double above = params.rise + 0.8 * size;
    box = model::Rect{std::min(tx, 0.0), std::min(below, above), std::max(tx, 0.0),
                      std::max(below, above)};
  }
  grow(model::transform_rect(box, model::matrix_concat(showing.text_matrix, params.ctm)));
}

}  // namespace osmirapdf::content
