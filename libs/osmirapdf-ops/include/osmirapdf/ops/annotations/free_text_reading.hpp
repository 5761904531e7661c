#pragma once

// A text box read back into the FreeText record it would be drawn again from, this
// engine's or another producer's: its box inside /Rect, its text from /RC or
// /Contents, its look reconciled from the rich text, /DS and /DA in that order, its
// intent, fill, border, rotation and fonts, and whether anything it states would be
// lost by drawing it again.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/ops/annotations/text_styles.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct FreeTextReading {
  build::annot_spec::FreeText box;
  std::optional<content::Colour> text_colour;
  bool lossy = false;
  friend bool operator==(const FreeTextReading&, const FreeTextReading&) = default;
};

// None when /Rect is not four numbers. Every other entry that is missing or unusable
// falls back to its default; only the read errors that reach callers fail it.
[[nodiscard]] std::expected<std::optional<FreeTextReading>, cos::ReadError> read_free_text(
    const cos::Reader& reader, const syntax::Dictionary& annot);

// A default appearance string's font, size and colour as a style source.
DefaultStyle default_appearance_style(std::string_view text);

// The numbers of an array in (x, y) pairs, an odd last one dropped; none when the
// value is not an array of numbers.
std::optional<std::vector<build::Point>> points_of_array(const syntax::Object& value);

// One of the ten ending names exactly; anything else is no ending.
build::LineEnding line_ending_from_name(syntax::BytesView name);

}  // namespace osmirapdf::ops
