/*
 * Collects from a content stream the ruled lines, boxes and opaque areas it paints, in view
 * coordinates. PaintInspector gathers segments and rectangles until path_painted turns them into
 * rules and covering areas and clears the path; images wait in their own list until
 * finish_paint_inspection decides whether they count. Paths, shadings and images draw their paint
 * index from one counter, which lets covering areas be ordered against text. Marked content and
 * forms keep stacks with running counts of the entries that matter. PageInkInspector passes its
 * events on to an inner PaintInspector and additionally records ink bounds and image rectangles.
 */
#include "osmirapdf/text/painted_areas.hpp"

#include <cmath>
#include <utility>
#include <variant>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::text {
namespace {

// Within half a unit: what counts as the same coordinate for shapes drawn by hand.
constexpr double kSlack = 0.5;

bool near(double a, double b) { return std::abs(a - b) <= kSlack; }

// Bounds of two points; std::fmin and std::fmax let a number win against NaN.
model::Rect span_of(model::Point a, model::Point b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}

// Rectangles that do not meet give an inside-out result, so callers test it with has_area before
// using it.
model::Rect intersection(const model::Rect& a, const model::Rect& b) {
  return {std::fmax(a.x1, b.x1), std::fmax(a.y1, b.y1), std::fmin(a.x2, b.x2),
          std::fmin(a.y2, b.y2)};
}

// Strictly positive in both directions; NaN fails.
bool has_area(const model::Rect& r) { return r.x2 - r.x1 > 0 && r.y2 - r.y1 > 0; }

// Shared edges count as inside, so two equal rectangles contain each other.
bool contains(const model::Rect& outer, const model::Rect& inner) {
  return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 &&
         outer.y2 >= inner.y2;
}

// The view's extents: the box times the scale, exchanged for quarter turns.
model::Point view_extent(const model::ViewTransform& view) {
  const double width = (view.x1 - view.x0) * view.scale;
  const double height = (view.y1 - view.y0) * view.scale;
  if (view.rotation % 2 == 1) return {height, width};
  return {width, height};
}

model::Rect whole_view(const model::ViewTransform& view) {
  const model::Point extent = view_extent(view);
  return {0, 0, extent.x, extent.y};
}

// The low byte is the kind and the high byte a flag: 0x0102 is kind 2 with the flag set.
std::uint8_t kind_of(content::PaintKind kind) {
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(kind) & 0xFF);
}
bool flag_of(content::PaintKind kind) { return (static_cast<std::uint16_t>(kind) >> 8) != 0; }

// Kind 4 is not reported today; should it be, it fills and strokes.
bool is_stroking(std::uint8_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 4; }
// Kinds 0 and 1 both fill and stroke; 2 only strokes and 3 only fills.
bool is_filling(std::uint8_t kind) { return kind == 0 || kind == 1 || kind == 3 || kind == 4; }

bool is_pattern(const content::PaintColour& colour) {
  return std::holds_alternative<content::colour_space::Pattern>(colour.space) ||
         colour.pattern.has_value();
}

// A missing entry or one that is not a boolean counts as false.
bool is_true(const syntax::Object* value) {
  return value != nullptr && value->as_bool() != nullptr && *value->as_bool();
}

// White or nearly so: paint that leaves no ink.
bool is_light(const content::PaintColour& colour) {
  // A colour that cannot be turned into RGB is not light, so it is treated as leaving ink.
  const auto rgb = content::clamped_colour(colour);
  return rgb && rgb->r >= 0.9 && rgb->g >= 0.9 && rgb->b >= 0.9;
}

void push_classified(PaintedAreas& areas, const model::Rect& box) {
  const ClassifiedBox classified = classify_box(box);
  switch (classified.kind) {
    case ClassifiedBox::Kind::HorizontalRule:
      areas.horizontal_rules.push_back(classified.rule);
      break;
    case ClassifiedBox::Kind::VerticalRule:
      areas.vertical_rules.push_back(classified.rule);
      break;
    case ClassifiedBox::Kind::Box:
      areas.boxes.push_back(box);
      break;
  }
}

}  // namespace

double middle(double a, double b) {
  constexpr double kHalfLargest = 8.988465674311579e307;
  // Halves before adding when the sum could overflow: for 1e308 twice the plain sum is infinite,
  // while the halves give 1e308.
  if (std::abs(a) > kHalfLargest || std::abs(b) > kHalfLargest) return a / 2 + b / 2;
  return (a + b) / 2;
}

