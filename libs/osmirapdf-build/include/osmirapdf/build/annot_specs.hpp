/*
 * Turns the JSON of a new annotation into plain value types by tables built at compile time. Each
 * record type stands beside a json_record that ties its keys to its members, and each enum or
 * variant has a json_enum that ties names to values or alternatives. For an annotation the "type"
 * key picks the alternative of AnnotSpec, and that alternative's record then reads the remaining
 * keys. A key marked defaulted may be left out, and the member initialiser then supplies the
 * value. Forms such as NormalRectForm and HexColourForm first read a simpler value and then pass
 * it through a function that converts or refuses it.
 */
#pragma once

// What an added annotation is, kind by kind, with every default filled in as it is
// read, and the value forms the annotation and link records share: the rectangle,
// single points and points in lists, quadrilaterals, "#rrggbb" colours and PDF dates.
// Reading checks forms and names only; whether the geometry can be drawn is for the
// drawing to say.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/border.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::build {

// {x0, y0, x1, y1} or [x0, y0, x1, y1], normalised as it is read: the low corner
// takes the smaller of each pair. It may be empty.
struct WireRect {
  // The order of these corners holds only for a rectangle read through NormalRectForm; one built
  // in C++ keeps whatever it is given.
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const WireRect&, const WireRect&) = default;
};
// Reads the four numbers as they come, without ordering them. A field that needs the low corner
// first must name NormalRectForm, as each WireRect field below does. The order of the entries is
// also the order of the array form, so it is part of the format.
constexpr auto json_record(json::Tag<WireRect>) {
  return spec_record<WireRect>("Wire", json::required("x0", &WireRect::x0), json::required("y0", &WireRect::y0),
                               json::required("x1", &WireRect::x1), json::required("y1", &WireRect::y1));
}
// Runs after the four numbers have been read: 10, 20, 5, 2 becomes x0 = 5, y0 = 2, x1 = 10, y1 =
// 20. Each axis is ordered by itself, so any two opposite corners describe the same rectangle. A
// refusal comes back as the error text.
[[nodiscard]] std::expected<WireRect, std::string> normalised_wire(WireRect rect);
using NormalRectForm = json::Mapped<WireRect, WireRect, &normalised_wire>;

// A point standing alone (where a note sits, where a line starts); points in lists
// are Point.
struct WirePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const WirePoint&, const WirePoint&) = default;
};
// Shares the record name "Wire" with WireRect, so the name alone does not tell the two apart. Both
// coordinates must be present; the zeros above serve only values built in C++.
constexpr auto json_record(json::Tag<WirePoint>) {
  return spec_record<WirePoint>("Wire", json::required("x", &WirePoint::x), json::required("y", &WirePoint::y));
}

// Exactly four points, in the order given.
using Quad = std::array<Point, 4>;

// All zeros is black, and RedactLook relies on this for its default fill.
struct RgbBytes {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const RgbBytes&, const RgbBytes&) = default;
};
// "#" and six hexadecimal digits of either case.
[[nodiscard]] std::expected<RgbBytes, std::string> read_hex_colour(std::string text);
using HexColourForm = json::Mapped<std::string, RgbBytes, &read_hex_colour>;

// Gives either the parsed date or the text of the refusal. Used through PdfDateForm, so a date
// that cannot be read fails the record that holds it rather than being dropped.
[[nodiscard]] std::expected<syntax::PdfDate, std::string> read_pdf_date(std::string text);
using PdfDateForm = json::Mapped<std::string, syntax::PdfDate, &read_pdf_date>;

using OptionalColourForm = json::NullOr<ColourComponentsForm>;

