#pragma once

// Whole lines of a text object moved without touching their glyphs: each line's
// text-showing operations are wrapped in a Td that moves them and one that moves back,
// so everything after the line stays where it was.

#include <cstdint>
#include <span>
#include <vector>

#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

struct LineShift {
  // The line's first and last text-showing operations, counted among the object's
  // text-showing operations from 0.
  std::uint64_t first_show = 0;
  std::uint64_t last_show = 0;
  double dx = 0;
  double dy = 0;
  double scale = 0;  // the font size the caller measured the line with
  friend bool operator==(const LineShift&, const LineShift&) = default;
};

// Unavailable when a shift does not start a line, text follows a moved-back line on
// its line, a Tm lies inside a shifted line, a size is 0, or a shift is never met.
[[nodiscard]] ContentEditResult shift_text_lines(PageContent& content, std::uint32_t id,
                                                 std::span<const LineShift> shifts);

// The operations appended to the object's own; the refusal of collect_object_ops
// drops them.
[[nodiscard]] ContentEditResult append_object_ops(PageContent& content, std::uint32_t id,
                                                  std::vector<ContentOp> ops);

}  // namespace osmirapdf::content
