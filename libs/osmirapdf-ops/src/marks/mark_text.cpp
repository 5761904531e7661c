/*
 * Builds the text side of page marks: fills in templates, places a slot's text against the
 * margins, wraps text in a block, and supplies the watermark rotation and the character count. A
 * header or footer slot goes through template expansion and then placement, while text that is
 * already final enters at placement. Matrices map a block, whose y points up, into the page's
 * layout space, whose y points down.
 */
#include "marks/mark_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

// Limits the block's height only; lines past it remain in the text.
constexpr std::size_t kMostSlotLines = 255;

bool is_bottom(build::MarkSlot slot) { return static_cast<std::uint8_t>(slot) >= 3; }

// Slots run left, centre, right within each row, so the remainder by 3 gives the column: slot 4 is
// the bottom centre.
build::TextAlign slot_alignment(build::MarkSlot slot) {
  switch (static_cast<std::uint8_t>(slot) % 3) {
    case 0: return build::TextAlign::Left;
    case 1: return build::TextAlign::Center;
    default: return build::TextAlign::Right;
  }
}

}  // namespace

// One pass from left to right that appends values to the output without scanning them again, so a
// label that itself contains {page} is printed literally.
std::string expand_template(std::string_view text, const TemplateValues& values) {
  enum class Name : std::uint8_t { page, pages, label, date, file };
  // "pages" before "page": the name must be followed by the closing brace, so the
  // order only saves a comparison.
  static constexpr std::array<std::pair<std::string_view, Name>, 5> kNames = {{
      {"pages", Name::pages}, {"page", Name::page}, {"label", Name::label}, {"date", Name::date}, {"file", Name::file},
  }};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Tested before the names, so a doubled brace wins: with page 7, {{page}} gives {page} and
    // {{{page}}} gives {7}.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      i += 2;
      continue;
    }
    if (c == '{') {
      const std::string_view rest = text.substr(i + 1);
      const auto named = std::ranges::find_if(kNames, [&](const auto& entry) {
        // The size test comes before the index, so a template that ends right after a name, such
        // as {page, is not read past its end.
        return rest.starts_with(entry.first) && rest.size() > entry.first.size() && rest[entry.first.size()] == '}';
      });
      if (named != kNames.end()) {
        switch (named->second) {
          case Name::page: out += std::to_string(values.page); break;
          case Name::pages: out += std::to_string(values.pages); break;
          case Name::label: out += values.label; break;
          case Name::date: out += values.date; break;
          case Name::file: out += values.file; break;
        }
        // Skips the name and the brace on each side of it.
        i += named->first.size() + 2;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

std::optional<SlotBlock> expand_slot_template(const TemplateValues& values, const build::MarkMargins& margins,
                                              const MarkTextStyle& style, double page_width, double page_height,
                                              build::MarkSlot slot, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Blankness is judged after expansion, so a slot holding only {label} yields no block on a page
  // whose label is empty.
  return place_slot_text(expand_template(*text, values), slot, margins, style, page_width, page_height);
}

std::optional<SlotBlock> place_slot_text(std::string_view text, build::MarkSlot slot,
                                         const build::MarkMargins& margins, const MarkTextStyle& style,
                                         double page_width, double page_height) {
  if (syntax::trim_unicode_white_space(text).empty()) return std::nullopt;
  const double between = page_width - margins.left - margins.right;
  // Not below 1, a width that is not a number included.
  const double width = between >= 1 ? between : 1;
  const auto feeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
  const std::size_t lines = std::min(feeds + 1, kMostSlotLines);
  const double height = style.size * 1.5 * static_cast<double>(lines);
  const bool bottom = is_bottom(slot);
  // The matrix flips y, so this is where the block's lower edge lands. With a page height of 800,
  // margins of 36 and two lines of size 10, the height is 30: a top block has y = 66 and covers 36
  // to 66, a bottom block has y = 764 and covers 734 to 764.
  const double y = bottom ? page_height - margins.bottom : margins.top + height;
  return SlotBlock{text_block_for(style, std::string(text), slot_alignment(slot), width, height),
                   model::Matrix{1, 0, 0, -1, margins.left, y}, bottom};
}

build::ContentObjectSpec text_block_for(const MarkTextStyle& style, std::string text, build::TextAlign align,
                                        double width, double height) {
  build::TextBlock block;
  block.width = width;
  block.height = height;
  block.runs.push_back(plain_run(std::move(text)));
  block.align = align;
  block.fonts = style.fonts;
  block.size = style.size;
  block.color = style.color;
  return json::Newtype<build::TextBlock>{std::move(block)};
}

build::TextSpan plain_run(std::string text) { return build::TextSpan{std::move(text), false, false}; }

model::Matrix rotation_about_centre(double degrees, double width, double height) {
  // Negated because y points down: a positive angle then turns counterclockwise as the page is
  // seen. At 90 degrees the direction (1, 0) becomes (0, -1), which is up.
  const double t = -degrees * std::numbers::pi / 180;
  const double c = std::cos(t);
  const double s = std::sin(t);
  // The translation is applied after the turn, so what was centred on the origin ends up centred
  // on the area.
  return model::Matrix{c, s, -s, c, width / 2, height / 2};
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // Steps by whole decoded units, not bytes, so a two-byte letter counts once. The loop relies
    // on each unit being at least one byte long and no longer than the text left.
    text.remove_prefix(syntax::utf8_decode_unit(text).length);
    ++count;
  }
  return count;
}

std::size_t count_characters(std::span<const std::string_view> texts) {
  std::size_t count = 0;
  // Each text is decoded on its own, so a byte sequence split between two texts is not joined
  // before counting.
  for (const std::string_view text : texts) count += count_characters(text);
  return count;
}

}  // namespace osmirapdf::ops