// Gives the bounding box of each subpath made only of lines along the axes, within the slack, and
// marks those that really trace a rectangle. Curved or slanted subpaths give nothing.
std::vector<SubpathBox> subpath_rectangles(const std::vector<PathSegmentLine>& segments,
                                           const std::map<std::uint64_t, model::Point>& starts,
                                           const std::set<std::uint64_t>& curved) {
  std::vector<SubpathBox> boxes;
  // Subpath numbers only grow while a path is built, so a subpath's segments are
  // adjacent.
  for (std::size_t first = 0; first < segments.size();) {
    const std::uint64_t number = segments[first].subpath;
    std::size_t last = first;
    while (last < segments.size() && segments[last].subpath == number) ++last;
    const auto begin = segments.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = segments.begin() + static_cast<std::ptrdiff_t>(last);
    const std::size_t count = last - first;
    // Moves on before the checks below, since their continue would otherwise come back to the same
    // subpath for ever.
    first = last;
    if (curved.contains(number)) continue;

    bool on_axes = true;
    model::Rect box = span_of(begin->from, begin->to);
    for (auto s = begin; s != end; ++s) {
      on_axes = on_axes && (near(s->from.x, s->to.x) || near(s->from.y, s->to.y));
      const model::Rect piece = span_of(s->from, s->to);
      box = {std::fmin(box.x1, piece.x1), std::fmin(box.y1, piece.y1), std::fmax(box.x2, piece.x2),
             std::fmax(box.y2, piece.y2)};
    }
    if (!on_axes) continue;

    const auto at_corner = [&](model::Point p) {
      return (near(p.x, box.x1) || near(p.x, box.x2)) && (near(p.y, box.y1) || near(p.y, box.y2));
    };
    // A single segment needs no closing. For more, the end has to share just one coordinate with
    // the start, because filling draws the missing side: (0,0), (10,0), (10,5), (0,5) ends
    // straight above its start and counts as closed.
    bool closed = count == 1;
    if (!closed) {
      const auto start = starts.find(number);
      const model::Point end_point = std::prev(end)->to;
      closed = start != starts.end() &&
               (near(end_point.x, start->second.x) || near(end_point.y, start->second.y));
    }
    // Every point must sit on a corner of the box. An L shape running along the axes passes the
    // earlier tests but has points elsewhere; its box is still returned, with the mark false.
    bool corners = true;
    for (auto s = begin; s != end && corners; ++s) corners = at_corner(s->from) && at_corner(s->to);
    boxes.push_back({box, closed && corners});
  }
  return boxes;
}

// Reduces a thin box to its centre line: 100 wide and 1 high from y 10 to 11 becomes a horizontal
// rule at 10.5. The comparisons of the sides are strict, so a 2 by 2 square stays a box. Width and
// height are taken as differences, so the corners must be in order.
ClassifiedBox classify_box(const model::Rect& box) {
  const double width = box.x2 - box.x1;
  const double height = box.y2 - box.y1;
  if (height <= 2 && height < width)
    return {ClassifiedBox::Kind::HorizontalRule, Rule{middle(box.y1, box.y2), box.x1, box.x2}};
  if (width <= 2 && height > width)
    return {ClassifiedBox::Kind::VerticalRule, Rule{middle(box.x1, box.x2), box.y1, box.y2}};
  return {ClassifiedBox::Kind::Box, Rule{}};
}

bool is_opaque_paint(double fill_alpha, bool soft_mask_active, std::uint8_t blend_mode,
                     const std::optional<content::ClampedRgb>& colour) {
  // The negated comparison also turns away a NaN alpha.
  if (!(fill_alpha >= 1.0) || soft_mask_active) return false;
  constexpr std::uint8_t kNormal = 0, kMultiply = 1, kDarken = 4;
  if (blend_mode == kNormal) return true;
  // Multiplying by a value of at most 0.1, or keeping the darker of two, leaves a dark result
  // whatever lies below, so a near-black colour hides it. Without a colour, as for images and
  // forms, only normal blending passes.
  if (blend_mode == kMultiply || blend_mode == kDarken)
    return colour && colour->r <= 0.1 && colour->g <= 0.1 && colour->b <= 0.1;
  return false;
}

bool is_opaque_paint(const content::GraphicsParams& params,
                     const std::optional<content::ClampedRgb>& colour) {
  return is_opaque_paint(params.non_stroking_alpha, params.soft_mask_active, params.blend_mode,
                         colour);
}

