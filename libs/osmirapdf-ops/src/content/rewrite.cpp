/*
 * Rewrites the operations of one content object to change its path, paint or clip, or to remove
 * its mask. Each edit takes the object's operations, builds a new list and hands it to
 * replace_object_ops, mostly wrapped in q and Q so that state added for the object ends with it.
 * Sizes and outlines arrive in view units and are converted through the object's start matrix.
 * Mask removal has two steps: prepare_unmasked_images collects stripped image copies, and
 * remove_object_mask then draws with them.
 */
#include "osmirapdf/ops/content/rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/paths.hpp"
#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/write/resources.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {
namespace content_rewrite {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kMinDashWidth = 0.25;

OpError refused_rewrite(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

OpError not_editable_by(content::ContentEditRefusal reason) {
  return OpError::content_not_editable(static_cast<std::uint8_t>(reason));
}

content::ContentOp op_of(std::string_view text, std::vector<syntax::Object> operands = {}) {
  return content::content_op_from_text(text, std::move(operands));
}

// Painting and clipping operators are left out, so searching with this finds where the object's
// path begins.
bool is_construction_op(const content::ContentOp& op) {
  const syntax::BytesView text = op.operator_text;
  return text == "m" || text == "l" || text == "c" || text == "v" || text == "y" || text == "h" || text == "re";
}

bool is_painting_op(const content::ContentOp& op) { return op.op().is_path_painting(); }

bool is_clip_op(const content::ContentOp& op) { return op.operator_text == "W" || op.operator_text == "W*"; }

// Filling closes open subpaths by itself, so rule.close matters only with a stroke: fill, stroke,
// close and even-odd give "b*", while a fill alone with close stays "f". With neither paint, "n"
// ends the path undrawn.
std::string_view painting_operator(bool fill, bool stroke, const content::PaintRule& rule) {
  if (fill && stroke) {
    if (rule.close) return rule.even_odd ? "b*" : "b";
    return rule.even_odd ? "B*" : "B";
  }
  if (fill) return rule.even_odd ? "f*" : "f";
  if (stroke) return rule.close ? "s" : "S";
  return "n";
}

// The page's view frame into the object's own space, through its start matrix.
std::expected<model::Matrix, OpError> view_to_object(const content::GraphicsParams& start,
                                                     const model::ViewTransform& view) {
  // A start matrix that flattens the plane has no inverse, so no view point can be carried back
  // into the object's space.
  const auto inverse = model::invert_matrix(start.ctm);
  if (!inverse) return std::unexpected(not_editable_by(content::ContentEditRefusal::Unavailable));
  // The view goes to page space first and the inverse start matrix follows. With a start matrix
  // that scales by 2, page point 10 becomes 5 in the object's space.
  return model::matrix_concat(model::view_to_page_matrix(view), *inverse);
}

std::expected<void, OpError> set_paint(content::PageContent& content, const content_edit::SetPaint& edit,
                                       std::uint32_t id) {
  auto taken = content::object_ops_or_error(content, id);
  if (!taken) return std::unexpected(not_editable_by(taken.error()));
  const model::Matrix& m = taken->start_state.ctm;
  const double det = m.a * m.d - m.b * m.c;
  const auto first = std::find_if(taken->ops.begin(), taken->ops.end(), is_construction_op);
  // s is a divisor below, so a matrix with almost no area is refused, as is an object with no path
  // to put the new state in front of.
  if (!std::isfinite(det) || !(std::abs(det) > kEpsilon) || first == taken->ops.end()) {
    return std::unexpected(not_editable_by(content::ContentEditRefusal::Unavailable));
  }
  // One scale stands for both axes. With a = 2 and d = 8 the determinant is 16 and s is 4, so a
  // width of 6 is written as 1.5. The absolute value lets mirrored matrices through.
  const double s = std::sqrt(std::abs(det));
  const content::PaintRule rule = content::paint_rule(taken->ops);
  // No paint given keeps what the object does now, a colour turns the paint on, and the other
  // alternative turns it off.
  const auto chosen = [](const std::optional<Paint>& paint, bool analysed) {
    return paint ? std::holds_alternative<PaintColour>(*paint) : analysed;
  };
  const bool fill = chosen(edit.fill, rule.fill);
  const bool stroke = chosen(edit.stroke, rule.stroke);
  const std::optional<double> width = edit.line ? edit.line->width : std::nullopt;
  const std::optional<build::DashStyle> dash = edit.line ? edit.line->dash : std::nullopt;
  // Line width in view units, used for the dash lengths only. The floor keeps a zero-width line
  // from getting a pattern of zeros; the width written by "w" is not raised.
  const double w = std::max(width ? *width : taken->start_state.line_width * s, kMinDashWidth);

  std::vector<content::ContentOp> state;
  if (edit.fill && std::holds_alternative<PaintColour>(*edit.fill)) {
    state.push_back(content::device_colour_op(std::get<PaintColour>(*edit.fill).value.colour, false));
  }
  if (edit.stroke && std::holds_alternative<PaintColour>(*edit.stroke)) {
    state.push_back(content::device_colour_op(std::get<PaintColour>(*edit.stroke).value.colour, true));
  }
  if (width) state.push_back(op_of("w", {content::number_operand(*width / s)}));
  // Solid goes back to butt caps. Dotted needs round caps, because its dashes have length zero and
  // show only through their caps; Dashed leaves the cap as it is.
  if (dash == build::DashStyle::Solid) state.push_back(op_of("J", {syntax::Object(std::int64_t{0})}));
  if (dash == build::DashStyle::Dotted) state.push_back(op_of("J", {syntax::Object(std::int64_t{1})}));
  if (dash) {
    // Stays empty for Solid, and an empty array means an unbroken line. With w = 2 and s = 1,
    // Dashed gives [6 6] and Dotted [0 4].
    syntax::Array pattern;
    if (*dash == build::DashStyle::Dashed) {
      pattern = {content::number_operand(3 * w / s), content::number_operand(3 * w / s)};
    } else if (*dash == build::DashStyle::Dotted) {
      pattern = {content::number_operand(0), content::number_operand(2 * w / s)};
    }
    state.push_back(op_of("d", {syntax::Object(std::move(pattern)), syntax::Object(std::int64_t{0})}));
  }

  // If the same paints stay on, the object keeps its own painting operator.
  const bool repaint = fill != rule.fill || stroke != rule.stroke;
  const std::string_view painting = painting_operator(fill, stroke, rule);
  std::vector<content::ContentOp> ops;
  ops.reserve(taken->ops.size() + state.size() + 2);
  ops.push_back(op_of("q"));
  for (auto it = taken->ops.begin(); it != first; ++it) ops.push_back(std::move(*it));
  // The new state goes after the object's own leading operations, so that it overrides them, and
  // before the first path operator, because colour and line state may not be set between building
  // a path and painting it.
  for (content::ContentOp& op : state) ops.push_back(std::move(op));
  for (auto it = first; it != taken->ops.end(); ++it) {
    ops.push_back(repaint && is_painting_op(*it) ? op_of(painting) : std::move(*it));
  }
  ops.push_back(op_of("Q"));
  content::replace_object_ops(content, id, std::move(ops));
  return {};
}

// The clip is removed where it is set, so anything else clipped by the same source is released
// too.
std::expected<void, OpError> release_clips(content::PageContent& content, std::uint32_t id) {
  const std::vector<std::uint32_t> sources = content::clip_sources(content, id);
  if (sources.empty()) return std::unexpected(refused_rewrite("setClip has no clip to release: nothing clips the object"));
  for (const std::uint32_t source : sources) {
    // Looked up again on each turn, since replacing one source's operations changes the list that
    // the indexes point into.
    const content::ContentObject* object = content::find_content_object(content, source);
    if (object == nullptr) continue;
    const std::uint64_t end = std::min<std::uint64_t>(object->end_op, content.ops.size());
    std::vector<content::ContentOp> ops;
    for (std::uint64_t i = object->first_op; i < end; ++i) {
      // Only the clip operators go. The path and its painting operator stay, so a source that also
      // draws keeps drawing.
      if (!is_clip_op(content.ops[i])) ops.push_back(content.ops[i]);
    }
    content::replace_object_ops(content, source, std::move(ops));
  }
  return {};
}

std::expected<void, OpError> clip_to(content::PageContent& content, std::span<const content::PathStep> steps,
                                     std::uint32_t id, const model::ViewTransform& view) {
  const std::vector<std::uint32_t> sources = content::clip_sources(content, id);
  // An object whose only clip is its own path gets that path replaced in place. In any other case
  // a new clip is wrapped around the object, and it can only narrow the clips already in force.
  if (sources.size() == 1 && sources.front() == id) {
    const auto edited = content::edit_path(content, id, steps, view);
    if (!edited) return std::unexpected(not_editable_by(edited.error()));
    return {};
  }
  auto taken = content::object_ops_or_error(content, id);
  if (!taken) return std::unexpected(not_editable_by(taken.error()));
  OSMIRA_TRY(const model::Matrix to_object, view_to_object(taken->start_state, view));
  // Collected before the operations are moved from below. Q undoes the state the object set, so
  // these are repeated after it for the content that follows.
  std::vector<content::ContentOp> setup = content::state_setup_ops(taken->ops);
  std::vector<content::ContentOp> ops;
  ops.push_back(op_of("q"));
  // The steps were converted with the start matrix, so the path has to come before the object's
  // own operations, which may change the matrix.
  for (content::ContentOp& op : content::path_ops(steps, to_object)) ops.push_back(std::move(op));
  // W only marks the path; the clip takes effect with the next painting operator, here "n", which
  // draws nothing.
  ops.push_back(op_of("W"));
  ops.push_back(op_of("n"));
  for (content::ContentOp& op : taken->ops) ops.push_back(std::move(op));
  ops.push_back(op_of("Q"));
  for (content::ContentOp& op : setup) ops.push_back(std::move(op));
  content::replace_object_ops(content, id, std::move(ops));
  return {};
}

}  // namespace content_rewrite
}  // namespace

