#pragma once

// The value forms that the specs of added content and the argument records of the
// content operations share: colours as components, font references and lists of
// them, alignments, dash styles, normalised rectangles, opacities, points and
// strokes. Each is read through the JSON layer on every path alike, and written
// back by the same tables in the form it reads.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::build {

// Exactly 64 characters "0"-"9", "a"-"f", two to a byte, high half first.
[[nodiscard]] std::optional<BlobId> blob_id_from_hex(std::string_view text);
// The form blob_id_from_hex reads.
[[nodiscard]] std::string blob_id_hex(const BlobId& id);
inline constexpr std::string_view kNotABlobId = "not a blob id (64 lowercase hex digits)";
[[nodiscard]] std::expected<BlobId, std::string> read_blob_id(std::string text);
struct BlobIdForm : json::Mapped<std::string, BlobId, &read_blob_id> {
  static void write(json::Writer& writer, const BlobId& id);
};

// In the order of their indexes.
enum class StandardFont : std::uint8_t { Helvetica, Times, Courier };
using FontRef = std::variant<StandardFont, BlobId>;

// "helvetica", "times", "courier" exactly, or a blob ID.
[[nodiscard]] std::expected<FontRef, std::string> font_ref_from_name(std::string text);
// Written as read: the standard font's name or the blob ID.
struct FontForm : json::Mapped<std::string, FontRef, &font_ref_from_name> {
  static void write(json::Writer& writer, const FontRef& font);
};
// A JSON array of fonts; an empty one is an empty list.
using FontsForm = json::SequenceOf<FontForm>;

// One, three or four components from 0 to 1: gray, RGB or CMYK.
[[nodiscard]] std::expected<content::Colour, std::string> colour_from_components(std::vector<double> components);
struct ColourComponentsForm : json::Mapped<std::vector<double>, content::Colour, &colour_from_components> {
  static void write(json::Writer& writer, const content::Colour& colour);
};

