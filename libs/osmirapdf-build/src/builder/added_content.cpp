/*
 * Builds the object for one piece of added content in the target store and returns its id. The
 * variant held in the request picks the route: an image is decoded, written and wrapped, a shape
 * is drawn on a canvas, a form hands over to build_page_form, and text is laid out in lines and
 * drawn as a block. The request also carries what some routes need, such as the blobs, the source
 * document and the colour mode. Refusals and errors passed on from helpers leave as the same
 * cos::ReadError, so the caller has one error type to handle.
 */
#include "osmirapdf/build/builder/added_content.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "builder/page_form.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/path.hpp"
#include "osmirapdf/build/appearance/text_block.hpp"
#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::build {

namespace {

std::unexpected<cos::ReadError> refused(std::string_view message) {
  return std::unexpected(cos::ReadError::invalid_structure(std::string(kAddedContentPlace), std::string(message)));
}

CanvasBox box_of(const model::Rect& rect) { return {rect.x1, rect.y1, rect.x2, rect.y2}; }

std::expected<syntax::ObjectId, cos::ReadError> build_image(cos::ObjectStore& store, const object::Image& image,
                                                            const EditBlobs* blobs) {
  // A blob that yields no decoded image ends here, before anything is written to the store.
  const SharedImage decoded = stamp_image(ImageStamp{.image = image.blob}, blobs);
  if (!decoded) return refused(kNotAnImage);
  auto written = write_image_xobject(store, *decoded);
  if (!written) {
    // The write error may or may not hold a ReadError. One that does is passed on unchanged, so
    // its cause stays visible; any other becomes the not-an-image refusal.
    if (const cos::ReadError* error = written.error().read_error()) return std::unexpected(*error);
    return refused(kNotAnImage);
  }
  // The crop, in the same top-down fractions, is the box, so it clips the image.
  return wrap_xobject(store, "Im0", *written, top_down_matrix(decoded->orientation),
                      box_of(image.crop.value_or(model::Rect{0, 0, 1, 1})));
}

// The least and greatest of the coordinates that are numbers.
class Extent {
 public:
  // Each axis is judged alone: add(NaN, 5) leaves the x range as it was and still widens y to take
  // in 5.
  void add(double x, double y) {
    if (!std::isnan(x)) widen(x, min_x_, max_x_);
    if (!std::isnan(y)) widen(y, min_y_, max_y_);
  }
  // Coordinates 10 and 30 with a margin of 2 give 8 to 32. An axis that never received a number
  // gives 0 for both ends, and no margin is applied to it.
  CanvasBox box(double margin) const {
    const auto low = [&](const std::optional<double>& v) { return v ? *v - margin : 0; };
    const auto high = [&](const std::optional<double>& v) { return v ? *v + margin : 0; };
    return {low(min_x_), low(min_y_), high(max_x_), high(max_y_)};
  }

