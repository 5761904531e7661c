#pragma once

// The specs of added content objects and of page marks, and the value forms that
// they and the argument records of the content operations share: colours as components, font references and lists of
// them, alignments, dash styles, normalised rectangles, opacities, points and
// strokes. Each is read through the JSON layer on every path alike, and written
// back by the same tables in the form it reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The six places of a header, footer or Bates text, in the order of their indexes:
// the top three, then the bottom three, each left, centre, right.
enum class MarkSlot : std::uint8_t { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
constexpr auto json_enum(json::Tag<MarkSlot>) {
  return json::plain_enum<MarkSlot>({{"topLeft", MarkSlot::TopLeft},
                                     {"topCenter", MarkSlot::TopCenter},
                                     {"topRight", MarkSlot::TopRight},
                                     {"bottomLeft", MarkSlot::BottomLeft},
                                     {"bottomCenter", MarkSlot::BottomCenter},
                                     {"bottomRight", MarkSlot::BottomRight}});
}

// In points. Written whole: a spec leaves them out only when all four are 36.
struct MarkMargins {
  double top = 36;
  double right = 36;
  double bottom = 36;
  double left = 36;
  friend bool operator==(const MarkMargins&, const MarkMargins&) = default;
};
constexpr auto json_record(json::Tag<MarkMargins>) {
  return spec_record<MarkMargins>("MarkMargins", json::defaulted("top", &MarkMargins::top),
                                  json::defaulted("right", &MarkMargins::right),
                                  json::defaulted("bottom", &MarkMargins::bottom),
                                  json::defaulted("left", &MarkMargins::left));
}

// What a watermark or background shows.
namespace mark {

// A text mark always carries its size.
struct Text {
  std::string text;
  std::vector<FontRef> fonts;
  double size = 0;
  std::optional<content::Colour> color;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Image {
  BlobId blob{};
  friend bool operator==(const Image&, const Image&) = default;
};

constexpr auto json_record(json::Tag<Text>) {
  return spec_variant_record<Text>("MarkContent::Text", json::required("text", &Text::text),
                                   json::omitted_at_default<FontsForm>("fonts", &Text::fonts),
                                   json::required("size", &Text::size),
                                   json::omitted_at_default<json::NullOr<ColourComponentsForm>>("color", &Text::color));
}
constexpr auto json_record(json::Tag<Image>) {
  return spec_variant_record<Image>("MarkContent::Image", json::required<BlobIdForm>("blob", &Image::blob));
}

}  // namespace mark

using MarkContent = std::variant<mark::Text, mark::Image>;

namespace mark {
constexpr auto json_enum(json::Tag<MarkContent>) {
  return json::externally_tagged<MarkContent>("MarkContent", {"text", "image"});
}
}  // namespace mark

// A watermark's or a background's: which of the two it is, is the mark's kind.
struct WatermarkSpec {
  MarkContent mark;
  double opacity = 1;
  double angle = 0;  // degrees
  bool hideable = false;
  friend bool operator==(const WatermarkSpec&, const WatermarkSpec&) = default;
};
constexpr auto json_record(json::Tag<WatermarkSpec>) {
  return spec_record<WatermarkSpec>("WatermarkSpec", json::required("mark", &WatermarkSpec::mark),
                                    json::omitted_at_default<OpacityForm>("opacity", &WatermarkSpec::opacity),
                                    json::omitted_at_default("angle", &WatermarkSpec::angle),
                                    json::omitted_at_default("hideable", &WatermarkSpec::hideable));
}

// The texts of the six slots in their order; none leaves a slot empty.
using MarkSlotTexts = std::array<std::optional<std::string>, 6>;
// Only the array of all six: a shorter one is refused as "an array of length 6".
struct SlotTextsForm : json::Form<MarkSlotTexts> {
  static void write(json::Writer& writer, const MarkSlotTexts& slots);
};

// The placeholders of the slot texts are filled in as each page is marked: the
// date and file texts stand for {date} and {file}.
struct HeaderFooterSpec {
  MarkSlotTexts slots;
  std::vector<FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
  MarkMargins margins;
  std::string date;
  std::string file;
  friend bool operator==(const HeaderFooterSpec&, const HeaderFooterSpec&) = default;
};
constexpr auto json_record(json::Tag<HeaderFooterSpec>) {
  return spec_record<HeaderFooterSpec>(
      "HeaderFooterSpec", json::required<SlotTextsForm>("slots", &HeaderFooterSpec::slots),
      json::omitted_at_default<FontsForm>("fonts", &HeaderFooterSpec::fonts),
      json::omitted_at_default("size", &HeaderFooterSpec::size),
      json::omitted_at_default<json::NullOr<ColourComponentsForm>>("color", &HeaderFooterSpec::color),
      json::omitted_at_default("margins", &HeaderFooterSpec::margins),
      json::omitted_at_default("date", &HeaderFooterSpec::date),
      json::omitted_at_default("file", &HeaderFooterSpec::file));
}

// Numbers from `start`, at least `digits` digits each, between the prefix and the
// suffix, in one slot. The ranges (at most 20 digits) are the marking's to check.
struct BatesSpec {
  std::string prefix;
  std::uint64_t start = 0;
  std::uint8_t digits = 6;
  std::string suffix;
  MarkSlot slot = MarkSlot::TopLeft;
  std::vector<FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
  MarkMargins margins;
  friend bool operator==(const BatesSpec&, const BatesSpec&) = default;
};
constexpr auto json_record(json::Tag<BatesSpec>) {
  return spec_record<BatesSpec>(
      "BatesSpec", json::omitted_at_default("prefix", &BatesSpec::prefix), json::required("start", &BatesSpec::start),
      json::omitted_at_default("digits", &BatesSpec::digits),
      json::omitted_at_default("suffix", &BatesSpec::suffix), json::required("slot", &BatesSpec::slot),
      json::omitted_at_default<FontsForm>("fonts", &BatesSpec::fonts),
      json::omitted_at_default("size", &BatesSpec::size),
      json::omitted_at_default<json::NullOr<ColourComponentsForm>>("color", &BatesSpec::color),
      json::omitted_at_default("margins", &BatesSpec::margins));
}

// A page mark's spec under the name of its kind: watermark, background (both a
// WatermarkSpec), header and footer, or Bates numbers.
using PageMarkSpec = std::variant<json::Newtype<WatermarkSpec>, json::Newtype<WatermarkSpec>,
                                  json::Newtype<HeaderFooterSpec>, json::Newtype<BatesSpec>>;
enum class MarkKind : std::uint8_t { Watermark, Background, HeaderFooter, Bates };
constexpr auto json_enum(json::Tag<PageMarkSpec>) {
  return json::externally_tagged<PageMarkSpec>("PageMarkSpec", {"watermark", "background", "headerFooter", "bates"});
}
// The kind is the mark's alternative in the variant.
[[nodiscard]] constexpr MarkKind mark_kind(const PageMarkSpec& spec) { return static_cast<MarkKind>(spec.index()); }
template <MarkKind K, class Spec>
[[nodiscard]] PageMarkSpec page_mark(Spec spec) {
  return PageMarkSpec(std::in_place_index<static_cast<std::size_t>(K)>, json::Newtype<Spec>{std::move(spec)});
}

// A whole JSON text holding one mark spec, as a mark's private record keeps it: a
// key given twice is refused here, while a log's parse keeps its last value.
[[nodiscard]] json::ReadResult<PageMarkSpec> read_page_mark_spec(std::string_view text);
// The compact text read_page_mark_spec reads back into an equal spec.
[[nodiscard]] std::string write_page_mark_spec(const PageMarkSpec& spec);
// The parts, for a writer that builds an object of its own: a watermark's or a
// background's content object, and the "margins" and "fonts" keys with their values.
void write_watermark_spec(json::Writer& writer, const WatermarkSpec& spec);
void write_margins(json::Writer& writer, const MarkMargins& margins);
void write_fonts(json::Writer& writer, const std::vector<FontRef>& fonts);

}  // namespace osmirapdf::build
