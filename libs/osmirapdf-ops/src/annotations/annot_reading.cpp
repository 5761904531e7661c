/*
 * Reads a PDF annotation dictionary back into the spec it stands for. read_annot_spec chooses by
 * /Subtype: free text goes through read_text_box, the rest through read_kind to a reader for that
 * kind, after which the colour in /C is added. The readers share a three-way result: an error when
 * reading the document fails, an empty optional when the annotation cannot be expressed as a spec,
 * and otherwise the value. Malformed optional entries mostly fall back to defaults and do not
 * reject the annotation.
 */
#include "osmirapdf/ops/annotations/annot_reading.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/free_text_reading.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

namespace spec = build::annot_spec;

// The position of a name is the value of its NoteIcon, so the order must follow the enum. The
// first entry also serves as the fallback for unknown names.
constexpr std::array<std::string_view, 7> kNoteIconNames = {"Note",      "Comment",      "Key",   "Help",
                                                             "Paragraph", "NewParagraph", "Insert"};
constexpr std::array<std::string_view, 4> kAttachmentIconNames = {"Paperclip", "PushPin", "Graph", "Tag"};
// standard_stamp_from_name casts the index straight to StandardStamp, so reordering this table
// would silently swap stamps.
constexpr std::array<std::string_view, 16> kStandardStampNames = {
    "Approved",     "Experimental", "NotApproved", "AsIs",       "Expired",   "NotForPublicRelease",
    "Confidential", "Final",        "Sold",        "Departmental", "ForComment", "TopSecret",
    "Draft",        "ForPublicRelease", "Reviewed", "Void"};
constexpr std::string_view kDynamicStampName = "OSMR_Dynamic";
// The largest pen width accepted from OSMR_Widths, itself included. One wider value makes
// read_ink_strokes ignore the widths of that whole stroke.
constexpr double kMostStrokeWidth = 144;