// Judges by the dictionary alone, without decoding the image. For Mask, SMask and OC the entry's
// presence is enough; SMaskInData must be a number above zero. IM is the short form of ImageMask
// used by inline images.
bool image_may_be_transparent(const syntax::Dictionary& image) {
  if (is_true(syntax::dict_get(image, "ImageMask")) || is_true(syntax::dict_get(image, "IM")))
    return true;
  if (syntax::dict_contains(image, "Mask") || syntax::dict_contains(image, "SMask") ||
      syntax::dict_contains(image, "OC"))
    return true;
  if (const syntax::Object* in_data = syntax::dict_get(image, "SMaskInData")) {
    if (const auto* integer = in_data->as_integer()) return *integer > 0;
    if (const auto* real = in_data->as_real()) return *real > 0;
  }
  return false;
}

PaintInspector::PaintInspector(const model::ViewTransform& view)
    : view_(view), visible_(whole_view(view)) {}

// Prepares an inspector for content that is placed on the view through a further matrix and cut to
// a clip, which is given in view coordinates.
PaintInspector new_paint_inspector(const model::ViewTransform& view, const model::Matrix& placement,
                                   const model::Rect& clip) {
  PaintInspector inspector(view);
  inspector.placement_ = placement;
  const model::Rect visible = intersection(*inspector.visible_, clip);
  if (has_area(visible)) {
    inspector.visible_ = visible;
  } else {
    // With nothing visible, clip_area refuses every area; rules and boxes are still collected, as
    // they are not clipped.
    inspector.visible_.reset();
  }
  // Every covering area from this inspector carries the highest index the counter can reach, so it
  // ranks behind no other paint.
  inspector.index_override_ = kLastPaintIndex;
  return inspector;
}

// The order matters: first the content's own matrix, then the placement, then the view.
model::Point PaintInspector::to_view(model::Point p, const model::Matrix& ctm) const {
  return model::point_to_view(view_,
                              model::transform_point(placement_, model::transform_point(ctm, p)));
}

// Hands out the current number and stops at the last one instead of wrapping, since a wrapped
// index would make late paint look early. Each paint must take its number even when it records no
// area, or the numbers after it would shift.
std::uint32_t PaintInspector::take_paint_index() {
  const std::uint32_t index = paint_index_;
  if (paint_index_ != kLastPaintIndex) ++paint_index_;
  return index;
}

void PaintInspector::on_operator(const content::lex::Operation& operation,
                                 const content::GraphicsState& state, std::size_t /*form_depth*/) {
  // A form is judged by the state its Do draws it with; the form event carries none.
  if (operation.op.kind == content::OperatorKind::PaintXObject) {
    last_paint_ = {state.params.non_stroking_alpha, state.params.soft_mask_active,
                   state.params.blend_mode};
  }
}

void PaintInspector::path_segment(const content::PathSegment& segment, const model::Matrix& ctm) {
  std::visit(
      syntax::Overloaded{
          [&](const content::segment::MoveTo& s) {
            const model::Point p = to_view({s.x, s.y}, ctm);
            // Numbers start at 1 for the first move, as clear_path sets the count to 0. The start
            // is kept for the closing test in subpath_rectangles.
            subpath_starts_[++subpath_count_] = p;
            start_ = p;
            current_ = p;
          },
          [&](const content::segment::LineTo& s) {
            const model::Point p = to_view({s.x, s.y}, ctm);
            // A line with no current point adds no segment and only sets the point for the next
            // one.
            if (current_) segments_.push_back({*current_, p, subpath_count_});
            current_ = p;
          },
          [&](const content::segment::CurveTo& s) {
            // One curve rules out the whole subpath in subpath_rectangles, but its straight
            // segments remain and can still become stroked rules.
            curved_.insert(subpath_count_);
            current_ = to_view({s.x3, s.y3}, ctm);
          },
          [&](const content::segment::ClosePath&) { close_subpath(); },
          [&](const content::segment::Rectangle& s) {
            const model::Point corner = to_view({s.x, s.y}, ctm);
            const model::Point opposite = to_view({s.x + s.width, s.y + s.height}, ctm);
            const model::Point side = to_view({s.x + s.width, s.y}, ctm);
            // The edge from side to opposite must still run along an axis after the transforms.
            // Quarter turns pass, with width and height exchanged; a rectangle turned by 45
            // degrees is dropped.
            if (near(opposite.x, side.x) || near(opposite.y, side.y))
              rects_.push_back(span_of(corner, opposite));
            // Lines that follow without a move get a number of their own. It has no entry among
            // the starts, so several such lines are never marked as a rectangle.
            ++subpath_count_;
            start_ = corner;
            current_ = corner;
          },
      },
      segment);
}