enum class TextMarkupKind : std::uint8_t { Highlight, Underline, StrikeOut, Squiggly };
// Each row pairs a name with its value outright, so the rows may be reordered without changing
// what is read. This differs from the variant tables below, where names go by position. An
// enumerator without a row has no name to be read by.
constexpr auto json_enum(json::Tag<TextMarkupKind>) {
  return json::plain_enum<TextMarkupKind>({{"highlight", TextMarkupKind::Highlight},
                                           {"underline", TextMarkupKind::Underline},
                                           {"strikeOut", TextMarkupKind::StrikeOut},
                                           {"squiggly", TextMarkupKind::Squiggly}});
}
// Note is the icon taken when a new note names none; see annot_spec::Note.
enum class NoteIcon : std::uint8_t { Note, Comment, Key, Help, Paragraph, NewParagraph, Insert };
constexpr auto json_enum(json::Tag<NoteIcon>) {
  return json::plain_enum<NoteIcon>({{"note", NoteIcon::Note},
                                     {"comment", NoteIcon::Comment},
                                     {"key", NoteIcon::Key},
                                     {"help", NoteIcon::Help},
                                     {"paragraph", NoteIcon::Paragraph},
                                     {"newParagraph", NoteIcon::NewParagraph},
                                     {"insert", NoteIcon::Insert}});
}
enum class CaretSymbol : std::uint8_t { None, Paragraph };
// "none" is a name to be sent like the other; in a new caret, leaving the key out gives the same
// value, while in a patch leaving it out keeps the old symbol.
constexpr auto json_enum(json::Tag<CaretSymbol>) {
  return json::plain_enum<CaretSymbol>({{"none", CaretSymbol::None}, {"paragraph", CaretSymbol::Paragraph}});
}
enum class ShapeKind : std::uint8_t { Square, Circle };
constexpr auto json_enum(json::Tag<ShapeKind>) {
  return json::plain_enum<ShapeKind>({{"square", ShapeKind::Square}, {"circle", ShapeKind::Circle}});
}
// One record serves both kinds, told apart by this value. The patch for them has no kind, so an
// update cannot turn one into the other.
enum class PolyKind : std::uint8_t { Polygon, PolyLine };
constexpr auto json_enum(json::Tag<PolyKind>) {
  return json::plain_enum<PolyKind>({{"polygon", PolyKind::Polygon}, {"polyLine", PolyKind::PolyLine}});
}
enum class LineEnding : std::uint8_t {
  None,
  Square,
  Circle,
  Diamond,
  OpenArrow,
  ClosedArrow,
  Butt,
  ROpenArrow,
  RClosedArrow,
  Slash
};
// The names are the enumerators with the first letter in lower case, also where two capitals meet:
// ROpenArrow is read from "rOpenArrow".
constexpr auto json_enum(json::Tag<LineEnding>) {
  return json::plain_enum<LineEnding>({{"none", LineEnding::None},
                                       {"square", LineEnding::Square},
                                       {"circle", LineEnding::Circle},
                                       {"diamond", LineEnding::Diamond},
                                       {"openArrow", LineEnding::OpenArrow},
                                       {"closedArrow", LineEnding::ClosedArrow},
                                       {"butt", LineEnding::Butt},
                                       {"rOpenArrow", LineEnding::ROpenArrow},
                                       {"rClosedArrow", LineEnding::RClosedArrow},
                                       {"slash", LineEnding::Slash}});
}
// Start, then end.
using LineEndings = std::array<LineEnding, 2>;
enum class FileAttachmentIcon : std::uint8_t { Paperclip, PushPin, Graph, Tag };
constexpr auto json_enum(json::Tag<FileAttachmentIcon>) {
  return json::plain_enum<FileAttachmentIcon>({{"paperclip", FileAttachmentIcon::Paperclip},
                                               {"pushPin", FileAttachmentIcon::PushPin},
                                               {"graph", FileAttachmentIcon::Graph},
                                               {"tag", FileAttachmentIcon::Tag}});
}
// The style of a stamp made of text lines only; standard and image stamps carry none.
enum class DynamicStampStyle : std::uint8_t { Green, Red, Blue };
constexpr auto json_enum(json::Tag<DynamicStampStyle>) {
  return json::plain_enum<DynamicStampStyle>(
      {{"green", DynamicStampStyle::Green}, {"red", DynamicStampStyle::Red}, {"blue", DynamicStampStyle::Blue}});
}
enum class StandardStamp : std::uint8_t {
  Approved,
  Experimental,
  NotApproved,
  AsIs,
  Expired,
  NotForPublicRelease,
  Confidential,
  Final,
  Sold,
  Departmental,
  ForComment,
  TopSecret,
  Draft,
  ForPublicRelease,
  Reviewed,
  Void
};
// These names are the values under the "standard" key of a stamp, as in {"standard":
// "notApproved"}.
constexpr auto json_enum(json::Tag<StandardStamp>) {
  return json::plain_enum<StandardStamp>({{"approved", StandardStamp::Approved},
                                          {"experimental", StandardStamp::Experimental},
                                          {"notApproved", StandardStamp::NotApproved},
                                          {"asIs", StandardStamp::AsIs},
                                          {"expired", StandardStamp::Expired},
                                          {"notForPublicRelease", StandardStamp::NotForPublicRelease},
                                          {"confidential", StandardStamp::Confidential},
                                          {"final", StandardStamp::Final},
                                          {"sold", StandardStamp::Sold},
                                          {"departmental", StandardStamp::Departmental},
                                          {"forComment", StandardStamp::ForComment},
                                          {"topSecret", StandardStamp::TopSecret},
                                          {"draft", StandardStamp::Draft},
                                          {"forPublicRelease", StandardStamp::ForPublicRelease},
                                          {"reviewed", StandardStamp::Reviewed},
                                          {"void", StandardStamp::Void}});
}