template <std::size_t N>
std::optional<std::size_t> index_of_name(const std::array<std::string_view, N>& names, syntax::BytesView name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// Gives no colour when the value is not an array, when its numbers cannot be read, or when
// colour_from_components rejects them. None of these counts as a read error.
std::optional<content::Colour> colour_of_numbers(const syntax::Object& value) {
  const syntax::Array* array = value.as_array();
  auto numbers = array != nullptr ? numbers_of_array(*array) : std::nullopt;
  if (!numbers) return std::nullopt;
  auto colour = build::colour_from_components(std::move(*numbers));
  if (!colour) return std::nullopt;
  return *colour;
}

// A missing key and an unusable value both come back as no colour, so callers cannot tell them
// apart; only a failed read is an error.
std::expected<std::optional<content::Colour>, cos::ReadError> entry_colour(const cos::Reader& reader,
                                                                           const syntax::Dictionary& annot,
                                                                           syntax::BytesView key) {
  OSMIRA_TRY(const auto value, model::entry_value(reader, annot, key));
  if (!value) return std::nullopt;
  return colour_of_numbers(**value);
}

std::expected<std::optional<std::vector<build::Point>>, cos::ReadError> entry_points(const cos::Reader& reader,
                                                                                     const syntax::Dictionary& annot,
                                                                                     syntax::BytesView key) {
  OSMIRA_TRY(const auto value, model::entry_value(reader, annot, key));
  if (!value) return std::nullopt;
  return points_of_array(**value);
}

// The fallback covers a missing key as well as a value that is not a boolean.
std::expected<bool, cos::ReadError> entry_flag(const cos::Reader& reader, const syntax::Dictionary& annot,
                                               syntax::BytesView key, bool fallback) {
  OSMIRA_TRY(const auto value, model::entry_value(reader, annot, key));
  const bool* flag = value ? (*value)->as_bool() : nullptr;
  return flag != nullptr ? *flag : fallback;
}

// Groups of eight numbers, what follows the last full group dropped, each in the
// order the engine writes.
std::vector<build::Quad> quads_of_numbers(const std::vector<double>& numbers) {
  std::vector<build::Quad> quads;
  quads.reserve(numbers.size() / 8);
  // The condition asks for a full group before it reads one: 19 numbers give quads at 0 and 8, and
  // the last three are ignored. Fewer than eight give an empty list.
  for (std::size_t i = 0; i + 8 <= numbers.size(); i += 8) {
    build::Quad quad;
    // Corner 2 of the first quad takes its x from index 4 and its y from index 5.
    for (std::size_t corner = 0; corner < 4; ++corner) quad[corner] = {numbers[i + 2 * corner], numbers[i + 2 * corner + 1]};
    quads.push_back(normalise_quad(quad));
  }
  return quads;
}

// Undoes byte_component: 100 is stored as 0.3922, and 0.3922 times 255 is 100.01, which rounds
// back to 100. Components outside 0 to 1 are clamped first, so 1.5 gives 255 and does not wrap
// around.
std::uint8_t colour_byte(double component) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

// A text box's text entries as direct strings: a stream's bytes decoded, marked as
// UTF-8 when they are UTF-8 without the mark, so that they read as the text they hold.
// Whether rich text could not be decoded is the answer.
std::expected<bool, cos::ReadError> make_text_direct(const cos::Reader& reader, syntax::Dictionary& copy,
                                                     std::string_view key) {
  const syntax::Object* value = syntax::dict_get(copy, key);
  // A direct string, or no entry, needs no work. Other direct values such as numbers also stay as
  // they are; only references and streams are replaced.
  if (value == nullptr || (!value->is_reference() && !value->is_stream())) return false;
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
  const syntax::Object& target = resolved.get();
  if (const syntax::PdfString* string = target.as_string()) {
    syntax::dict_set_string(copy, key, *string);
    return false;
  }
  if (const syntax::Stream* stream = target.as_stream()) {
    // The object number is known only when the stream was reached through a reference; otherwise
    // decode_stream is told there is none.
    const auto* number = value->as_reference();
    auto data = cos::decode_stream(reader, *stream,
                                   number != nullptr ? std::optional<std::uint32_t>{number->number} : std::nullopt);
    if (!data) {
      // Most important here is which failures stop the reading: errors that must reach the caller
      // are passed on, while for others the entry is dropped and the box is read without it. Only
      // a lost /RC is reported, because it alone holds the styling of single spans.
      if (!data.error().always_reaches_caller()) {
        syntax::dict_remove(copy, key);
        return key == "RC";
      }
      return std::unexpected(std::move(data.error()));
    }
    syntax::Bytes bytes = std::move(*data);
    const std::string_view mark = "\xEF\xBB\xBF";
    // Without the mark, a PDF text string that is not UTF-16 is taken as PDFDocEncoding, and
    // non-ASCII characters would come out garbled. Bytes that are not valid UTF-8 are left alone,
    // as they may be in one of the other encodings.
    if (syntax::is_valid_utf8(bytes) && !bytes.starts_with(mark)) bytes.insert(0, mark);
    syntax::dict_set_string(copy, key, syntax::PdfString{std::move(bytes)});
    return false;
  }
  // The reference led to something that is neither string nor stream, so the entry is dropped, and
  // this is not reported as lost rich text.
  syntax::dict_remove(copy, key);
  return false;
}

// Works on a copy, so the caller's dictionary keeps its references while read_free_text finds
// direct strings.
std::expected<std::optional<AnnotReading>, cos::ReadError> read_text_box(const cos::Reader& reader,
                                                                         const syntax::Dictionary& annot) {
  syntax::Dictionary copy = annot;
  bool rich_text_lost = false;
  for (std::string_view key : {"RC", "DA", "DS", "Contents"}) {
    OSMIRA_TRY(const bool lost, make_text_direct(reader, copy, key));
    // The flag is only ever raised, so a later key that reads well cannot hide the loss of /RC.
    rich_text_lost = rich_text_lost || lost;
  }
  OSMIRA_TRY(auto box, read_free_text(reader, copy));
  if (!box) return std::nullopt;
  // The reading is marked lossy if read_free_text says so or if /RC was dropped beforehand, which
  // read_free_text could not have noticed.
  return AnnotReading{std::move(box->box), box->text_colour, box->lossy || rich_text_lost};
}

using StoredRect = std::optional<build::WireRect>;
using KindReading = std::expected<std::optional<build::AnnotSpec>, cos::ReadError>;

KindReading read_markup(const syntax::Dictionary& annot, build::TextMarkupKind kind) {
  // Only a direct array: the quads of a markup are never worth a reference to follow.
  const syntax::Object* value = syntax::dict_get(annot, "QuadPoints");
  const syntax::Array* array = value != nullptr ? value->as_array() : nullptr;
  auto numbers = array != nullptr ? numbers_of_array(*array) : std::nullopt;
  if (!numbers) return std::nullopt;
  return spec::TextMarkup{kind, quads_of_numbers(*numbers)};
}

// A note is a point, not an area: it takes (x0, y1), the upper left corner, since y grows upwards
// in PDF. Without a rectangle there is nowhere to put it, so the reading is empty.
KindReading read_note(const cos::Reader& reader, const syntax::Dictionary& annot, const StoredRect& rect) {
  if (!rect) return std::nullopt;
  OSMIRA_TRY(const auto name, model::entry_name(reader, annot, "Name"));
  OSMIRA_TRY(const bool open, entry_flag(reader, annot, "Open", false));
  return spec::Note{{rect->x0, rect->y1},
                    note_icon_from_name(name ? std::optional<syntax::BytesView>{*name} : std::nullopt),
                    open};
}

KindReading read_caret(const cos::Reader& reader, const syntax::Dictionary& annot, const StoredRect& rect) {
  if (!rect) return std::nullopt;
  OSMIRA_TRY(const auto symbol, model::entry_name(reader, annot, "Sy"));
  // Any other symbol, or none at all, is read as CaretSymbol::None.
  const bool paragraph = symbol && syntax::BytesView(*symbol) == "P";
  return spec::Caret{*rect, paragraph ? build::CaretSymbol::Paragraph : build::CaretSymbol::None};
}

KindReading read_ink(const cos::Reader& reader, const syntax::Dictionary& annot) {
  OSMIRA_TRY(const auto ink_list, model::entry_array(reader, annot, "InkList"));
  if (!ink_list) return std::nullopt;
  OSMIRA_TRY(const auto widths, model::entry_array(reader, annot, "OSMR_Widths"));
  spec::Ink ink;
  // A null pointer stands for missing widths, and the strokes are then read without any.
  OSMIRA_TRY(ink.strokes, read_ink_strokes(reader, **ink_list, widths ? widths->array : nullptr));
  OSMIRA_TRY(const Border border, read_border_style(reader, annot, false));
  // A width of zero or less would leave the strokes without a usable thickness, so it becomes 1.
  ink.width = border.width > 0 ? border.width : 1;
  OSMIRA_TRY(ink.smoothing, entry_flag(reader, annot, "OSMR_Smoothing", true));
  return ink;
}

// Undoes write_rect_differences: /RD holds left, top, right and bottom insets. /Rect [0 0 100 50]
// with /RD [5 10 10 5] gives a shape from (5,5) to (90,40). Without a readable /RD the shape fills
// /Rect.
KindReading read_shape(const cos::Reader& reader, const syntax::Dictionary& annot, const StoredRect& rect,
                   build::ShapeKind kind) {
  if (!rect) return std::nullopt;
  spec::Shape shape;
  shape.kind = kind;
  shape.rect = *rect;
  OSMIRA_TRY(const auto rd, model::entry_value(reader, annot, "RD"));
  if (auto numbers = numbers_of_optional_array(rd ? &**rd : nullptr)) {
    std::array<double, 4> d{};
    // An array that is too short leaves the remaining insets at 0, and entries after the fourth
    // are ignored.
    for (std::size_t i = 0; i < d.size() && i < numbers->size(); ++i) {
      const double v = (*numbers)[i];
      d[i] = std::isfinite(v) && v > 0 ? v : 0;
    }
    const double x0 = rect->x0 + d[0];
    const double y0 = rect->y0 + d[3];
    const double x1 = rect->x1 - d[2];
    const double y1 = rect->y1 - d[1];
    // Insets larger than the rectangle make the edges cross: on a width of 10, a left inset of 8
    // and a right one of 6 give 8 and 4. Sorting them keeps x0 at or below x1, and likewise for y.
    shape.rect = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  }
  OSMIRA_TRY(shape.interior, read_interior_colour(reader, annot));
  OSMIRA_TRY(shape.border, read_border_style(reader, annot, true));
  return shape;
}

KindReading read_line(const cos::Reader& reader, const syntax::Dictionary& annot) {
  OSMIRA_TRY(const auto points, entry_points(reader, annot, "L"));
  // A line needs exactly its two end points; with any other number the annotation is not read at
  // all.
  if (!points || points->size() != 2) return std::nullopt;
  spec::LineMark line;
  line.from = {(*points)[0].x, (*points)[0].y};
  line.to = {(*points)[1].x, (*points)[1].y};
  OSMIRA_TRY(line.ends, read_line_endings(reader, annot));
  OSMIRA_TRY(line.interior, read_interior_colour(reader, annot));
  OSMIRA_TRY(line.border, read_border_style(reader, annot, false));
  OSMIRA_TRY(line.leader, read_leader(reader, annot));
  return line;
}

KindReading read_poly(const cos::Reader& reader, const syntax::Dictionary& annot, build::PolyKind kind) {
  OSMIRA_TRY(auto vertices, entry_points(reader, annot, "Vertices"));
  if (!vertices) return std::nullopt;
  const bool polygon = kind == build::PolyKind::Polygon;
  spec::Poly poly;
  poly.kind = kind;
  poly.vertices = std::move(*vertices);
  // A polygon has no open ends, so a /LE on it is ignored and the spec keeps its default.
  if (!polygon) {
    OSMIRA_TRY(poly.ends, read_line_endings(reader, annot));
  }
  OSMIRA_TRY(poly.interior, read_interior_colour(reader, annot));
  OSMIRA_TRY(poly.border, read_border_style(reader, annot, polygon));
  return poly;
}

// Wraps the result of a reader with a concrete type into the AnnotSpec variant that read_kind
// returns, keeping error, empty and value apart.
template <class T>
KindReading as_spec(std::expected<std::optional<T>, cos::ReadError> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::nullopt;
  return build::AnnotSpec{std::move(**read)};
}

// Subtype names are compared exactly, including case. The rectangle is passed on even when it is
// missing, since each reader decides for itself whether it can do without. An unknown subtype is
// an empty reading, not an error.
KindReading read_kind(const cos::Reader& reader, const syntax::Dictionary& annot, syntax::BytesView subtype,
                  const StoredRect& rect) {
  using build::TextMarkupKind;
  if (subtype == "Highlight") return read_markup(annot, TextMarkupKind::Highlight);
  if (subtype == "Underline") return read_markup(annot, TextMarkupKind::Underline);
  if (subtype == "StrikeOut") return read_markup(annot, TextMarkupKind::StrikeOut);
  if (subtype == "Squiggly") return read_markup(annot, TextMarkupKind::Squiggly);
  if (subtype == "Text") return read_note(reader, annot, rect);
  if (subtype == "Caret") return read_caret(reader, annot, rect);
  if (subtype == "Ink") return read_ink(reader, annot);
  if (subtype == "Square") return read_shape(reader, annot, rect, build::ShapeKind::Square);
  if (subtype == "Circle") return read_shape(reader, annot, rect, build::ShapeKind::Circle);
  if (subtype == "Line") return read_line(reader, annot);
  if (subtype == "Polygon") return read_poly(reader, annot, build::PolyKind::Polygon);
  if (subtype == "PolyLine") return read_poly(reader, annot, build::PolyKind::PolyLine);
  if (subtype == "Stamp") return as_spec(read_stamp(reader, annot, rect));
  if (subtype == "FileAttachment") return as_spec(read_file_attachment(reader, annot, rect));
  if (subtype == "Redact") return as_spec(read_redaction(reader, annot));
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<AnnotReading>, cos::ReadError> read_annot_spec(const cos::Reader& reader,
                                                                           const syntax::Dictionary& annot) {
  const std::optional<syntax::BytesView> subtype = syntax::dict_get_name(annot, "Subtype");
  if (!subtype) return std::nullopt;
  // Free text is handled before /Rect and /C are looked up, because read_text_box returns a
  // complete reading with its own text colour.
  if (*subtype == "FreeText") return read_text_box(reader, annot);
  OSMIRA_TRY(const auto stored_rect, model::entry_rect(reader, annot, "Rect"));
  // A missing /Rect is no reason to stop here: ink, lines, polygons and markup are read from their
  // own coordinates.
  StoredRect rect;
  if (stored_rect) rect = build::WireRect{stored_rect->x1, stored_rect->y1, stored_rect->x2, stored_rect->y2};
  OSMIRA_TRY(auto spec, read_kind(reader, annot, *subtype, rect));
  if (!spec) return std::nullopt;
  // The colour is read last, so an annotation that gives no spec returns before /C is looked at.
  OSMIRA_TRY(auto colour, entry_colour(reader, annot, "C"));
  return AnnotReading{std::move(*spec), std::move(colour), false};
}

// Strokes whose points cannot be read are left out, so the result may be shorter than ink_list.
std::expected<std::vector<build::InkStroke>, cos::ReadError> read_ink_strokes(const cos::Reader& reader,
                                                                              const syntax::Array& ink_list,
                                                                              const syntax::Array* widths) {
  std::vector<build::InkStroke> strokes;
  for (std::size_t i = 0; i < ink_list.size(); ++i) {
    OSMIRA_TRY(const auto element, model::resolve_lenient(reader, ink_list[i]));
    auto points = element ? points_of_array(**element) : std::nullopt;
    if (!points) continue;
    build::InkStroke stroke{std::move(*points), std::nullopt};
    // The widths are looked up by position in ink_list, not in the result. If stroke 0 is skipped,
    // stroke 1 becomes the first result but still takes entry 1. The list may also be shorter than
    // ink_list.
    if (widths != nullptr && i < widths->size()) {
      OSMIRA_TRY(const auto stated, model::resolve_lenient(reader, (*widths)[i]));
      const syntax::Array* array = stated ? (**stated).as_array() : nullptr;
      const auto numbers = array != nullptr ? numbers_of_array(*array) : std::nullopt;
      const auto usable = [](double w) { return std::isfinite(w) && w > 0 && w <= kMostStrokeWidth; };
      // Widths are taken all or not at all: there must be one for each point, each finite, above 0
      // and within the limit. The empty entry written for a stroke without widths fails the count
      // for any stroke that has points, so such a stroke reads back without them.
      if (numbers && numbers->size() == stroke.points.size() && std::ranges::all_of(*numbers, usable)) {
        stroke.widths.emplace(numbers->begin(), numbers->end());
      }
    }
    strokes.push_back(std::move(stroke));
  }
  return strokes;
}

std::expected<std::optional<content::Colour>, cos::ReadError> read_interior_colour(const cos::Reader& reader,
                                                                                   const syntax::Dictionary& annot) {
  return entry_colour(reader, annot, "IC");
}

// The length decides whether there is a leader at all; without /LL the other two keys are not
// read. The length may be negative, since its sign gives the side of the line, but extension and
// offset are raised to at least 0: -20, -3 and none give {-20, 0, 0}.
std::expected<std::optional<build::Leader>, cos::ReadError> read_leader(const cos::Reader& reader,
                                                                        const syntax::Dictionary& annot) {
  OSMIRA_TRY(const auto length, model::entry_number(reader, annot, "LL"));
  if (!length) return std::nullopt;
  OSMIRA_TRY(const auto extension, model::entry_number(reader, annot, "LLE"));
  OSMIRA_TRY(const auto offset, model::entry_number(reader, annot, "LLO"));
  return build::Leader{*length, std::max(extension.value_or(0), 0.0), std::max(offset.value_or(0), 0.0)};
}

std::expected<build::LineEndings, cos::ReadError> read_line_endings(const cos::Reader& reader,
                                                                    const syntax::Dictionary& annot) {
  build::LineEndings ends{build::LineEnding::None, build::LineEnding::None};
  OSMIRA_TRY(const auto array, model::entry_array(reader, annot, "LE"));
  if (!array) return ends;
  // An end that the array leaves out, or that is not a name, stays None; entries after the second
  // are ignored.
  for (std::size_t i = 0; i < ends.size() && i < (*array)->size(); ++i) {
    if (const syntax::Name* name = (**array)[i].as_name()) ends[i] = line_ending_from_name(name->bytes());
  }
  return ends;
}

// A missing or unknown name gives index 0, the Note icon, so a note is never rejected for its
// icon.
build::NoteIcon note_icon_from_name(std::optional<syntax::BytesView> name) {
  const auto index = name ? index_of_name(kNoteIconNames, *name) : std::nullopt;
  return static_cast<build::NoteIcon>(index.value_or(0));
}

// Unlike the note icons there is no fallback, so read_stamp can refuse a stamp whose look it does
// not know.
std::optional<build::StandardStamp> standard_stamp_from_name(syntax::BytesView name) {
  const auto index = index_of_name(kStandardStampNames, name);
  if (!index) return std::nullopt;
  return static_cast<build::StandardStamp>(*index);
}

// Reads standard and dynamic stamps. An image stamp stores the name OSMR_Image, which is not in
// the table of standard names, so its reading is empty.
std::expected<std::optional<spec::Stamp>, cos::ReadError> read_stamp(const cos::Reader& reader,
                                                                     const syntax::Dictionary& annot,
                                                                     const std::optional<build::WireRect>& rect) {
  if (!rect) return std::nullopt;
  spec::Stamp stamp;
  stamp.rect = *rect;
  OSMIRA_TRY(const auto rotate, model::entry_value(reader, annot, "Rotate"));
  if (const std::int64_t* turn = rotate ? (*rotate)->as_integer() : nullptr) {
    // Brings any turn into 0 to 359 and then down to a multiple of 90: -90 becomes 270, 450
    // becomes 90, and 100 becomes 90. Adding 360 is needed because % keeps the sign of a negative
    // number.
    stamp.rotation = static_cast<std::uint16_t>(((*turn % 360) + 360) % 360 / 90 * 90);
  }
  OSMIRA_TRY(const auto stored_name, model::entry_name(reader, annot, "Name"));
  // Draft is the name the PDF standard assumes when a stamp has none.
  const syntax::Bytes name = stored_name.value_or(syntax::Bytes("Draft"));
  if (syntax::BytesView(name) == kDynamicStampName) {
    OSMIRA_TRY(const auto lines, model::entry_array(reader, annot, "OSMR_Lines"));
    if (!lines) return std::nullopt;
    build::DynamicStamp dynamic;
    for (const syntax::Object& line : **lines) {
      // Only direct strings are taken; other elements are skipped without an error, so there may
      // be fewer lines than array elements.
      if (const syntax::PdfString* text = line.as_string()) dynamic.lines.push_back(syntax::decode_text_string(text->bytes()));
    }
    OSMIRA_TRY(const auto style, model::entry_name(reader, annot, "OSMR_Style"));
    const syntax::BytesView style_name = style ? syntax::BytesView(*style) : syntax::BytesView{};
    // Blue also covers a missing or unknown style name.
    dynamic.style = style_name == "Green" ? build::DynamicStampStyle::Green
                    : style_name == "Red" ? build::DynamicStampStyle::Red
                                          : build::DynamicStampStyle::Blue;
    stamp.stamp = build::stamp_kind::Dynamic{std::move(dynamic)};
  } else {
    const auto standard = standard_stamp_from_name(name);
    if (!standard) return std::nullopt;
    stamp.stamp = build::stamp_kind::Standard{*standard};
  }
  // The geometry check takes an AnnotSpec, so it gets a copy, and the stamp itself is still intact
  // to be returned. A stamp that fails the check counts as not readable.
  if (!annot_geometry_ok(build::AnnotSpec{stamp})) return std::nullopt;
  return stamp;
}

std::expected<std::optional<spec::FileAttachment>, cos::ReadError> read_file_attachment(
    const cos::Reader& reader, const syntax::Dictionary& annot, const std::optional<build::WireRect>& rect) {
  if (!rect) return std::nullopt;
  OSMIRA_TRY(const auto name, model::entry_name(reader, annot, "Name"));
  const auto index = name ? index_of_name(kAttachmentIconNames, *name) : std::nullopt;
  spec::FileAttachment attachment;
  attachment.at = {rect->x0, rect->y1};
  // The fallback is PushPin, which is not the first entry of the table, so a plain index of 0
  // would give the wrong icon.
  attachment.icon = index ? static_cast<build::FileAttachmentIcon>(*index) : build::FileAttachmentIcon::PushPin;
  return attachment;
}

// Quads take precedence over the rectangle: with at least one full group of eight numbers the mark
// covers text, otherwise it covers the area of /Rect. Only when neither is there is the reading
// empty.
std::expected<std::optional<spec::Redact>, cos::ReadError> read_redaction(const cos::Reader& reader,
                                                                         const syntax::Dictionary& annot) {
  spec::Redact mark;
  OSMIRA_TRY(const auto quad_points, model::entry_value(reader, annot, "QuadPoints"));
  const auto numbers = numbers_of_optional_array(quad_points ? &**quad_points : nullptr);
  if (numbers && numbers->size() >= 8) {
    mark.area = build::redact_area::Text{quads_of_numbers(*numbers)};
  } else {
    OSMIRA_TRY(const auto rect, model::entry_rect(reader, annot, "Rect"));
    if (!rect) return std::nullopt;
    mark.area = build::redact_area::Area{{rect->x1, rect->y1, rect->x2, rect->y2}};
  }
  OSMIRA_TRY(const auto fill, model::entry_value(reader, annot, "IC"));
  const syntax::Array* fill_array = fill ? (*fill)->as_array() : nullptr;
  const auto components = fill_array != nullptr ? numbers_of_array(*fill_array) : std::nullopt;
  // Only an RGB fill is used. An array with one or four components leaves the fill at the default
  // of the spec.
  if (components && components->size() == 3) {
    mark.look.fill = {colour_byte((*components)[0]), colour_byte((*components)[1]), colour_byte((*components)[2])};
  }
  OSMIRA_TRY(mark.look.overlay_text, model::entry_text(reader, annot, "OverlayText"));
  OSMIRA_TRY(mark.look.repeat, entry_flag(reader, annot, "Repeat", false));
  return mark;
}

// Accepts null so that callers can pass on the result of a lookup that found nothing.
std::optional<std::vector<double>> numbers_of_optional_array(const syntax::Object* value) {
  const syntax::Array* array = value != nullptr ? value->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  return numbers_of_array(*array);
}

}  // namespace osmirapdf::ops
