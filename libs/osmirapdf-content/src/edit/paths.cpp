/*
 * Reads and rewrites path objects, and answers how a path is painted and which objects clip it.
 * path_object_frame copies a path's operations and derives the matrix from its coordinates to the
 * view; edit_path inverts that matrix, so that steps given in view coordinates are written in the
 * path's own. The steps pass through path_ops, and the rest of the path's operations, such as
 * state and painting, are kept around them. The content changes in edit_path alone, after its
 * checks have passed.
 */
#include "osmirapdf/content/edit/paths.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

bool is_construction(const ContentOp& op) { return op.op().is_path_construction(); }

bool is_clip(const ContentOp& op) { return op.op().is_clipping(); }

ContentOp point_op(std::string_view text, const model::Matrix& m,
                   std::initializer_list<model::Point> points) {
  std::vector<Object> operands;
  for (const model::Point p : points) {
    // Each point is mapped first and then written as x and y, in the order the points are given.
    const model::Point mapped = model::transform_point(m, p);
    operands.push_back(number_operand(mapped.x));
    operands.push_back(number_operand(mapped.y));
  }
  return content_op_from_text(text, std::move(operands));
}

std::vector<Object> components(std::initializer_list<double> values) {
  std::vector<Object> operands;
  for (const double value : values) operands.push_back(number_operand(value));
  return operands;
}

// The object in `objects` whose operations hold the index; objects are in operation
// order and only empty ones share a first operation.
const ContentObject* object_holding(const PageContent& content, std::uint64_t index) {
  const auto& objects = content.objects;
  auto it = std::upper_bound(objects.begin(), objects.end(), index,
                             [](std::uint64_t at, const ContentObject& object) { return at < object.first_op; });
  // The search lands just past the last object that starts at or before the index. Stepping back
  // passes over empty objects; a non-empty one that ends at or before the index means that the
  // index lies between objects.
  while (it != objects.begin()) {
    --it;
    if (it->end_op > index) return &*it;
    if (it->first_op != it->end_op) break;
  }
  return nullptr;
}

}  // namespace

std::expected<std::vector<double>, ContentEditRefusal> numbers_of_operands(
    std::span<const Object> operands) {
  std::vector<double> numbers;
  numbers.reserve(operands.size());
  for (const Object& operand : operands) {
    const std::optional<double> number = operand.number();
    // One operand that is not a number refuses the whole list, so that positions in the result
    // match the operands.
    if (!number) return std::unexpected(ContentEditRefusal::Unavailable);
    numbers.push_back(*number);
  }
  return numbers;
}

std::expected<PathFrame, ContentEditRefusal> path_object_frame(const PageContent& content,
                                                               std::uint32_t id,
                                                               const model::ViewTransform& view) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || object->kind != ContentObjectKind::Path || !object->start_state) {
    return std::unexpected(ContentEditRefusal::Unavailable);
  }
  PathFrame frame;
  // A range that does not fit the operation list leaves the frame without operations, and
  // edit_path then refuses for want of a construction operator.
  if (object->first_op <= object->end_op && object->end_op <= content.ops.size()) {
    frame.ops.assign(content.ops.begin() + static_cast<std::ptrdiff_t>(object->first_op),
                     content.ops.begin() + static_cast<std::ptrdiff_t>(object->end_op));
  }
  // The cm an earlier edit wrapped the path in moves it; q and Q do not matter here.
  model::Matrix m = object->start_state->ctm;
  for (const ContentOp& op : frame.ops) {
    // Coordinates are fixed by the matrix in force when the path is built, so the walk ends at the
    // first construction operator.
    if (is_construction(op)) break;
    if (op.operator_text != "cm") continue;
    const auto numbers = numbers_of_operands(op.operands);
    if (!numbers || numbers->size() != 6) return std::unexpected(ContentEditRefusal::Unavailable);
    const std::vector<double>& n = *numbers;
    // A new cm applies to points before the matrix that was already there, so it goes on the left.
    m = model::matrix_concat(model::Matrix{n[0], n[1], n[2], n[3], n[4], n[5]}, m);
  }
  const auto page_to_view = model::invert_matrix(model::view_to_page_matrix(view));
  if (!page_to_view) return std::unexpected(ContentEditRefusal::Unavailable);
  // Points go from the path's coordinates to the page by m, and from there to the view.
  frame.to_view = model::matrix_concat(m, *page_to_view);
  return frame;
}

std::vector<ContentOp> path_ops(std::span<const PathStep> steps, const model::Matrix& m) {
  std::vector<ContentOp> ops;
  ops.reserve(steps.size());
  for (const PathStep& step : steps) {
    ops.push_back(std::visit(
        syntax::Overloaded{
            [&](const path_step::Move& s) { return point_op("m", m, {{s.x, s.y}}); },
            [&](const path_step::Line& s) { return point_op("l", m, {{s.x, s.y}}); },
            [&](const path_step::Curve& s) {
              return point_op("c", m, {{s.x1, s.y1}, {s.x2, s.y2}, {s.x3, s.y3}});
            },
            [](const path_step::Close&) { return content_op_from_text("h", {}); },
        },
        step));
  }
  return ops;
}