// One stroke of ink; a width per point, when given, in single precision.
struct InkStroke {
  std::vector<Point> points;
  // Absent and empty are different values here, and two strokes that differ only in that compare
  // unequal. The record does not tie the number of widths to the number of points.
  std::optional<std::vector<float>> widths;
  friend bool operator==(const InkStroke&, const InkStroke&) = default;
};
constexpr auto json_record(json::Tag<InkStroke>) {
  return spec_record<InkStroke>("InkStroke", json::required("points", &InkStroke::points),
                                json::defaulted("widths", &InkStroke::widths));
}

// The leader of a line mark. Its absence is expressed by the empty optional in LineMark, not by a
// length of zero.
struct Leader {
  double length = 0;
  double extension = 0;
  double offset = 0;
  friend bool operator==(const Leader&, const Leader&) = default;
};
// Only the length must be given: {"length": 12} reads as length 12, extension 0, offset 0.
constexpr auto json_record(json::Tag<Leader>) {
  return spec_record<Leader>("Leader", json::required("length", &Leader::length),
                             json::defaulted("extension", &Leader::extension),
                             json::defaulted("offset", &Leader::offset));
}

// How a free text box is meant: a plain box, a callout with its line, or typed text.
namespace free_text_intent {
// Holds nothing; which alternative the variant holds is the whole of the information. As the first
// alternative it is also what a default FreeTextIntent holds, so a text box with no intent given
// is a plain one.
struct TextBox {
  friend bool operator==(const TextBox&, const TextBox&) = default;
};
struct Callout {
  std::vector<Point> line;
  // Differs from the line and poly marks, whose ends default to None: a callout that names no end
  // gets an open arrow.
  LineEnding end = LineEnding::OpenArrow;
  friend bool operator==(const Callout&, const Callout&) = default;
};
constexpr auto json_record(json::Tag<Callout>) {
  return spec_record<Callout>("Callout", json::required("line", &Callout::line),
                              json::defaulted("end", &Callout::end));
}
struct Typewriter {
  friend bool operator==(const Typewriter&, const Typewriter&) = default;
};
}  // namespace free_text_intent

using FreeTextIntent =
    std::variant<free_text_intent::TextBox, free_text_intent::Callout, free_text_intent::Typewriter>;

