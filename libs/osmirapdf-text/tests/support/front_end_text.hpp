#pragma once

// A page's text as the front end's search reads it from the page-text answer: each
// run a span laid along its first glyph's quad, and between two spans a line break
// when their baselines lie apart, one space when they lie apart along the line, or
// nothing. What a user copies and searches is this text, so word counts are taken
// on it, not on the spans alone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/page_text.hpp"

namespace osmirapdf::text::page_testing {

struct FrontEndSpan {
  std::string_view text;
  double left = 0, top = 0, width = 0, height = 0, angle = 0;
};

inline model::Point unit_or(model::Point v, model::Point fallback) {
  const double length = std::hypot(v.x, v.y);
  if (!(length >= 0.000001)) return fallback;
  return {v.x / length, v.y / length};
}

inline FrontEndSpan front_end_span(const PageText& text, const ExtractedSpan& run) {
  // The answer carries quads as 32-bit floats.
  const auto corner = [&](std::uint64_t glyph, std::size_t k) {
    const model::Point p = text.glyphs[glyph].quad[k];
    return model::Point{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  const auto centre = [&](std::uint64_t glyph) {
    model::Point c{0, 0};
    for (std::size_t k = 0; k < 4; ++k) c = {c.x + corner(glyph, k).x / 4, c.y + corner(glyph, k).y / 4};
    return c;
  };
  const std::uint64_t first = run.glyph_start;
  const std::uint64_t last = run.glyph_end - 1;
  model::Point direction;
  if (run.vertical) {
    const model::Point a = centre(first), b = centre(last);
    direction = unit_or({b.x - a.x, b.y - a.y}, {0, 1});
  } else {
    const model::Point a = corner(first, 0), b = corner(first, 1);
    direction = unit_or({b.x - a.x, b.y - a.y}, {1, 0});
  }
  const model::Point normal{direction.y, -direction.x};
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_a = inf, max_a = -inf, min_b = inf, max_b = -inf;
  for (std::uint64_t g = run.glyph_start; g < run.glyph_end; ++g) {
    for (std::size_t k = 0; k < 4; ++k) {
      const model::Point p = corner(g, k);
      const double a = p.x * direction.x + p.y * direction.y;
      const double b = p.x * normal.x + p.y * normal.y;
      min_a = std::min(min_a, a);
      max_a = std::max(max_a, a);
      min_b = std::min(min_b, b);
      max_b = std::max(max_b, b);
    }
  }
  return {run.text,
          direction.x * min_a + normal.x * max_b,
          direction.y * min_a + normal.y * max_b,
          max_a - min_a,
          max_b - min_b,
          std::atan2(direction.y, direction.x)};
}

inline bool starts_or_ends_white(std::string_view text, bool at_end) {
  const std::u32string points = syntax::utf8_to_code_points(text);
  if (points.empty()) return false;
  return u_isUWhiteSpace(static_cast<UChar32>(at_end ? points.back() : points.front())) != 0;
}

inline std::string_view front_end_separator(const FrontEndSpan& a, const FrontEndSpan& b) {
  const model::Point u{std::cos(a.angle), std::sin(a.angle)};
  const model::Point v{u.y, -u.x};
  const double baseline_a = a.left * v.x + a.top * v.y - a.height;
  const double baseline_b = b.left * v.x + b.top * v.y - b.height;
  if (std::abs(baseline_a - baseline_b) > 0.5 * std::max(a.height, b.height)) return "\n";
  const double start_a = a.left * u.x + a.top * u.y;
  const double start_b = b.left * u.x + b.top * u.y;
  const double gap = std::max(start_b - (start_a + a.width), start_a - (start_b + b.width));
  if (!starts_or_ends_white(a.text, true) && !starts_or_ends_white(b.text, false) &&
      gap > 0.15 * a.height)
    return " ";
  return "";
}

// The runs' texts joined with the front end's separators; runs without glyphs or
// text are passed over.
inline std::string front_end_text(const PageText& text) {
  std::vector<FrontEndSpan> spans;
  for (const ExtractedSpan& run : text.spans) {
    if (run.glyph_end <= run.glyph_start || run.text.empty()) continue;
    spans.push_back(front_end_span(text, run));
  }
  std::string joined;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) joined += front_end_separator(spans[i - 1], spans[i]);
    joined += spans[i].text;
  }
  return joined;
}

// Words: maximal runs of characters that are not white space.
inline std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    const bool white = u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
    if (!white && !in_word) ++words;
    in_word = !white;
  }
  return words;
}

}  // namespace osmirapdf::text::page_testing