 private:
  static void widen(double v, std::optional<double>& low, std::optional<double>& high) {
    // The first value sets both ends and later ones can only widen them, so corners may arrive in
    // either order and the box still comes out with low before high.
    low = low ? std::min(*low, v) : v;
    high = high ? std::max(*high, v) : v;
  }
  std::optional<double> min_x_, min_y_, max_x_, max_y_;
};

// The centre of two coordinates, halved first where their sum would overflow.
double midpoint(double a, double b) {
  // Half of the largest double. Two values within it can be added without overflow; if either lies
  // beyond it, both are halved first. With a and b at 1.5e308 the sum would be infinite, while
  // 7.5e307 + 7.5e307 gives 1.5e308.
  constexpr double kHalfMax = 8.988465674311579e307;
  return std::abs(a) > kHalfMax || std::abs(b) > kHalfMax ? a / 2 + b / 2 : (a + b) / 2;
}

// The path of a shape; its extent before the stroke widens it.
Extent write_path(ContentWriter& content, const PathSpec& path) {
  Extent extent;
  std::visit(syntax::Overloaded{
                 [&](const path::Line& line) {
                   // The operators in this visitor only construct the path. Nothing is painted
                   // until build_shape writes the painting operator after it.
                   content.op("m", {line.from.x, line.from.y});
                   content.op("l", {line.to.x, line.to.y});
                   extent.add(line.from.x, line.from.y);
                   extent.add(line.to.x, line.to.y);
                 },
                 [&](const path::Rectangle& shape) {
                   const model::Rect& r = shape.rect;
                   extent.add(r.x1, r.y1);
                   extent.add(r.x2, r.y2);
                   const double radius = shape.radius;
                   // Written as a negated test so that a NaN radius, for which every comparison is
                   // false, also takes the plain rectangle.
                   if (!(radius > 0)) {
                     content.op("re", {r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1});
                     return;
                   }
                   // The corner control distance that draws each quarter circle as
                   // the producers of rounded frames do.
                   const double k = 0.44771525 * radius;
                   // The path starts after the first corner's curve and goes round by the x2 side,
                   // so the last curve ends where it began. Control points are measured from the
                   // corner: a radius of 10 gives k of about 4.48, which leaves 5.52 between a
                   // control point and the end of its arc.
                   content.op("m", {r.x1 + radius, r.y1});
                   content.op("l", {r.x2 - radius, r.y1});
                   content.op("c", {r.x2 - k, r.y1, r.x2, r.y1 + k, r.x2, r.y1 + radius});
                   content.op("l", {r.x2, r.y2 - radius});
                   content.op("c", {r.x2, r.y2 - k, r.x2 - k, r.y2, r.x2 - radius, r.y2});
                   content.op("l", {r.x1 + radius, r.y2});
                   content.op("c", {r.x1 + k, r.y2, r.x1, r.y2 - k, r.x1, r.y2 - radius});
                   content.op("l", {r.x1, r.y1 + radius});
                   content.op("c", {r.x1, r.y1 + k, r.x1 + k, r.y1, r.x1 + radius, r.y1});
                   content.op("h");
                 },
                 [&](const path::Ellipse& shape) {
                   const model::Rect& r = shape.rect;
                   extent.add(r.x1, r.y1);
                   extent.add(r.x2, r.y2);
                   PathPen pen(content);
                   ellipse_path(pen, midpoint(r.x1, r.x2), midpoint(r.y1, r.y2), (r.x2 - r.x1) / 2,
                                (r.y2 - r.y1) / 2);
                 },
                 [&](const path::Polygon& polygon) {
                   for (std::size_t i = 0; i < polygon.points.size(); ++i) {
                     const Point& p = polygon.points[i];
                     content.op(i == 0 ? "m" : "l", {p.x, p.y});
                     extent.add(p.x, p.y);
                   }
                   // An empty polygon has written no "m", so there is no current point for "h" to
                   // close.
                   if (polygon.closed && !polygon.points.empty()) content.op("h");
                 },
             },
             path);
  return extent;
}

// Must run before write_path, because PDF does not allow graphics state operators between the
// construction of a path and its painting.
void write_stroke_state(ContentWriter& content, const Stroke& stroke, ColourModel mode, bool rectangle) {
  write_stroke_colour(convert_colour(stroke.color, mode), content);
  const double w = stroke.width;
  content.op("w", {w});
  if (stroke.dash == DashStyle::Dotted) {
    // Round caps turn each zero-length dash into a dot as wide as the line. With a width of 3 the
    // pattern is [0 6]: dots 3 across, centres 6 apart, gaps of 3.
    content.op("J", {1});
    const double dots[] = {0, 2 * w};
    content.number_array(dots).number(0).op("d");
  } else if (stroke.dash == DashStyle::Dashed) {
    // The caps stay at the butt default here, so dashes and gaps come out equal: a width of 2
    // gives 6 on and 6 off.
    const double dashes[] = {3 * w, 3 * w};
    content.number_array(dashes).number(0).op("d");
  }
  // Other shapes get round joins. A rectangle keeps the default mitre join, which leaves its
  // corners square.
  if (!rectangle) content.op("j", {1});
}

std::expected<syntax::ObjectId, cos::ReadError> build_shape(cos::ObjectStore& store, const object::Shape& shape,
                                                            ColourModel mode) {
  AppearanceCanvas canvas = begin_canvas({}, 1, false);
  ContentWriter& content = canvas.content;
  if (shape.stroke) {
    write_stroke_state(content, *shape.stroke, mode, std::holds_alternative<path::Rectangle>(shape.path));
  }
  if (shape.fill) write_fill_colour(convert_colour(*shape.fill, mode), content);
  const Extent extent = write_path(content, shape.path);
  // "B" fills first and strokes second, so the half of the line that lies inside the shape stays
  // visible over the fill.
  content.op(!shape.fill ? "S" : shape.stroke ? "B" : "f");
  // The whole width, not half: a box that holds the stroke's joins and caps too.
  canvas.box = extent.box(shape.stroke ? shape.stroke->width : 0);
  auto finished = finish_canvas(std::move(canvas), store);
  if (!finished) return std::unexpected(std::move(finished.error()));
  return finished->id;
}

std::expected<syntax::ObjectId, cos::ReadError> build_text(cos::ObjectStore& store, const TextBlock& block,
                                                           ColourModel mode,
                                                           std::unique_ptr<AppearanceServiceState>* state) {
  const TextBlockLayout layout = split_text_lines(block);
  // A null state means the caller keeps none. The cast also gives null for an empty pointer, so
  // both an empty holder and one with another kind of state receive a fresh EmptyAppearanceState,
  // while an existing one is kept.
  if (state != nullptr && dynamic_cast<const EmptyAppearanceState*>(state->get()) == nullptr) {
    *state = std::make_unique<EmptyAppearanceState>();
  }
  return draw_text_block(store, layout, layout.colour, 1, mode);
}

}  // namespace

std::expected<syntax::ObjectId, cos::ReadError> build_added_content(cos::ObjectStore& store,
                                                                    const AddedContentRequest& request,
                                                                    std::unique_ptr<AppearanceServiceState>* state) {
  return std::visit(
      syntax::Overloaded{
          [&](const object::Image& image) { return build_image(store, image, request.blobs); },
          [&](const object::Shape& shape) { return build_shape(store, shape, request.colour_mode); },
          [&](const object::Form& form) -> std::expected<syntax::ObjectId, cos::ReadError> {
            // The source document is a pointer that may be null, and this is the route that
            // dereferences it, so the check has to come first.
            if (request.source == nullptr) return refused(kPageWithoutSource);
            return build_page_form(store, *request.source, form.page);
          },
          [&](const json::Newtype<TextBlock>& text) {
            return build_text(store, text.value, request.colour_mode, state);
          },
      },
      request.spec);
}

}  // namespace osmirapdf::build
