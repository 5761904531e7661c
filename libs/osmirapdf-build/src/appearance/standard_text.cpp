/*
 * Turns styled UTF-8 paragraphs into measured lines of WinAnsi codes for the standard PDF fonts.
 * layout_text sends a paragraph's characters through walk_drawn, encodes and measures them into a
 * list of LaidGlyph, and hands that list to break_lines, which cuts it at the width limit and
 * groups each line into runs of one font. The searches for characters that cannot be encoded use
 * the same walk and the same encoder, so they agree with the layout on what is drawn.
 */
#include "osmirapdf/build/appearance/standard_text.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/encodings.hpp"

namespace osmirapdf::build {

namespace {

constexpr char32_t kSpace = U' ';
constexpr char32_t kNoBreakSpace = 0xA0;
constexpr char32_t kSoftHyphen = 0xAD;
constexpr char32_t kCarriageReturn = 0x0D;
constexpr char32_t kLineFeed = 0x0A;

struct ExtraCode {
  char32_t character;
  std::uint8_t code;
};
// The characters WinAnsiEncoding places in 128 to 159.
constexpr std::array<ExtraCode, 27> kExtraCodes{{
    {0x20AC, 128}, {0x201A, 130}, {0x0192, 131}, {0x201E, 132}, {0x2026, 133}, {0x2020, 134}, {0x2021, 135},
    {0x02C6, 136}, {0x2030, 137}, {0x0160, 138}, {0x2039, 139}, {0x0152, 140}, {0x017D, 142}, {0x2018, 145},
    {0x2019, 146}, {0x201C, 147}, {0x201D, 148}, {0x2022, 149}, {0x2013, 150}, {0x2014, 151}, {0x02DC, 152},
    {0x2122, 153}, {0x0161, 154}, {0x203A, 155}, {0x0153, 156}, {0x017E, 158}, {0x0178, 159},
}};

using WidthTable = std::array<double, 256>;

// Built once per font on first use, so that a long text looks each width up by its
// code rather than searching the font's names again for every character.
const WidthTable& width_table(text::StandardFontIndex font) {
  // The first call fills the tables of all standard fonts together, and the language runs this
  // initialiser once even when several threads arrive at the same time.
  static const std::array<WidthTable, text::kStandardFontCount> tables = [] {
    std::array<WidthTable, text::kStandardFontCount> all{};
    for (std::size_t f = 0; f < all.size(); ++f) {
      const auto index = static_cast<text::StandardFontIndex>(f);
      for (std::size_t code = 0; code < 256; ++code) {
        // A code without a glyph name is measured as a space. A name for which the font has no
        // glyph or no width counts as 0.
        const std::string_view name =
            text::encoding_glyph_name(text::BuiltinEncoding::WinAnsiEncoding, static_cast<std::uint8_t>(code))
                .value_or("space");
        const auto glyph = text::standard_glyph_id(index, name);
        all[f][code] = glyph ? text::standard_glyph_width(index, *glyph).value_or(0) : 0;
      }
    }
    return all;
  }();
  return tables[font < tables.size() ? font : 4];
}

// Covers the half-open range from begin to end. A new run starts where the font changes, and
// `width` is overwritten with the sum of the runs; an empty range gives no runs and width 0.
std::vector<TextRun> runs_of(const std::vector<LaidGlyph>& glyphs, std::size_t begin, std::size_t end,
                             double& width) {
  std::vector<TextRun> runs;
  width = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const LaidGlyph& glyph = glyphs[i];
    if (runs.empty() || runs.back().font != glyph.font) runs.push_back(TextRun{.font = glyph.font});
    runs.back().codes.push_back(static_cast<char>(glyph.code));
    runs.back().width += glyph.advance;
  }
  for (const TextRun& run : runs) width += run.width;
  return runs;
}

// Calls `each` with every character of the text that is drawn, in order; stops at
// the first for which it answers false. Line breaks go to `broken`.
template <class Each, class Broken>
void walk_drawn(std::string_view text, Each each, Broken broken) {
  char32_t previous = kSpace;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    if (is_line_break(c)) {
      // A line feed straight after a carriage return belongs to the break already reported.
      // `previous` starts afresh with each call, so this holds within one text.
      if (!(c == kLineFeed && previous == kCarriageReturn)) broken();
      previous = c;
      continue;
    }
    if (is_ignorable(c)) continue;
    if (!each(c, previous)) return;
    previous = c;
  }
}

}  // namespace

bool is_line_break(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_ignorable(char32_t c) {
  // Line breaks are ruled out first because several of them lie inside the control ranges below. A
  // tab is not a break, so it is ignorable and takes no width.
  if (is_line_break(c)) return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2060 && c <= 0x206F);
}