// Adds the line back to the start and continues from there. Without a current point there is
// nothing to close.
void PaintInspector::close_subpath() {
  if (!current_ || !start_) return;
  segments_.push_back({*current_, *start_, subpath_count_});
  current_ = start_;
}

// Must run after every painting operator, also one that paints nothing, or the next path would
// inherit these segments and numbers.
void PaintInspector::clear_path() {
  start_.reset();
  current_.reset();
  segments_.clear();
  rects_.clear();
  subpath_starts_.clear();
  curved_.clear();
  subpath_count_ = 0;
}

void PaintInspector::path_painted(const content::PathPainting& painting) {
  const std::uint8_t kind = kind_of(painting.kind);
  // Such a path leaves no mark, so it takes no paint index.
  if (kind > 4) {
    clear_path();
    return;
  }
  const std::uint32_t index = take_paint_index();
  // Comes before the subpaths are measured, so that the closing line is seen both as a stroked
  // rule and as a side of the box. A pure fill needs no such line, as subpath_rectangles allows
  // for the missing side.
  if (is_stroking(kind) && flag_of(painting.kind)) close_subpath();
  std::vector<SubpathBox> subpaths;
  if (is_filling(kind)) subpaths = subpath_rectangles(segments_, subpath_starts_, curved_);
  if (collect_rules) collect_rules_of(kind, subpaths);
  if (is_filling(kind)) collect_covering(painting.state, index, subpaths);
  clear_path();
}

// Stroked paths give rules from their lines and rectangle edges; paths that are only filled are
// sorted by shape through classify_box.
void PaintInspector::collect_rules_of(std::uint8_t kind, const std::vector<SubpathBox>& subpaths) {
  if (is_stroking(kind)) {
    for (const PathSegmentLine& s : segments_) {
      const double dx = std::abs(s.to.x - s.from.x);
      const double dy = std::abs(s.to.y - s.from.y);
      // Long in one direction and flat in the other: a line from (10,20) to (110,20.4) becomes a
      // horizontal rule at 20.2 from 10 to 110. Slanted lines and mere dots match neither branch.
      if (dx > kSlack && dy <= kSlack) {
        areas_.horizontal_rules.push_back(
            {middle(s.from.y, s.to.y), std::fmin(s.from.x, s.to.x), std::fmax(s.from.x, s.to.x)});
      } else if (dx <= kSlack && dy > kSlack) {
        areas_.vertical_rules.push_back(
            {middle(s.from.x, s.to.x), std::fmin(s.from.y, s.to.y), std::fmax(s.from.y, s.to.y)});
      }
    }
    for (const model::Rect& r : rects_) {
      areas_.horizontal_rules.push_back({r.y1, r.x1, r.x2});
      areas_.horizontal_rules.push_back({r.y2, r.x1, r.x2});
      areas_.vertical_rules.push_back({r.x1, r.y1, r.y2});
      areas_.vertical_rules.push_back({r.x2, r.y1, r.y2});
      if (collect_outlined_rects) areas_.outlined_rects.push_back(r);
    }
  }
  // Only for a fill without stroke; paths that do both have already given their edges above.
  if (kind == 3) {
    for (const model::Rect& r : rects_) push_classified(areas_, r);
    // Takes every box along the axes, also those not marked as rectangles; collect_covering is
    // stricter, since a box larger than its shape would hide too much.
    for (const SubpathBox& subpath : subpaths) push_classified(areas_, subpath.box);
  }
}

void PaintInspector::collect_covering(const content::GraphicsState& state, std::uint32_t index,
                                      const std::vector<SubpathBox>& subpaths) {
  const content::PaintColour& colour = state.params.non_stroking_colour;
  if (is_pattern(colour) || !content_covers() ||
      !is_opaque_paint(state.params, content::clamped_colour(colour)))
    return;
  std::vector<model::Rect> candidates = rects_;
  for (const SubpathBox& subpath : subpaths)
    if (subpath.rectangle) candidates.push_back(subpath.box);
  // The comparison below looks at every pair, so its cost grows with the square of the count.
  // Beyond the limit the path gives no covering area at all, which errs towards leaving text
  // visible.
  if (candidates.size() > kMaxCoveringCandidates) return;

  // A frame drawn as nested rectangles paints only the band between them.
  std::vector<bool> framed(candidates.size(), false);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      // Both are dropped, not only the inner one: for 0 to 100 around 5 to 95, the outer box would
      // claim the open middle as painted. Two equal rectangles drop each other as well.
      if (contains(candidates[i], candidates[j]) || contains(candidates[j], candidates[i])) {
        framed[i] = true;
        framed[j] = true;
      }
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (framed[i]) continue;
    if (auto area = clip_area(candidates[i], index, state)) areas_.covering.push_back(*area);
  }
}