namespace free_text_intent {
// The plain intents ignore other keys of their object and take nothing after their
// name in the array form.
constexpr auto json_enum(json::Tag<FreeTextIntent>) {
  // The names go by position to the alternatives of the variant, so both lists must change
  // together. The function stands in the namespace of the alternatives because argument-dependent
  // lookup on the variant searches there, and not in the enclosing build namespace.
  return json::internally_tagged<FreeTextIntent>("FreeTextIntent", "type", {"textBox", "callout", "typewriter"});
}
}  // namespace free_text_intent

// What a stamp shows: a standard stamp by its name, an image sent with the edit, or
// lines of text of a style.
struct DynamicStamp {
  std::vector<std::string> lines;
  DynamicStampStyle style = DynamicStampStyle::Blue;
  friend bool operator==(const DynamicStamp&, const DynamicStamp&) = default;
};
// The lines must be given, the style need not be: {"dynamic": {"lines": ["Seen"]}} makes a blue
// stamp with one line.
constexpr auto json_record(json::Tag<DynamicStamp>) {
  return spec_record<DynamicStamp>("DynamicStamp", json::required("lines", &DynamicStamp::lines),
                                   json::defaulted("style", &DynamicStamp::style));
}
// Has no json_record, since it is not read as an object with an "image" key of its own; the Form
// specialisation below reads the bare blob id in its place.
struct ImageStamp {
  BlobId image{};
  friend bool operator==(const ImageStamp&, const ImageStamp&) = default;
};

namespace stamp_kind {
using Standard = json::Newtype<StandardStamp>;
using Image = ImageStamp;
using Dynamic = json::Newtype<DynamicStamp>;
}  // namespace stamp_kind

using StampKind = std::variant<stamp_kind::Standard, stamp_kind::Image, stamp_kind::Dynamic>;

}  // namespace osmirapdf::build

namespace osmirapdf::json {
// Must be declared before anything makes the compiler instantiate the general Form for ImageStamp,
// which is why the build namespace is closed here and reopened afterwards, ahead of the stamp
// record that needs it.
template <>
struct Form<build::ImageStamp> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, build::ImageStamp& out) {
    // Reads straight into the one member and hands on the result unchanged, so a bad id is refused
    // with the blob id's own message.
    return build::BlobIdForm::read(source, out.image);
  }
};
// Carries one value of its own, so a bare name is refused as a newtype variant is.
template <>
inline constexpr bool kIsNewtype<build::ImageStamp> = true;

// The kinds are the keys of a one-key object; found through the first alternative.
constexpr auto json_enum(Tag<build::StampKind>) {
  // Names go by position: "standard" to the first alternative, "image" to the second, "dynamic" to
  // the third. The key carries the kind and its value the content, as in {"standard": "draft"},
  // unlike the "type" key used by the other variants here.
  return externally_tagged<build::StampKind>("StampKind", {"standard", "image", "dynamic"});
}
}  // namespace osmirapdf::json

