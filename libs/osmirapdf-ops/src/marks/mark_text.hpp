#pragma once

// The text of page marks: a header's or footer's template with its placeholders
// filled in, the block of lines a slot's text becomes and where that block sits on
// the page, the text block of a watermark, the turn of a watermark about the page's
// centre, and the count of characters the length limits of marks and added text
// are measured in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/model/geometry.hpp"

namespace osmirapdf::ops {

// What a slot's template may name, given for each page by the layout.
struct TemplateValues {
  std::string label;
  std::string date;
  std::string file;
  std::uint64_t page = 0;
  std::uint64_t pages = 0;
};

// The fonts, size and colour a header, footer or Bates text is set in.
struct MarkTextStyle {
  std::vector<build::FontRef> fonts;
  double size = 12;
  std::optional<content::Colour> color;
};

// A slot's text laid out: the block, the matrix that places it in the page's layout
// space (y pointing down), and whether it stands at the bottom edge.
struct SlotBlock {
  build::ContentObjectSpec block;
  model::Matrix matrix;
  bool bottom = false;
  friend bool operator==(const SlotBlock&, const SlotBlock&) = default;
};

// The template with "{{" and "}}" as single braces and each of {page}, {pages},
// {label}, {date} and {file} (byte for byte) as its value; every other brace and
// name is kept as typed. Linear in the template's length.
[[nodiscard]] std::string expand_template(std::string_view text, const TemplateValues& values);

// None for a slot without a template; else the expanded text placed as
// place_slot_text places it.
[[nodiscard]] std::optional<SlotBlock> expand_slot_template(const TemplateValues& values,
                                                            const build::MarkMargins& margins,
                                                            const MarkTextStyle& style, double page_width,
                                                            double page_height, build::MarkSlot slot,
                                                            const std::optional<std::string>& text);

// None for a text that is empty or only white space. The block spans the width
// between the side margins (at least 1) and 1.5 times the size for each of its
// lines (at most 255); a top block hangs from the top margin, a bottom block
// stands on the bottom margin.
[[nodiscard]] std::optional<SlotBlock> place_slot_text(std::string_view text, build::MarkSlot slot,
                                                       const build::MarkMargins& margins, const MarkTextStyle& style,
                                                       double page_width, double page_height);

// A text block of one plain run holding the whole text, its line feeds included.
[[nodiscard]] build::ContentObjectSpec text_block_for(const MarkTextStyle& style, std::string text,
                                                      build::TextAlign align, double width, double height);

// Neither bold nor italic.
[[nodiscard]] build::TextSpan plain_run(std::string text);

// Turns a block laid out about the origin by `degrees` and centres it on the area.
[[nodiscard]] model::Matrix rotation_about_centre(double degrees, double width, double height);

// Characters as Unicode scalar values; an ill-formed byte run counts as one, as it
// would once replaced.
[[nodiscard]] std::size_t count_characters(std::string_view text);
[[nodiscard]] std::size_t count_characters(std::span<const std::string_view> texts);

}  // namespace osmirapdf::ops
