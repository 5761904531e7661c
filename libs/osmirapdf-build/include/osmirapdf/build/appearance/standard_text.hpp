#pragma once

// Text set in the standard Type 1 fonts with WinAnsiEncoding, so that an appearance
// needs no embedded font: which characters those fonts can show, and paragraphs of
// styled runs laid out into lines of encoded runs for a width. A character they
// cannot show fails the whole layout, naming it; callers ask first_unencodable
// beforehand where they would rather refuse than draw nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::build {

// Ends a hard line: LF, VT, FF, CR, NEL, U+2028 and U+2029 (CR LF is one break).
bool is_line_break(char32_t c);
// Dropped without drawing and without counting as the character before the next:
// the other controls (tab among them), U+007F to U+009F, U+FEFF, U+200B to U+200F
// and U+2060 to U+206F.
bool is_ignorable(char32_t c);

// The WinAnsiEncoding code of a character; none for the soft hyphen and everything
// the encoding lacks. The no-break space shows as a space.
std::optional<std::uint8_t> win_ansi_code(char32_t c);

// The width of a code in a standard font, in thousandths of the size, by the glyph
// WinAnsiEncoding names for it: a code without a name is as wide as a space, a name
// the font lacks is 0 wide.
double win_ansi_width(text::StandardFontIndex font, std::uint8_t code);

// The face of a family for a span's style: Helvetica, Times-Roman or Courier and
// their bold, italic and bold italic faces.
text::StandardFontIndex standard_face(StandardFont family, bool bold, bool italic);

// One drawn character.
struct LaidGlyph {
  double advance = 0;  // points
  std::uint8_t code = 0;
  text::StandardFontIndex font = 0;
  bool is_space = false;
  bool break_after = false;
};

// Consecutive glyphs of one font: their codes, their total advance.
struct TextRun {
  std::string codes;
  double width = 0;
  text::StandardFontIndex font = 0;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};
struct TextLine {
  std::vector<TextRun> runs;
  double width = 0;
  friend bool operator==(const TextLine&, const TextLine&) = default;
};
using TextLines = std::vector<TextLine>;

using Paragraphs = std::vector<std::vector<TextSpan>>;

// The lines of the paragraphs at `size` points within `max_width`, or the first
// character that cannot be encoded. Every paragraph gives at least one line; no
// paragraphs give none.
[[nodiscard]] std::expected<TextLines, char32_t> layout_text(const Paragraphs& paragraphs, StandardFont family,
                                                             double size, double max_width);

// Appends the lines of one hard line. A line breaks after a space, or after a hyphen
// that follows no space; a word longer than the line is cut where it overflows, but
// a line's first glyph always stays on it. Spaces ending a line are dropped and do
// not count against the width. No glyphs give one empty line.
void break_lines(const std::vector<LaidGlyph>& glyphs, double max_width, TextLines& out);

// The first character, line breaks and ignorable ones skipped, that the standard
// fonts cannot show; none when they can show every one.
std::optional<char32_t> first_unencodable(const Paragraphs& paragraphs);
std::optional<char32_t> first_unencodable(std::string_view text);

// The text's codes, leaving out what cannot be encoded, line breaks and ignorable
// characters.
std::string win_ansi_codes(std::string_view text);

}  // namespace osmirapdf::build
