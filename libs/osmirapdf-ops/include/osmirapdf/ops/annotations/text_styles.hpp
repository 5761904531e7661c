#pragma once

// The three places a text box states how its text looks, read leniently: a CSS-like
// style string (/DS and the style attributes of rich text), the XHTML rich text of
// /RC, and plain text cut into paragraphs. No input makes them fail and none grows
// anything beyond the size of its text.

#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/build/appearance/standard_text.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"

namespace osmirapdf::ops {

// What one source states; every field may be unstated.
struct DefaultStyle {
  std::optional<double> size;  // points, finite and above 0
  std::optional<content::Colour> colour;
  std::optional<std::string> font_name;  // a default appearance's font resource
  std::optional<build::StandardFont> family;
  std::optional<build::TextAlign> align;
  // A default appearance names a font that is none of the three families.
  bool unknown_font = false;
  friend bool operator==(const DefaultStyle&, const DefaultStyle&) = default;
};

// The family of a font class; none for Other.
std::optional<build::StandardFont> standard_family(FontClass font_class);

// Helvetica, Times or Courier for a font or family name, by its font class (only
// what precedes a comma counts, quotes and case aside); none for anything else.
std::optional<build::StandardFont> font_family_from_name(std::string_view name);

// A style string: declarations cut at ";", later ones overriding earlier ones.
DefaultStyle parse_default_style(std::string_view text);

struct RichText {
  DefaultStyle style;  // of the first text that is not blank
  build::Paragraphs paragraphs;
  // Something stated that one family, size, colour and alignment over plain, bold
  // and italic runs cannot carry.
  bool lossy = false;
  friend bool operator==(const RichText&, const RichText&) = default;
};

// XHTML rich text, scanned tag by tag without an XML parser: malformed markup reads
// as text, unknown entities stay literal, and elements nest at most 64 deep.
RichText parse_rich_text(std::string_view text);

// Plain paragraphs at CR LF, CR and LF, empty ones kept; an empty text is one empty
// paragraph.
build::Paragraphs split_paragraphs(std::string_view text);

}  // namespace osmirapdf::ops