// Cuts a rectangle, already in view coordinates, to what can be seen of it; none is returned if no
// area is left.
std::optional<CoveringArea> PaintInspector::clip_area(const model::Rect& rect, std::uint32_t index,
                                                      const content::GraphicsState& state) const {
  if (!visible_) return std::nullopt;
  model::Rect clipped = intersection(rect, *visible_);
  if (state.params.clip) {
    // The clip is kept in the content's coordinates, so it goes through placement and view before
    // it can meet the rectangle.
    clipped = intersection(
        clipped, model::rect_to_view(view_, model::transform_rect(*state.params.clip, placement_)));
  }
  if (!has_area(clipped)) return std::nullopt;
  return CoveringArea{clipped, index_override_.value_or(index)};
}

// Records no covering area, but takes a number to keep later paints in step.
void PaintInspector::shading_painted(const content::ShadingEvent& /*event*/) { take_paint_index(); }

void PaintInspector::image_placed(const content::ImagePlacement& placement) {
  // Taken before any of the returns below, so that a skipped image still counts in the paint
  // order.
  const std::uint32_t index = take_paint_index();
  if (!content_covers()) return;
  const syntax::Dictionary& dict = std::visit(
      syntax::Overloaded{
          [](const content::XObjectImage& image) -> const syntax::Dictionary& {
            return image.stream.dict();
          },
          [](const content::InlineImage* image) -> const syntax::Dictionary& {
            return image->dict;
          },
      },
      placement.image);
  // No colour is known for an image, so it must be blended normally to count as opaque.
  if (image_may_be_transparent(dict) || !is_opaque_paint(placement.state.params, std::nullopt))
    return;
  const model::Matrix& ctm = placement.state.params.ctm;
  // An image fills the unit square of its matrix; mapping the origin and its two neighbours shows
  // whether the sides still run along the axes.
  const model::Point origin = to_view({0, 0}, ctm);
  const model::Point right = to_view({1, 0}, ctm);
  const model::Point up = to_view({0, 1}, ctm);
  const auto on_axis = [&](model::Point p) { return near(p.x, origin.x) || near(p.y, origin.y); };
  if (!on_axis(right) || !on_axis(up)) return;
  if (auto area = clip_area(span_of(origin, to_view({1, 1}, ctm)), index, placement.state)) {
    // Adds up the visible parts, with overlaps counted more than once. finish_paint_inspection
    // compares the sum with the page.
    image_area_ += (area->rect.x2 - area->rect.x1) * (area->rect.y2 - area->rect.y1);
    images_.push_back(*area);
  }
}

void PaintInspector::begin_marked_content(const content::MarkedContentEvent& event) {
  const bool optional = event.tag == "OC";
  // Other tags are pushed too, as false, so that each end event removes its own entry. marked_oc_
  // stays equal to the number of true entries, that is, of open optional content.
  marked_.push_back(optional);
  marked_oc_ += optional;
}

void PaintInspector::end_marked_content() {
  // An end without a begin is ignored, which keeps the count from falling below zero.
  if (marked_.empty()) return;
  marked_oc_ -= marked_.back();
  marked_.pop_back();
}

// Marks forms whose paint cannot be relied on to cover: optional content, or a transparency group
// that its Do draws with alpha, a soft mask or special blending. last_paint_ must therefore have
// been set by on_operator before this event. A form without a group is not judged here, since its
// paints carry their own state.
void PaintInspector::begin_form(const content::FormEvent& event) {
  const syntax::Dictionary& dict = event.form.dict();
  const bool not_covering =
      syntax::dict_contains(dict, "OC") ||
      (syntax::dict_contains(dict, "Group") &&
       !is_opaque_paint(last_paint_.fill_alpha, last_paint_.soft_mask_active,
                        last_paint_.blend_mode, std::nullopt));
  forms_.push_back(not_covering);
  forms_not_covering_ += not_covering;
}

void PaintInspector::end_form(const content::FormEvent& /*event*/) {
  // Pairs with begin_form in the same way as the marked content stack, and also tolerates a stray
  // end.
  if (forms_.empty()) return;
  forms_not_covering_ -= forms_.back();
  forms_.pop_back();
}

