#pragma once

// Path objects: their operations with the matrix from their own space to the view,
// new path operations from steps given in view space, replacing a path while keeping
// how it is painted and clipped, the painting rule of a path, the operation that sets
// a device colour, and the objects whose clips reach an object.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// One step of a path, in view coordinates.
namespace path_step {
struct Move {
  double x = 0, y = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Line {
  double x = 0, y = 0;
  friend bool operator==(const Line&, const Line&) = default;
};
// Two control points, then the end point.
struct Curve {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  friend bool operator==(const Curve&, const Curve&) = default;
};
struct Close {
  friend bool operator==(Close, Close) { return true; }
};
}  // namespace path_step

using PathStep = std::variant<path_step::Move, path_step::Line, path_step::Curve, path_step::Close>;

struct PaintRule {
  bool fill = false;
  bool stroke = false;
  bool even_odd = false;
  bool close = false;
  friend bool operator==(const PaintRule&, const PaintRule&) = default;
};

struct PathFrame {
  std::vector<ContentOp> ops;  // a copy of the object's operations
  model::Matrix to_view;       // from the space its path is built in to the view
};

// Unavailable for anything but a located path object, or when a cm before its path
// is not six numbers or the view cannot be inverted. A clipping path is no reason to
// refuse.
[[nodiscard]] std::expected<PathFrame, ContentEditRefusal> path_object_frame(
    const PageContent& content, std::uint32_t id, const model::ViewTransform& view);

// Replaces every path construction operation of the object by the steps, put where
// the first one stood; clipping, painting and state operations stay.
[[nodiscard]] ContentEditResult edit_path(PageContent& content, std::uint32_t id,
                                          std::span<const PathStep> steps,
                                          const model::ViewTransform& view);

// One operation per step (m, l, c, h), its points mapped by the matrix.
std::vector<ContentOp> path_ops(std::span<const PathStep> steps, const model::Matrix& m);

// Unavailable unless every operand is a number.
[[nodiscard]] std::expected<std::vector<double>, ContentEditRefusal> numbers_of_operands(
    std::span<const syntax::Object> operands);

// Decided by the first painting operation of the run; none paints nothing.
PaintRule paint_rule(std::span<const ContentOp> ops);

// G, RG or K for stroking, g, rg or k for filling, components as given.
ContentOp device_colour_op(const Colour& colour, bool stroke);

// The objects whose clips are in force for the object, in content order: the object
// alone when it clips itself; otherwise those that set a clip before it that no
// Q has undone since.
std::vector<std::uint32_t> clip_sources(const PageContent& content, std::uint32_t id);

}  // namespace osmirapdf::content
