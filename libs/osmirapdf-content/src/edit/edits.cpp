/*
 * Edits single objects of parsed page content by taking out the run of operations that draws one,
 * building a new run and splicing it back in the same place. Edits that need the matrix in force
 * at the start of the run go through object_ops_or_error, while the others collect the operations
 * alone. Moving and cropping enclose the old run in q ... Q, and moving and deleting also replay
 * the state that the run would have left for later content. Refusals are returned before the
 * content is touched, so a failed edit leaves it as it was.
 */
#include "osmirapdf/content/edit/edits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "osmirapdf/content/edit/op_ranges.hpp"
#include "osmirapdf/model/geometry.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

// The operators whose state outlives the run when met outside its own q .. Q. cm is
// among them: producers write it inside text objects, and renderers keep it after ET.
constexpr std::array<std::string_view, 28> kCarriedOperators = {
    "G",  "J",  "K",  "M",  "d",  "g",  "i",  "j",  "k",  "w",  "cm", "Tc",  "Tw",  "Tz",
    "TL", "Tf", "Tr", "Ts", "ri", "gs", "CS", "cs", "SC", "sc", "RG", "rg", "SCN", "scn"};

bool carried(syntax::BytesView text) {
  return std::find(kCarriedOperators.begin(), kCarriedOperators.end(),
                   std::string_view(text.data(), text.size())) != kCarriedOperators.end();
}

// The first factor is the one a point passes through first: {A, B} gives A, then B. The default
// matrix it starts from is the identity.
model::Matrix product(std::initializer_list<model::Matrix> factors) {
  model::Matrix result;
  for (const model::Matrix& m : factors) result = model::matrix_concat(result, m);
  return result;
}

ContentOp op_at(std::string_view text, model::Point p) {
  return content_op_from_text(text, {number_operand(p.x), number_operand(p.y)});
}