// Returns the reason for refusal, or nothing when the outline can be used. New paths and new clips
// go through the same test.
std::optional<std::string_view> outline_refusal(const PathOutline& outline) {
  const auto& steps = outline.steps;
  const bool finite = std::all_of(steps.begin(), steps.end(), [](const content::PathStep& step) {
    return std::visit(
        [](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, content::path_step::Curve>) {
            return std::isfinite(s.x1) && std::isfinite(s.y1) && std::isfinite(s.x2) && std::isfinite(s.y2) &&
                   std::isfinite(s.x3) && std::isfinite(s.y3);
          } else if constexpr (std::is_same_v<S, content::path_step::Close>) {
            return true;
          } else {
            // Any step other than a curve or a close has to offer x and y; a new step type without
            // them would not compile.
            return std::isfinite(s.x) && std::isfinite(s.y);
          }
        },
        step);
  });
  // The size test comes first so that front() is never called on an empty list. Too many steps
  // give the same message as too few.
  if (steps.size() < 2 || steps.size() > kMaxOutlineSteps ||
      !std::holds_alternative<content::path_step::Move>(steps.front()) || !finite) {
    return "an outline starts with a move, has at least two steps and finite numbers";
  }
  return std::nullopt;
}

std::expected<void, OpError> rewrite_path_object(content::PageContent& content, const ContentEdit& edit,
                                                 std::uint32_t id, const model::ViewTransform& view) {
  using namespace content_rewrite;
  if (const auto* path = std::get_if<content_edit::EditPath>(&edit)) {
    if (const auto refusal = outline_refusal(path->path)) return std::unexpected(refused_rewrite(*refusal));
    const auto edited = content::edit_path(content, id, path->path.steps, view);
    if (!edited) return std::unexpected(not_editable_by(edited.error()));
    return {};
  }
  if (const auto* paint = std::get_if<content_edit::SetPaint>(&edit)) return set_paint(content, *paint, id);
  // The edit must be one of the three kinds handled here: std::get throws on any other.
  const auto& clip = std::get<content_edit::SetClip>(edit);
  // A SetClip without an outline asks for the present clip to be removed.
  if (!clip.clip) return release_clips(content, id);
  if (const auto refusal = outline_refusal(*clip.clip)) return std::unexpected(refused_rewrite(*refusal));
  return clip_to(content, clip.clip->steps, id, view);
}