// Feeds one content stream to the inspector and passes a read error on. Nothing is reset here, so
// numbering and collected areas continue if the same inspector is run again.
std::expected<void, cos::ReadError> run_paint_inspection(PaintInspector& inspector,
                                                         const cos::Reader& reader,
                                                         syntax::BytesView content,
                                                         syntax::SharedObject resources,
                                                         content::ContentLocation location) {
  auto walked = content::walk_content(content::WalkContext(reader, inspector), content,
                                      std::move(resources), location);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return {};
}

// Uses the inspector up: its areas are moved out, so it should not be read afterwards.
PaintedAreas finish_paint_inspection(PaintInspector&& inspector) {
  const model::Point extent = view_extent(inspector.view_);
  const double page_area = std::abs(extent.x * extent.y);
  PaintedAreas areas = std::move(inspector.areas_);
  // Images that together reach nine tenths of the page are not taken as cover: on 600 by 800 the
  // limit is 432000 square units. Those kept go behind the path areas, so the list is not in paint
  // order; paint_index tells the order.
  if (inspector.image_area_ < 0.9 * page_area) {
    areas.covering.insert(areas.covering.end(), inspector.images_.begin(), inspector.images_.end());
  }
  return areas;
}

PageInkInspector::PageInkInspector(const model::ViewTransform& view) : paint(view), view_(view) {}

// Takes a rectangle in page coordinates and stores it in view coordinates. It is not cut to the
// view.
void PageInkInspector::add_ink(const model::Rect& page_rect) {
  if (collect_ink) ink_.push_back(model::rect_to_view(view_, page_rect));
}

void PageInkInspector::on_operator(const content::lex::Operation& operation,
                                   const content::GraphicsState& state, std::size_t form_depth) {
  paint.on_operator(operation, state, form_depth);
}

void PageInkInspector::path_segment(const content::PathSegment& segment, const model::Matrix& ctm) {
  paint.path_segment(segment, ctm);
}

void PageInkInspector::path_painted(const content::PathPainting& painting) {
  // The inner inspector sees every path first, also one that paints nothing, because it has to
  // clear its collected segments.
  paint.path_painted(painting);
  const std::uint8_t kind = kind_of(painting.kind);
  if (kind > 4) return;
  ++paths_;
  if (!painting.bounds) return;
  const content::GraphicsParams& params = painting.state.params;
  // Fill and stroke are judged separately, so a path with a white fill and a black outline still
  // leaves the outline's ink.
  if (is_filling(kind) && !is_light(params.non_stroking_colour)) add_ink(*painting.bounds);
  if (is_stroking(kind) && !is_light(params.stroking_colour)) {
    const model::Matrix& m = params.ctm;
    // Half the line width, scaled by the longer of the matrix's two axis vectors: width 4 under
    // scales 2 and 3 grows each side by 6. The larger scale makes the bounds generous, not tight.
    const double grow =
        params.line_width / 2 * std::fmax(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    const model::Rect& b = *painting.bounds;
    add_ink({b.x1 - grow, b.y1 - grow, b.x2 + grow, b.y2 + grow});
  }
}

void PageInkInspector::shading_painted(const content::ShadingEvent& event) {
  paint.shading_painted(event);
  // A shading paints the whole clip; without one, the whole view.
  if (event.state.params.clip) {
    add_ink(*event.state.params.clip);
  } else if (collect_ink) {
    // Already in view coordinates, so it bypasses add_ink and has to check collect_ink itself.
    ink_.push_back(whole_view(view_));
  }
}

void PageInkInspector::image_placed(const content::ImagePlacement& placement) {
  paint.image_placed(placement);
  const model::Rect square = model::transform_rect({0, 0, 1, 1}, placement.state.params.ctm);
  add_ink(square);
  ++images_;
  // An image wholly outside the view is counted and leaves its ink bounds, but gets no entry among
  // the image rectangles.
  const model::Rect on_page = intersection(model::rect_to_view(view_, square), whole_view(view_));
  if (has_area(on_page)) image_rects_.push_back(on_page);
}

void PageInkInspector::begin_marked_content(const content::MarkedContentEvent& event) {
  paint.begin_marked_content(event);
}

void PageInkInspector::end_marked_content() { paint.end_marked_content(); }

void PageInkInspector::begin_form(const content::FormEvent& event) { paint.begin_form(event); }

void PageInkInspector::end_form(const content::FormEvent& event) { paint.end_form(event); }

}  // namespace osmirapdf::text
