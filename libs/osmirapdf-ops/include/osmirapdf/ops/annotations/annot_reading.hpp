#pragma once

// An annotation read back into the record it would have been added with, this
// engine's or another producer's, so that a change or a flattening can draw it
// again: its kind from /Subtype, its colour, and its kind's entries, each falling
// back to the record's default when missing or malformed. Only an entry a kind
// cannot do without makes it unreadable; only the store's failures are errors.
// Nothing in the document changes.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

inline constexpr std::string_view kNotRedrawable =
    "only text markup, notes, carets, ink, shapes, lines, polygons, text boxes, standard and dynamic stamps, "
    "file attachments and redaction marks have their appearance drawn again";

struct AnnotReading {
  build::AnnotSpec spec;
  // From /C; for a text box the text's colour, its /C being the box's fill.
  std::optional<content::Colour> colour;
  // Something the dictionary states has no place in the record.
  bool lossy = false;
  friend bool operator==(const AnnotReading&, const AnnotReading&) = default;
};

// None when the kind cannot be drawn again or lacks an entry it needs.
[[nodiscard]] std::expected<std::optional<AnnotReading>, cos::ReadError> read_annot_spec(
    const cos::Reader& reader, const syntax::Dictionary& annot);

// Strokes in order; an element that is not an array of numbers is skipped but keeps
// its place, so the widths stay paired with the strokes by index. A stroke takes
// widths only when they are one per point, each above 0 and at most 144.
[[nodiscard]] std::expected<std::vector<build::InkStroke>, cos::ReadError> read_ink_strokes(
    const cos::Reader& reader, const syntax::Array& ink_list, const syntax::Array* widths);

// /IC as one, three or four components from 0 to 1.
[[nodiscard]] std::expected<std::optional<content::Colour>, cos::ReadError> read_interior_colour(
    const cos::Reader& reader, const syntax::Dictionary& annot);

// Only when /LL is a number: its length as stored, /LLE and /LLO raised to 0.
[[nodiscard]] std::expected<std::optional<build::Leader>, cos::ReadError> read_leader(
    const cos::Reader& reader, const syntax::Dictionary& annot);

// /LE's first two elements; what is not an ending name is no ending.
[[nodiscard]] std::expected<build::LineEndings, cos::ReadError> read_line_endings(const cos::Reader& reader,
                                                                                 const syntax::Dictionary& annot);

build::NoteIcon note_icon_from_name(std::optional<syntax::BytesView> name);
std::optional<build::StandardStamp> standard_stamp_from_name(syntax::BytesView name);

// None for a stamp without a rectangle, an image stamp, a name outside the standard
// sixteen, a dynamic stamp without its lines, or one that could not be drawn.
[[nodiscard]] std::expected<std::optional<build::annot_spec::Stamp>, cos::ReadError> read_stamp(
    const cos::Reader& reader, const syntax::Dictionary& annot, const std::optional<build::WireRect>& rect);

// The icon's place is the rectangle's upper left; the attached file is not read back.
[[nodiscard]] std::expected<std::optional<build::annot_spec::FileAttachment>, cos::ReadError> read_file_attachment(
    const cos::Reader& reader, const syntax::Dictionary& annot, const std::optional<build::WireRect>& rect);

// The quads of /QuadPoints, else /Rect; none when neither is usable.
[[nodiscard]] std::expected<std::optional<build::annot_spec::Redact>, cos::ReadError> read_redaction(
    const cos::Reader& reader, const syntax::Dictionary& annot);

std::optional<std::vector<double>> numbers_of_optional_array(const syntax::Object* value);

}  // namespace osmirapdf::ops