std::optional<std::uint8_t> win_ansi_code(char32_t c) {
  if (c == kSpace || c == kNoBreakSpace) return 32;
  // The soft hyphen lies between 0xA1 and 0xFF, so it has to be refused before the next test,
  // which would return 173 for it.
  if (c == kSoftHyphen) return std::nullopt;
  if ((c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (const ExtraCode& extra : kExtraCodes) {
    if (extra.character == c) return extra.code;
  }
  return std::nullopt;
}

double win_ansi_width(text::StandardFontIndex font, std::uint8_t code) { return width_table(font)[code]; }

text::StandardFontIndex standard_face(StandardFont family, bool bold, bool italic) {
  static constexpr std::array<std::string_view, 4> kHelvetica{"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                                              "Helvetica-BoldOblique"};
  static constexpr std::array<std::string_view, 4> kTimes{"Times-Roman", "Times-Bold", "Times-Italic",
                                                          "Times-BoldItalic"};
  static constexpr std::array<std::string_view, 4> kCourier{"Courier", "Courier-Bold", "Courier-Oblique",
                                                            "Courier-BoldOblique"};
  const auto& faces = family == StandardFont::Helvetica ? kHelvetica
                      : family == StandardFont::Times   ? kTimes
                                                        : kCourier;
  // Bold adds 1 and italic 2, so bold italic gives 3. The arrays above must keep the order
  // regular, bold, italic, bold italic.
  const std::size_t style = (bold ? 1 : 0) + (italic ? 2 : 0);
  return text::find_standard_font(faces[style]).value_or(4);
}

std::expected<TextLines, char32_t> layout_text(const Paragraphs& paragraphs, StandardFont family, double size,
                                               double max_width) {
  TextLines lines;
  std::vector<LaidGlyph> glyphs;
  std::optional<char32_t> unencodable;
  for (const auto& paragraph : paragraphs) {
    glyphs.clear();
    // The spans of a paragraph feed one glyph list, so a word that changes style halfway is still
    // wrapped as one word.
    for (const TextSpan& span : paragraph) {
      const text::StandardFontIndex font = standard_face(family, span.bold, span.italic);
      walk_drawn(
          span.text,
          [&](char32_t c, char32_t previous) {
            const auto code = win_ansi_code(c);
            if (!code) {
              unencodable = c;
              return false;
            }
            // Advances are thousandths scaled by the size: 500 at size 12 gives 6. A no-break
            // space also gets code 32, but is_space and break_after look at the character, so it
            // offers no break and is not trimmed.
            glyphs.push_back(LaidGlyph{.advance = win_ansi_width(font, *code) * size / 1000,
                                       .code = *code,
                                       .font = font,
                                       .is_space = c == kSpace,
                                       .break_after = c == kSpace || (c == U'-' && previous != kSpace)});
            return true;
          },
          [&] {
            break_lines(glyphs, max_width, lines);
            glyphs.clear();
          });
      if (unencodable) return std::unexpected(*unencodable);
    }
    break_lines(glyphs, max_width, lines);
  }
  return lines;
}

void break_lines(const std::vector<LaidGlyph>& glyphs, double max_width, TextLines& out) {
  const std::size_t n = glyphs.size();
  // An empty paragraph still takes up one line, so blank lines keep their height.
  if (n == 0) {
    out.push_back(TextLine{});
    return;
  }
  std::size_t start = 0;
  while (start < n) {
    double width = 0;
    double trailing = 0;
    std::optional<std::size_t> last_break;
    std::size_t i = start;
    bool overflowed = false;
    for (; i < n; ++i) {
      width += glyphs[i].advance;
      trailing = glyphs[i].is_space ? trailing + glyphs[i].advance : 0;
      // Trailing spaces may hang past the limit without causing a break. Requiring i > start gives
      // a line at least one glyph; without it, a glyph wider than the limit would stop the outer
      // loop from advancing.
      if (width - trailing > max_width && i > start) {
        overflowed = true;
        break;
      }
      if (glyphs[i].break_after) last_break = i + 1;
    }
    // With a limit of 30 and advances of 6, "ab cdefg" overflows at "e" (36). The last break is 3,
    // so the line ends there, its space is trimmed and "ab" is kept with width 12; "cdefg" then
    // fits at exactly 30. Without a break point the line is cut before the overflowing glyph.
    const std::size_t end = !overflowed ? n : last_break ? *last_break : i;
    std::size_t kept = end;
    while (kept > start && glyphs[kept - 1].is_space) --kept;
    TextLine line;
    line.runs = runs_of(glyphs, start, kept, line.width);
    out.push_back(std::move(line));
    start = end;
  }
}

std::optional<char32_t> first_unencodable(std::string_view text) {
  std::optional<char32_t> found;
  walk_drawn(
      text,
      [&](char32_t c, char32_t) {
        if (win_ansi_code(c)) return true;
        found = c;
        return false;
      },
      [] {});
  return found;
}

std::optional<char32_t> first_unencodable(const Paragraphs& paragraphs) {
  for (const auto& paragraph : paragraphs) {
    for (const TextSpan& span : paragraph) {
      if (auto found = first_unencodable(span.text)) return found;
    }
  }
  return std::nullopt;
}

std::string win_ansi_codes(std::string_view text) {
  std::string codes;
  walk_drawn(
      text,
      [&](char32_t c, char32_t) {
        // A character without a code is skipped and the walk goes on, so the result can be shorter
        // than the text. Line breaks leave nothing behind either: "a", line feed, "b" gives "ab".
        if (const auto code = win_ansi_code(c)) codes.push_back(static_cast<char>(*code));
        return true;
      },
      [] {});
  return codes;
}

}  // namespace osmirapdf::build