ContentEditResult edit_path(PageContent& content, std::uint32_t id, std::span<const PathStep> steps,
                            const model::ViewTransform& view) {
  auto frame = path_object_frame(content, id, view);
  if (!frame) return std::unexpected(frame.error());
  // A matrix that flattens the path, such as one with a zero scale, has no inverse, and view
  // points then have no place in the path's coordinates.
  const auto to_object = model::invert_matrix(frame->to_view);
  if (!to_object) return std::unexpected(ContentEditRefusal::Unavailable);
  const auto first = std::find_if(frame->ops.begin(), frame->ops.end(), is_construction);
  if (first == frame->ops.end()) return std::unexpected(ContentEditRefusal::Unavailable);

  // Moves out what stands before the first construction operator; first itself and all after it
  // are still intact for the loop below. From q cm m l S Q this takes q cm, then come the new
  // steps, then S Q.
  std::vector<ContentOp> ops(std::make_move_iterator(frame->ops.begin()), std::make_move_iterator(first));
  for (ContentOp& op : path_ops(steps, *to_object)) ops.push_back(std::move(op));
  for (auto it = first; it != frame->ops.end(); ++it) {
    // Old construction operators are dropped wherever they stand, while clipping, painting and
    // state operators keep their order.
    if (!is_construction(*it)) ops.push_back(std::move(*it));
  }
  replace_object_ops(content, id, std::move(ops));
  return {};
}

PaintRule paint_rule(std::span<const ContentOp> ops) {
  // The first painting operator decides. The flags in the results stand for fill, stroke, even-odd
  // and close, in that order; without such an operator, or with a kind not listed, the default
  // rule is returned.
  const auto painting = std::find_if(ops.begin(), ops.end(),
                                     [](const ContentOp& op) { return op.op().is_path_painting(); });
  if (painting == ops.end()) return {};
  switch (painting->op().kind) {
    case OperatorKind::Fill:
    case OperatorKind::FillObsolete: return {true, false, false, false};
    case OperatorKind::FillEvenOdd: return {true, false, true, false};
    case OperatorKind::Stroke: return {false, true, false, false};
    case OperatorKind::CloseStroke: return {false, true, false, true};
    case OperatorKind::FillStroke: return {true, true, false, false};
    case OperatorKind::FillStrokeEvenOdd: return {true, true, true, false};
    case OperatorKind::CloseFillStroke: return {true, true, false, true};
    case OperatorKind::CloseFillStrokeEvenOdd: return {true, true, true, true};
    default: return {};
  }
}

ContentOp device_colour_op(const Colour& colour, bool stroke) {
  // Upper-case operators set the stroking colour and lower-case ones the non-stroking colour.
  return std::visit(
      syntax::Overloaded{
          [&](const colour::Gray& c) { return content_op_from_text(stroke ? "G" : "g", components({c.gray})); },
          [&](const colour::Rgb& c) {
            return content_op_from_text(stroke ? "RG" : "rg", components({c.r, c.g, c.b}));
          },
          [&](const colour::Cmyk& c) {
            return content_op_from_text(stroke ? "K" : "k", components({c.c, c.m, c.y, c.k}));
          },
      },
      colour);
}

std::vector<std::uint32_t> clip_sources(const PageContent& content, std::uint32_t id) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return {};
  // Both ends are limited to the operation list, so a range beyond it gives an empty loop, not a
  // read past the end.
  const std::uint64_t first = std::min<std::uint64_t>(object->first_op, content.ops.size());
  const std::uint64_t end = std::min<std::uint64_t>(object->end_op, content.ops.size());
  for (std::uint64_t i = first; i < end; ++i) {
    // An object with a clip operator of its own is reported as its sole source, without looking
    // further back.
    if (is_clip(content.ops[i])) return {id};
  }
  // Back from the object: a clip inside a q .. Q that closed before it does not reach it.
  std::vector<std::uint32_t> sources;
  std::uint64_t depth = 0;
  // The index is lowered after the test, so the loop visits first - 1 down to 0 and does not wrap
  // at zero.
  for (std::uint64_t i = first; i-- > 0;) {
    const ContentOp& op = content.ops[i];
    if (op.operator_text == "Q") {
      ++depth;
    } else if (op.operator_text == "q") {
      // Read backwards, Q enters a closed group and its q leaves it. A q at depth 0 is still open
      // at the object, so clips before it count too: in W q W Q before the object, the first W
      // counts and the second does not.
      if (depth > 0) --depth;
    } else if (depth == 0 && is_clip(op)) {
      // A clip operator outside the range of any object has no id to report and is passed over.
      if (const ContentObject* source = object_holding(content, i)) sources.push_back(source->id);
    }
  }
  // The nearest clip was found first; reversing gives page order.
  std::reverse(sources.begin(), sources.end());
  return sources;
}

}  // namespace osmirapdf::content