namespace osmirapdf::build {

// The file's content is named by its blob id; the rest describes it. The same type serves a new
// attachment and a patch, and a patch that gives a file gives a whole one: file and name are
// required there too, and details left out are not taken from the old file.
struct FileToAttach {
  BlobId file{};
  std::string name;
  std::string mime;
  std::optional<std::string> description;
  std::optional<syntax::PdfDate> created;
  std::optional<syntax::PdfDate> modified;
  friend bool operator==(const FileToAttach&, const FileToAttach&) = default;
};
// A mime left out stays an empty string and cannot be told from one sent empty, whereas
// description and the dates are optionals and keep that difference. For the dates, null counts as
// left out, but a text that is no date is refused.
constexpr auto json_record(json::Tag<FileToAttach>) {
  return spec_record<FileToAttach>(
      "FileToAttach", json::required<BlobIdForm>("file", &FileToAttach::file),
      json::required("name", &FileToAttach::name), json::defaulted("mime", &FileToAttach::mime),
      json::defaulted("description", &FileToAttach::description),
      json::defaulted<json::NullOr<PdfDateForm>>("created", &FileToAttach::created),
      json::defaulted<json::NullOr<PdfDateForm>>("modified", &FileToAttach::modified));
}

// What a redaction mark covers: text by the quadrilaterals of its lines, or an area.
namespace redact_area {
struct Text {
  std::vector<Quad> quads;
  friend bool operator==(const Text&, const Text&) = default;
};
// Named with its variant in front, since Text alone would say little in a refusal.
constexpr auto json_record(json::Tag<Text>) {
  return spec_variant_record<Text>("RedactArea::Text", json::required("quads", &Text::quads));
}
struct Area {
  WireRect rect;
  friend bool operator==(const Area&, const Area&) = default;
};
// The rectangle passes through NormalRectForm, so its corners may come in any order.
constexpr auto json_record(json::Tag<Area>) {
  return spec_variant_record<Area>("RedactArea::Area", json::required<NormalRectForm>("rect", &Area::rect));
}
}  // namespace redact_area

using RedactArea = std::variant<redact_area::Text, redact_area::Area>;

namespace redact_area {
// The tag sits among the fields of the chosen record: {"type": "text", "quads": [...]} or {"type":
// "area", "rect": [...]}. As elsewhere, the names follow the order of the alternatives.
constexpr auto json_enum(json::Tag<RedactArea>) {
  return json::internally_tagged<RedactArea>("RedactArea", "type", {"text", "area"});
}
}  // namespace redact_area

// How a redacted place looks: black by default, with no overlay text.
struct RedactLook {
  RgbBytes fill;
  std::optional<std::string> overlay_text;
  bool repeat = false;
  friend bool operator==(const RedactLook&, const RedactLook&) = default;
};
// The fill uses HexColourForm without NullOr: it may be left out, but null is not a colour. The
// patch wraps the same form in NullOr, because there null means to keep the old fill.
constexpr auto json_record(json::Tag<RedactLook>) {
  return spec_record<RedactLook>("RedactLook", json::defaulted<HexColourForm>("fill", &RedactLook::fill),
                                 json::defaulted("overlayText", &RedactLook::overlay_text),
                                 json::defaulted("repeat", &RedactLook::repeat));
}

// The eleven kinds. Each is a record of its own, named by its own name in refusals.
namespace annot_spec {
// One record for all four markup kinds. The patch of the same name carries only quads, so the kind
// is settled when the mark is added.
struct TextMarkup {
  TextMarkupKind kind = TextMarkupKind::Highlight;
  std::vector<Quad> quads;
  friend bool operator==(const TextMarkup&, const TextMarkup&) = default;
};
// The kind must be sent even though the member has an initialiser; Highlight is only what a value
// built in C++ starts with.
constexpr auto json_record(json::Tag<TextMarkup>) {
  return spec_record<TextMarkup>("TextMarkup", json::required("kind", &TextMarkup::kind),
                                 json::required("quads", &TextMarkup::quads));
}
// The place is needed only here: the patch for notes has icon and open but no point, so it cannot
// move the note.
struct Note {
  WirePoint at;
  NoteIcon icon = NoteIcon::Note;
  bool open = false;
  friend bool operator==(const Note&, const Note&) = default;
};
constexpr auto json_record(json::Tag<Note>) {
  return spec_record<Note>("Note", json::required("at", &Note::at), json::defaulted("icon", &Note::icon),
                           json::defaulted("open", &Note::open));
}
struct Caret {
  WireRect rect;
  CaretSymbol symbol = CaretSymbol::None;
  friend bool operator==(const Caret&, const Caret&) = default;
};
// Without a symbol the caret takes None; the rectangle has no default and must be sent.
constexpr auto json_record(json::Tag<Caret>) {
  return spec_record<Caret>("Caret", json::required<NormalRectForm>("rect", &Caret::rect),
                            json::defaulted("symbol", &Caret::symbol));
}
// The order of the strokes is part of the value, because a patch names the strokes to remove by
// their place in this list.
struct Ink {
  std::vector<InkStroke> strokes;
  // The width of the mark as a whole; a stroke may bring widths per point besides.
  double width = 1;
  bool smoothing = true;
  friend bool operator==(const Ink&, const Ink&) = default;
};
constexpr auto json_record(json::Tag<Ink>) {
  return spec_record<Ink>("Ink", json::required("strokes", &Ink::strokes), json::defaulted("width", &Ink::width),
                          json::defaulted("smoothing", &Ink::smoothing));
}
struct Shape {
  ShapeKind kind = ShapeKind::Square;
  WireRect rect;
  std::optional<content::Colour> interior;
  Border border;
  friend bool operator==(const Shape&, const Shape&) = default;
};
// For interior, null and a missing key both give the empty optional, which means no interior
// colour. In the patch the two differ: a missing key keeps the colour and null removes it.
constexpr auto json_record(json::Tag<Shape>) {
  return spec_record<Shape>("Shape", json::required("kind", &Shape::kind),
                            json::required<NormalRectForm>("rect", &Shape::rect),
                            json::defaulted<OptionalColourForm>("interior", &Shape::interior),
                            json::defaulted("border", &Shape::border));
}
// The tag for this kind is "line", while refusals name it "LineMark". The ends follow the
// direction from the first point to the second: {None, OpenArrow} belongs to a line with its arrow
// at the end point.
struct LineMark {
  WirePoint from;
  WirePoint to;
  LineEndings ends{LineEnding::None, LineEnding::None};
  std::optional<content::Colour> interior;
  Border border;
  std::optional<Leader> leader;
  friend bool operator==(const LineMark&, const LineMark&) = default;
};
// Only the two points are required. A line sent with nothing else has no endings, no interior, no
// leader and the default border.
constexpr auto json_record(json::Tag<LineMark>) {
  return spec_record<LineMark>("LineMark", json::required("from", &LineMark::from),
                               json::required("to", &LineMark::to), json::defaulted("ends", &LineMark::ends),
                               json::defaulted<OptionalColourForm>("interior", &LineMark::interior),
                               json::defaulted("border", &LineMark::border),
                               json::defaulted("leader", &LineMark::leader));
}
// Both kinds share all fields, so the record accepts ends for a polygon as it does for a polyline.
// The number of vertices is not checked on reading.
struct Poly {
  PolyKind kind = PolyKind::Polygon;
  std::vector<Point> vertices;
  LineEndings ends{LineEnding::None, LineEnding::None};
  std::optional<content::Colour> interior;
  Border border;
  friend bool operator==(const Poly&, const Poly&) = default;
};
constexpr auto json_record(json::Tag<Poly>) {
  return spec_record<Poly>("Poly", json::required("kind", &Poly::kind), json::required("vertices", &Poly::vertices),
                           json::defaulted("ends", &Poly::ends),
                           json::defaulted<OptionalColourForm>("interior", &Poly::interior),
                           json::defaulted("border", &Poly::border));
}
// The text is paragraphs of runs.
struct FreeText {
  WireRect rect;
  // The outer list holds the paragraphs, the inner ones their runs: [[a, b], [c]] is two
  // paragraphs, the first of two runs.
  std::vector<std::vector<TextSpan>> text;
  FontRef font = StandardFont::Helvetica;
  std::vector<BlobId> fallbacks;
  double size = 12;
  TextAlign align = TextAlign::Left;
  // Without an initialiser the variant holds its first alternative, TextBox. Reordering
  // FreeTextIntent would therefore change the default as well as the names.
  FreeTextIntent intent;
  std::optional<content::Colour> fill;
  Border border;
  // Unsigned, so a negative angle has no representation; the type itself allows values up to
  // 65535.
  std::uint16_t rotation = 0;
  friend bool operator==(const FreeText&, const FreeText&) = default;
};
// Text and rectangle must be sent, though the list of paragraphs may be empty as far as the type
// goes. FontForm and BlobIdForm are named outright because these values have a wire form of their
// own; SequenceOf applies the latter to each fallback in turn.
constexpr auto json_record(json::Tag<FreeText>) {
  return spec_record<FreeText>(
      "FreeText", json::required<NormalRectForm>("rect", &FreeText::rect), json::required("text", &FreeText::text),
      json::defaulted<FontForm>("font", &FreeText::font),
      json::defaulted<json::SequenceOf<BlobIdForm>>("fallbacks", &FreeText::fallbacks),
      json::defaulted("size", &FreeText::size), json::defaulted("align", &FreeText::align),
      json::defaulted("intent", &FreeText::intent), json::defaulted<OptionalColourForm>("fill", &FreeText::fill),
      json::defaulted("border", &FreeText::border), json::defaulted("rotation", &FreeText::rotation));
}
// The one kind without a patch, so everything about its look has to be right when it is added.
struct Stamp {
  WireRect rect;
  std::uint16_t rotation = 0;
  StampKind stamp;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
// The rotation may be left out although it stands between two required fields; the stamp itself
// has no default on reading.
constexpr auto json_record(json::Tag<Stamp>) {
  return spec_record<Stamp>("Stamp", json::required<NormalRectForm>("rect", &Stamp::rect),
                            json::defaulted("rotation", &Stamp::rotation), json::required("stamp", &Stamp::stamp));
}
struct FileAttachment {
  WirePoint at;
  FileAttachmentIcon icon = FileAttachmentIcon::Paperclip;
  FileToAttach file;
  friend bool operator==(const FileAttachment&, const FileAttachment&) = default;
};
// The icon falls back to Paperclip; the point and the file must be sent. The patch can replace the
// icon and the file but has no point.
constexpr auto json_record(json::Tag<FileAttachment>) {
  return spec_record<FileAttachment>("FileAttachment", json::required("at", &FileAttachment::at),
                                     json::defaulted("icon", &FileAttachment::icon),
                                     json::required("file", &FileAttachment::file));
}
// Keeps what is covered apart from how it looks. The patch has no such nesting: its fill,
// overlayText and repeat stand directly in it, and the area cannot be changed.
struct Redact {
  RedactArea area;
  RedactLook look;
  friend bool operator==(const Redact&, const Redact&) = default;
};
// With no look given, the default RedactLook stands: black fill, no overlay text, no repeating.
constexpr auto json_record(json::Tag<Redact>) {
  return spec_record<Redact>("Redact", json::required("area", &Redact::area), json::defaulted("look", &Redact::look));
}
}  // namespace annot_spec

using AnnotSpec = std::variant<annot_spec::TextMarkup, annot_spec::Note, annot_spec::Caret, annot_spec::Ink,
                               annot_spec::Shape, annot_spec::LineMark, annot_spec::Poly, annot_spec::FreeText,
                               annot_spec::Stamp, annot_spec::FileAttachment, annot_spec::Redact>;

namespace annot_spec {
// A new kind needs its place in both the variant and this list, at the same position, or every
// later name would select the wrong record. AnnotSpecPatch leaves out the stamp, so positions
// differ after freeText: "redact" is index 10 here and 9 there. Match a patch to its kind by type,
// not by index.
constexpr auto json_enum(json::Tag<AnnotSpec>) {
  return json::internally_tagged<AnnotSpec>("AnnotSpec", "type",
                                            {"textMarkup", "note", "caret", "ink", "shape", "line", "poly",
                                             "freeText", "stamp", "fileAttachment", "redact"});
}
}  // namespace annot_spec

}  // namespace osmirapdf::build