// Builds a copy for each masked stream the usage names, keyed by resource name so that
// remove_object_mask can match it. Nothing is added to the store yet, so copies that go unused
// leave no trace there.
std::expected<std::vector<MaskedImage>, cos::ReadError> prepare_unmasked_images(
    const cos::Reader& reader, const syntax::Object* resources, const content::ResourceUsage& usage) {
  std::vector<MaskedImage> copies;
  OSMIRA_TRY(const std::optional<syntax::Dictionary> xobjects, page_xobject_dictionary(reader, resources));
  if (!xobjects) return copies;
  for (const auto& [category, name] : usage) {
    if (category != "XObject") continue;
    const syntax::Object* value = syntax::dict_get(*xobjects, name);
    if (value == nullptr) continue;
    OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
    const syntax::Stream* stream = resolved->as_stream();
    if (stream == nullptr) continue;
    const syntax::Dictionary& dict = stream->dict();
    // Streams with neither entry are passed over, and a missing copy later means the image has no
    // mask of its own.
    if (!syntax::dict_contains(dict, "SMask") && !syntax::dict_contains(dict, "Mask")) continue;
    syntax::Dictionary unmasked = dict;
    syntax::dict_remove(unmasked, "SMask");
    syntax::dict_remove(unmasked, "Mask");
    copies.push_back(MaskedImage{{category, name}, std::move(unmasked), stream->data()});
  }
  return copies;
}