// The smaller (or larger) of two coordinates; NaN gives way to the other one.
double low(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double high(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

// Whole numbers are written as integers, so 3.0 becomes 3 while 2.5 stays real. The 1e15 bound
// keeps the cast within the 64-bit range; larger values stay real. NaN and infinities have no PDF
// notation and become 0.
Object number_operand(double x) {
  if (!std::isfinite(x)) return Object(0);
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return Object(static_cast<std::int64_t>(x));
  return Object(x);
}

ContentOp cm_op(const model::Matrix& m) {
  return content_op_from_text("cm", {number_operand(m.a), number_operand(m.b), number_operand(m.c),
                                     number_operand(m.d), number_operand(m.e), number_operand(m.f)});
}

// Adds the graphics state at the start of the run to its operations. An object with no recorded
// start state is refused, since without its CTM no page position can be carried into its
// coordinates.
std::expected<ObjectOps, ContentEditRefusal> object_ops_or_error(const PageContent& content,
                                                                 std::uint32_t id) {
  auto ops = collect_object_ops(content, id);
  if (!ops) return std::unexpected(ops.error());
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || !object->start_state) return std::unexpected(ContentEditRefusal::Unavailable);
  return ObjectOps{std::move(*ops), *object->start_state};
}

// Keeps only what is set at q depth 0, because a Q inside the run already undoes the rest: from "1
// 0 0 rg q 0 g Q" only the rg survives. A Q at depth 0 is passed over and the depth stays 0.
std::vector<ContentOp> state_setup_ops(std::span<const ContentOp> ops) {
  std::vector<ContentOp> setup;
  std::uint64_t depth = 0;
  for (const ContentOp& op : ops) {
    const syntax::BytesView text = op.operator_text;
    if (text == "q") {
      ++depth;
    } else if (text == "Q") {
      if (depth > 0) --depth;
    } else if (depth > 0) {
      continue;
    } else if (carried(text)) {
      // Setters are repeated in their original order, duplicates included, so the last one wins
      // and successive cm still accumulate.
      setup.push_back(content_op_from_text(text, op.operands));
    } else if (text == "\"" && op.operands.size() >= 2) {
      // The \" operator also sets word and character spacing from its first two operands; the
      // string it shows is left out.
      setup.push_back(content_op_from_text("Tw", {op.operands[0]}));
      setup.push_back(content_op_from_text("Tc", {op.operands[1]}));
    } else if (text == "TD" && op.operands.size() >= 2) {
      // TD sets the leading to its negated second operand, so "0 -14 TD" leaves "14 TL". Its move
      // of the text line is not carried.
      if (const auto ty = op.operands[1].number()) {
        setup.push_back(content_op_from_text("TL", {number_operand(-*ty)}));
      }
    }
  }
  return setup;
}

ContentEditResult transform_object(PageContent& content, std::uint32_t id, const model::Matrix& t,
                                   const model::ViewTransform& view) {
  auto taken = object_ops_or_error(content, id);
  if (!taken) return std::unexpected(taken.error());
  const model::Matrix v = model::view_to_page_matrix(view);
  const model::Matrix& ctm = taken->start_state.ctm;
  const auto page_to_view = model::invert_matrix(v);
  const auto ctm_inverse = model::invert_matrix(ctm);
  // A page or object matrix that cannot be inverted leaves no way back to object space.
  if (!page_to_view || !ctm_inverse) return std::unexpected(ContentEditRefusal::Unavailable);
  // Object space to the page, to the view, through T, and back: the old place
  // carried through T.
  const model::Matrix c = product({ctm, *page_to_view, t, v, *ctm_inverse});

  std::vector<ContentOp> ops;
  ops.reserve(taken->ops.size() + 3);
  ops.push_back(content_op_from_text("q", {}));
  // The cm is concatenated in front of the CTM, so the trailing inverse in c cancels it and leaves
  // CTM, page to view, T, view to page.
  ops.push_back(cm_op(c));
  ops.insert(ops.end(), taken->ops.begin(), taken->ops.end());
  ops.push_back(content_op_from_text("Q", {}));
  // These must follow the Q, which has just restored the state from before the run; later content
  // still expects the run's own settings, including its untransformed cm.
  for (ContentOp& op : state_setup_ops(taken->ops)) ops.push_back(std::move(op));
  replace_object_ops(content, id, std::move(ops));
  return {};
}

ContentEditResult delete_content_object(PageContent& content, std::uint32_t id) {
  auto taken = collect_object_ops(content, id);
  if (!taken) return std::unexpected(taken.error());
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return std::unexpected(ContentEditRefusal::Unavailable);
  // An index is kept because the splice below edits the content, and the final erase relies on the
  // object still being at that index.
  const auto position = static_cast<std::uint64_t>(object - content.objects.data());

  // Marked content that holds exactly this object goes with it, however deep.
  const OpRange range = wrapping_range(content.sequences, object->first_op, object->end_op);
  const bool grew = range.first != object->first_op;

  // What remains of the object is its carried state, which may be nothing at all.
  std::vector<ContentOp> setup = state_setup_ops(*taken);
  if (grew) {
    std::vector<OpSplice> splices;
    splices.push_back(
        OpSplice{position, std::move(setup), range.first, range.end, anchor_at(content, range.first)});
    splice_ops(content, std::move(splices));
  } else {
    replace_object_ops(content, id, std::move(setup));
  }
  content.objects.erase(content.objects.begin() + static_cast<std::ptrdiff_t>(position));
  return {};
}

ContentEditResult crop_object(PageContent& content, std::uint32_t id, const model::Rect& view_rect,
                              const model::ViewTransform& view) {
  const ContentObject* object = find_content_object(content, id);
  if (object != nullptr &&
      (object->kind == ContentObjectKind::Text || object->kind == ContentObjectKind::Path)) {
    // Text and paths are refused; an unknown id passes this test and is refused just below.
    return std::unexpected(ContentEditRefusal::Clips);
  }
  auto taken = object_ops_or_error(content, id);
  if (!taken) return std::unexpected(taken.error());
  const auto ctm_inverse = model::invert_matrix(taken->start_state.ctm);
  if (!ctm_inverse) return std::unexpected(ContentEditRefusal::Unavailable);

  const model::Matrix v = model::view_to_page_matrix(view);
  const model::Point a = model::transform_point(v, {view_rect.x1, view_rect.y1});
  const model::Point b = model::transform_point(v, {view_rect.x2, view_rect.y2});
  // The view may flip or rotate the page, so the mapped corners are put in order again: y values
  // of 700 and 500 give y0 = 500 and y1 = 700.
  const double x0 = low(a.x, b.x), x1 = high(a.x, b.x);
  const double y0 = low(a.y, b.y), y1 = high(a.y, b.y);
  const auto corner = [&](double x, double y) { return model::transform_point(*ctm_inverse, {x, y}); };

  std::vector<ContentOp> ops;
  ops.reserve(taken->ops.size() + 9);
  ops.push_back(content_op_from_text("q", {}));
  // The corners are mapped one by one because under a rotated or skewed CTM the page rectangle is
  // no upright rectangle in object space, which rules out a plain re.
  ops.push_back(op_at("m", corner(x0, y0)));
  ops.push_back(op_at("l", corner(x1, y0)));
  ops.push_back(op_at("l", corner(x1, y1)));
  ops.push_back(op_at("l", corner(x0, y1)));
  // W only marks the path as a clip; it takes effect once n ends the path without painting it. The
  // Q at the end lifts the clip again.
  for (const char* text : {"h", "W", "n"}) ops.push_back(content_op_from_text(text, {}));
  ops.insert(ops.end(), taken->ops.begin(), taken->ops.end());
  ops.push_back(content_op_from_text("Q", {}));
  replace_object_ops(content, id, std::move(ops));
  return {};
}

ContentEditResult replace_image_op(PageContent& content, std::uint32_t id, syntax::BytesView name,
                                   const model::Matrix& m) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr || object->kind != ContentObjectKind::Image) {
    return std::unexpected(ContentEditRefusal::Unavailable);
  }
  std::vector<ContentOp> drawing;
  ContentOp paint = content_op_from_text("Do", {syntax::new_name_object(name)});
  // With the identity no cm is needed, so the bare Do is enough; otherwise q ... Q keeps m away
  // from the operations after the image.
  if (m == model::Matrix{}) {
    drawing.push_back(std::move(paint));
  } else {
    drawing.push_back(content_op_from_text("q", {}));
    drawing.push_back(cm_op(m));
    drawing.push_back(std::move(paint));
    drawing.push_back(content_op_from_text("Q", {}));
  }
  auto taken = collect_object_ops(content, id);
  if (!taken) return std::unexpected(taken.error());

  std::vector<ContentOp> ops;
  for (ContentOp& op : *taken) {
    if (op.operator_text == "Do" || op.inline_image || op.operator_text == "BI") {
      // The drawing is copied, not moved, since the run may hold more than one matching operation.
      // Everything else in the run keeps its place, so state set around the image still applies.
      ops.insert(ops.end(), drawing.begin(), drawing.end());
    } else {
      ops.push_back(std::move(op));
    }
  }
  replace_object_ops(content, id, std::move(ops));
  return {};
}

}  // namespace osmirapdf::content