enum class TextAlign : std::uint8_t { Left, Center, Right };
constexpr auto json_enum(json::Tag<TextAlign>) {
  return json::plain_enum<TextAlign>(
      {{"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}});
}

enum class DashStyle : std::uint8_t { Solid, Dashed, Dotted };
constexpr auto json_enum(json::Tag<DashStyle>) {
  return json::plain_enum<DashStyle>(
      {{"solid", DashStyle::Solid}, {"dashed", DashStyle::Dashed}, {"dotted", DashStyle::Dotted}});
}

// [x0, y0, x1, y1], the low corner taking the smaller of each pair.
[[nodiscard]] std::expected<model::Rect, std::string> normalised_rect(std::array<double, 4> corners);
struct RectForm : json::Mapped<std::array<double, 4>, model::Rect, &normalised_rect> {
  static void write(json::Writer& writer, const model::Rect& rect);
};

// A number from 0 (transparent) to 1 (opaque).
[[nodiscard]] std::optional<std::string> opacity_refusal(double opacity);
using OpacityForm = json::Checked<json::Form<double>, &opacity_refusal>;

// A record of the operations' arguments or of a spec: it refuses keys it does not know.
template <class R, class... Fs>
constexpr auto spec_record(std::string_view name, Fs... fields) {
  return json::record<R>(name, {.refuse_unknown = true}, fields...);
}

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
constexpr auto json_record(json::Tag<Point>) {
  return spec_record<Point>("Point", json::required("x", &Point::x), json::required("y", &Point::y));
}

// The outline paint of a shape.
struct Stroke {
  content::Colour color = content::colour::Gray{0};
  double width = 0;
  DashStyle dash = DashStyle::Solid;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};
constexpr auto json_record(json::Tag<Stroke>) {
  return spec_record<Stroke>("Stroke", json::required<ColourComponentsForm>("color", &Stroke::color),
                             json::required("width", &Stroke::width), json::omitted_at_default("dash", &Stroke::dash));
}

// A struct variant of a tagged enum, named "E::V"; it refuses keys it does not know.
template <class R, class... Fs>
constexpr auto spec_variant_record(std::string_view name, Fs... fields) {
  return json::record<R>(name, {.refuse_unknown = true, .variant = true}, fields...);
}

// One run of text with its weight and slant.
struct TextSpan {
  std::string text;
  bool bold = false;
  bool italic = false;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
constexpr auto json_record(json::Tag<TextSpan>) {
  return spec_record<TextSpan>("TextSpan", json::required("text", &TextSpan::text),
                               json::omitted_at_default("bold", &TextSpan::bold),
                               json::omitted_at_default("italic", &TextSpan::italic));
}

// A sized block of runs with its layout settings.
struct TextBlock {
  double width = 0;
  double height = 0;
  std::vector<TextSpan> runs;
  TextAlign align = TextAlign::Left;
  std::vector<FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
  friend bool operator==(const TextBlock&, const TextBlock&) = default;
};
constexpr auto json_record(json::Tag<TextBlock>) {
  return spec_record<TextBlock>(
      "TextBlock", json::required("width", &TextBlock::width), json::required("height", &TextBlock::height),
      json::required("runs", &TextBlock::runs), json::omitted_at_default("align", &TextBlock::align),
      json::omitted_at_default<FontsForm>("fonts", &TextBlock::fonts),
      json::omitted_at_default("size", &TextBlock::size),
      json::omitted_at_default<json::NullOr<ColourComponentsForm>>("color", &TextBlock::color));
}

// The outline a shape follows.
namespace path {

struct Line {
  Point from;
  Point to;
  friend bool operator==(const Line&, const Line&) = default;
};
// A rectangle; a positive radius rounds its corners.
struct Rectangle {
  model::Rect rect;
  double radius = 0;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};
// The ellipse inscribed in the rectangle.
struct Ellipse {
  model::Rect rect;
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
// Closed back to the first point unless `closed` is false.
struct Polygon {
  std::vector<Point> points;
  bool closed = true;
  friend bool operator==(const Polygon&, const Polygon&) = default;
};

constexpr auto json_record(json::Tag<Line>) {
  return spec_variant_record<Line>("PathSpec::Line", json::required("from", &Line::from),
                                   json::required("to", &Line::to));
}
constexpr auto json_record(json::Tag<Rectangle>) {
  return spec_variant_record<Rectangle>("PathSpec::Rect", json::required<RectForm>("rect", &Rectangle::rect),
                                        json::omitted_at_default("radius", &Rectangle::radius));
}
constexpr auto json_record(json::Tag<Ellipse>) {
  return spec_variant_record<Ellipse>("PathSpec::Ellipse", json::required<RectForm>("rect", &Ellipse::rect));
}
constexpr auto json_record(json::Tag<Polygon>) {
  return spec_variant_record<Polygon>("PathSpec::Polygon", json::required("points", &Polygon::points),
                                      json::omitted_at_default("closed", &Polygon::closed));
}

}  // namespace path

using PathSpec = std::variant<path::Line, path::Rectangle, path::Ellipse, path::Polygon>;

namespace path {
constexpr auto json_enum(json::Tag<PathSpec>) {
  return json::externally_tagged<PathSpec>("PathSpec", {"line", "rect", "ellipse", "polygon"});
}
}  // namespace path

// What an added content object is: an image or a page of a PDF sent with the edit, a
// vector shape, or a block of text.
namespace object {

struct Image {
  BlobId blob{};
  std::optional<model::Rect> crop;  // the whole image when absent
  friend bool operator==(const Image&, const Image&) = default;
};
struct Shape {
  PathSpec path;
  std::optional<content::Colour> fill;  // unfilled when absent
  std::optional<Stroke> stroke;         // no outline when absent
  friend bool operator==(const Shape&, const Shape&) = default;
};
// One page of a PDF, from 0.
struct Form {
  BlobId blob{};
  std::uint32_t page = 0;
  friend bool operator==(const Form&, const Form&) = default;
};

constexpr auto json_record(json::Tag<Image>) {
  return spec_variant_record<Image>("ContentObjectSpec::Image", json::required<BlobIdForm>("blob", &Image::blob),
                                    json::omitted_at_default<json::NullOr<RectForm>>("crop", &Image::crop));
}
constexpr auto json_record(json::Tag<Shape>) {
  return spec_variant_record<Shape>("ContentObjectSpec::Shape", json::required("path", &Shape::path),
                                    json::omitted_at_default<json::NullOr<ColourComponentsForm>>("fill", &Shape::fill),
                                    json::omitted_at_default("stroke", &Shape::stroke));
}
constexpr auto json_record(json::Tag<Form>) {
  return spec_variant_record<Form>("ContentObjectSpec::Form", json::required<BlobIdForm>("blob", &Form::blob),
                                   json::required("page", &Form::page));
}

}  // namespace object

using ContentObjectSpec = std::variant<object::Image, object::Shape, object::Form, json::Newtype<TextBlock>>;

namespace object {
constexpr auto json_enum(json::Tag<ContentObjectSpec>) {
  return json::externally_tagged<ContentObjectSpec>("ContentObjectSpec", {"image", "shape", "form", "text"});
}
}  // namespace object

// A whole JSON text holding one spec, with only white space around it, as an added
// object's private record keeps it. The refusal is the reader's, with its position.
[[nodiscard]] json::ReadResult<ContentObjectSpec> read_content_object_spec(std::string_view text);
// The compact text read_content_object_spec reads back into an equal spec: keys in
// their table's order, every one that holds its reader's default left out, numbers
// in their shortest form ("36.0"). It also keys the forms built within one edit.
[[nodiscard]] std::string write_content_object_spec(const ContentObjectSpec& spec);

}  // namespace osmirapdf::build