std::expected<void, OpError> remove_object_mask(content::PageContent& content, content::PageEdit& page_edit,
                                                std::span<const MaskedImage> copies,
                                                std::set<content::ResourceKey>& dropped_candidates,
                                                std::uint32_t id) {
  using namespace content_rewrite;
  const content::ContentObject* object = content::find_content_object(content, id);
  if (object == nullptr) return std::unexpected(not_editable_by(content::ContentEditRefusal::Unavailable));
  // Read now because the image step replaces the object's operations, after which this pointer is
  // no longer used.
  const bool soft_masked = object->start_state && object->start_state->soft_mask_active;
  bool removed = false;
  // The image first: drawing the unmasked copy replaces the object's operations, which
  // would drop a graphics state put around them before.
  if (object->kind == content::ContentObjectKind::Image) {
    const content::ResourceUsage usage = content::object_resource_usage(content, id);
    for (const content::ResourceKey& key : usage) {
      const auto copy = std::find_if(copies.begin(), copies.end(), [&](const MaskedImage& m) { return m.key == key; });
      if (copy == copies.end()) continue;
      OSMIRA_TRY(const syntax::ObjectId added,
                 page_edit.store.add_object(syntax::Object(syntax::Stream(copy->dict, copy->data))));
      OSMIRA_TRY(const syntax::Name name, content::add_page_resource(page_edit, "XObject", "Im", syntax::Object(added)));
      // Records the names the object used before the replacement, as these may now be unused. They
      // are only candidates: other objects can still draw with them.
      dropped_candidates.insert(usage.begin(), usage.end());
      const auto replaced = content::replace_image_op(content, id, name.bytes(), model::Matrix{});
      if (!replaced) return std::unexpected(not_editable_by(replaced.error()));
      removed = true;
      // One image is drawn by the object, so the first matching copy ends the search.
      break;
    }
  }
  // Separate from the image's own mask: an image with both loses both in one call.
  if (soft_masked) {
    // A graphics state whose SMask is None turns off the soft mask in force, and the surrounding q
    // and Q limit that to this object.
    const syntax::Object off(syntax::Dictionary{{syntax::Name("Type"), syntax::Object(syntax::Name("ExtGState"))},
                                                {syntax::Name("SMask"), syntax::Object(syntax::Name("None"))}});
    OSMIRA_TRY(const syntax::Name name, content::add_page_resource(page_edit, "ExtGState", "Gs", off));
    // Taken after the image step, so the wrapper goes around the new drawing operation.
    auto taken = content::object_ops_or_error(content, id);
    if (!taken) return std::unexpected(not_editable_by(taken.error()));
    // As in clip_to, the object's state operations are repeated after Q so that later content
    // still finds them set.
    std::vector<content::ContentOp> setup = content::state_setup_ops(taken->ops);
    std::vector<content::ContentOp> ops;
    ops.push_back(op_of("q"));
    ops.push_back(op_of("gs", {syntax::Object(name)}));
    for (content::ContentOp& op : taken->ops) ops.push_back(std::move(op));
    ops.push_back(op_of("Q"));
    for (content::ContentOp& op : setup) ops.push_back(std::move(op));
    content::replace_object_ops(content, id, std::move(ops));
    removed = true;
  }
  if (!removed) return std::unexpected(refused_rewrite("removeMask names an object with no mask"));
  return {};
}

}  // namespace osmirapdf::ops
