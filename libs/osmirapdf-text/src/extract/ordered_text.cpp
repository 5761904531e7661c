/*
 * Rebuilds readable text from glyphs placed on a page, and reorders text that holds right-to-left
 * characters. One half is geometry: a glyph's advance gives the run's direction, dot products
 * along it give positions and gaps, and a wide enough gap becomes a space. The other half works
 * through ICU: UTF-8 becomes UTF-16, is cut into level runs or grapheme clusters, and is written
 * back piece by piece as UTF-8. When ICU cannot analyse the text, its given order is kept. No
 * state is held between calls.
 */
#include "extract/ordered_text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include "extract/unicode_text.hpp"

namespace osmirapdf::text {
namespace {

std::u16string to_utf16(std::string_view text) {
  // One UTF-16 unit per input byte is always room enough: sequences of one to three bytes give one
  // unit, four bytes give two, and a malformed sequence gives one U+FFFD.
  std::u16string out(text.size(), u'\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()),
                       &length, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  // A completely filled buffer leaves no room for a terminator, which ICU reports as a warning,
  // not a failure, so U_SUCCESS still holds. A real failure gives an empty string.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

void append_utf8(std::string& out, std::u16string_view units) {
  if (units.empty()) return;
  const std::size_t at = out.size();
  // Three bytes per unit is the worst case: a single unit needs at most three, a surrogate pair
  // four for its two units, and a lone surrogate becomes U+FFFD, which takes three. The surplus is
  // cut off below, and on failure `out` returns to its old length.
  out.resize(at + units.size() * 3);
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data() + at, static_cast<std::int32_t>(units.size() * 3), &length,
                     reinterpret_cast<const UChar*>(units.data()),
                     static_cast<std::int32_t>(units.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? at + static_cast<std::size_t>(length) : at);
}

// The clusters of `units` appended to `out` last one first.
void append_reversed_clusters(std::string& out, std::u16string_view units) {
  if (units.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()),
                static_cast<std::int32_t>(units.size()), &status),
      &ubrk_close);
  // Without a break iterator the text is still appended, but in its original order.
  if (U_FAILURE(status)) {
    append_utf8(out, units);
    return;
  }
  std::vector<std::int32_t> bounds;
  for (std::int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get()))
    bounds.push_back(at);
  // Neighbouring bounds enclose one cluster. For a letter followed by a letter with a combining
  // accent the bounds are 0, 1, 3, so units 1 to 3 go out first and then 0 to 1, the accent still
  // after its letter.
  for (std::size_t i = bounds.size(); i > 1; --i) {
    const auto from = static_cast<std::size_t>(bounds[i - 2]);
    const auto to = static_cast<std::size_t>(bounds[i - 1]);
    append_utf8(out, units.substr(from, to - from));
  }
}

// The IEEE 754 total order as a signed integer order.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  // A negative value has its 63 lower bits flipped, so that a larger magnitude gives a smaller
  // key; -0.0 becomes -1, just below the 0 of +0.0. NaN gets a definite place too, which a sort
  // needs and plain `<` on doubles does not give.
  return bits ^ ((bits >> 63) & 0x7FFFFFFFFFFFFFFF);
}

}  // namespace

// Most advances lie along an axis, and hypot, careful of overflow, is slow: there
// the length is the other coordinate's magnitude, which is what hypot gives too.
double vector_length(model::Point v) {
  if (v.y == 0) return std::abs(v.x);
  if (v.x == 0) return std::abs(v.y);
  return std::hypot(v.x, v.y);
}

model::Point unit_or_x(model::Point v) {
  const double length = vector_length(v);
  // The negated comparison also catches a NaN length, so the caller gets a usable direction for
  // every input.
  if (!(length > kTinyLength) || !std::isfinite(length)) return {1, 0};
  // Along an axis the quotients are exact: the unit and the other, zero, coordinate.
  if (v.y == 0) return {std::copysign(1.0, v.x), v.y};
  if (v.x == 0) return {v.x, std::copysign(1.0, v.y)};
  return {v.x / length, v.y / length};
}

double dot(model::Point a, model::Point b) { return a.x * b.x + a.y * b.y; }

double gap_between(const GlyphRecords& glyphs, const GlyphRecord& before, const GlyphRecord& after,
                   model::Point direction) {
  // The quad's lower edge is the glyph's width, mapped as its advance is.
  const model::Point width = glyphs.context(before).vertical
                                 ? before.advance
                                 : model::Point{before.quad[1].x - before.quad[0].x,
                                                before.quad[1].y - before.quad[0].y};
  // Example: `before` starts at x = 100 and is drawn 6 wide, `after` starts at 109, so the gap
  // along (1, 0) is 3. A negative result means the two overlap.
  const model::Point from_drawing{after.origin.x - before.origin.x - width.x,
                                  after.origin.y - before.origin.y - width.y};
  return dot(from_drawing, direction);
}

// Word spaces that are gaps, not glyphs, are often narrow: a Times-like font's space
// is a quarter of an em, and justified lines shrink it to 0.18 em or less. Kerning
// and letter spacing open gaps too, up to about a tenth of an em. Half the font's
// own space parts the two in every font that has one (Times 0.125 em, Helvetica
// 0.139, Courier 0.3); a font without one, as TeX's subsets are, gets 0.15 em.
double word_space_gap(const GlyphContext& context) {
  if (context.space_width > 0) return 0.5 * context.space_width;
  return 0.15 * context.size;
}

bool needs_space(std::string_view so_far, std::string_view next, double gap,
                 const GlyphContext& before, const GlyphContext& after) {
  if (so_far.empty() || next.empty()) return false;
  // The gap must exceed the larger of the two limits, so large text beside small text sets the
  // measure. Negated, the test also refuses a NaN gap.
  if (!(gap > std::max(word_space_gap(before), word_space_gap(after)))) return false;
  return !is_white_space(last_code_point(so_far)) && !is_white_space(first_code_point(next));
}

std::string ordered_text(const GlyphRecords& glyphs, std::size_t start, std::size_t end) {
  // The first glyph that advances sets the direction for the whole run; positions below are
  // distances along it.
  model::Point direction{1, 0};
  for (std::size_t i = start; i < end; ++i) {
    if (vector_length(glyphs[i].advance) > kTinyLength) {
      direction = unit_or_x(glyphs[i].advance);
      break;
    }
  }
  const auto position = [&](std::size_t i) { return dot(glyphs[i].origin, direction); };
  const auto size_of = [&](std::size_t i) { return glyphs.context(glyphs[i]).size; };

  // Glyphs that advance are bases. The rest are treated as marks and attached to a base, whatever
  // characters they stand for.
  std::vector<std::size_t> bases;
  for (std::size_t i = start; i < end; ++i)
    if (vector_length(glyphs[i].advance) > kTinyLength) bases.push_back(i);
  // Past this point there is at least one base, so the nearest-base search below always finds an
  // owner.
  if (bases.empty()) return {};

  // Each base's marks, by index into `bases`.
  std::vector<std::vector<std::size_t>> marks(bases.size());
  std::size_t next_base = 0;  // the first base after the current glyph, in drawing order
  for (std::size_t i = start; i < end; ++i) {
    while (next_base < bases.size() && bases[next_base] <= i) ++next_base;
    if (vector_length(glyphs[i].advance) > kTinyLength) continue;
    const double at = position(i);
    const std::string_view text = glyphs.text(glyphs[i]);
    std::optional<std::size_t> owner;
    // First choice: a mark drawn just before its base. The base must lie slightly ahead, by more
    // than 0.01 and at most a tenth of the larger size (1.2 at size 12), and the glyph's text must
    // be combining marks only.
    if (next_base < bases.size()) {
      const std::size_t base = bases[next_base];
      const double ahead = position(base) - at;
      const bool only_marks =
          !text.empty() && !any_code_point(text, [](char32_t c) { return !is_combining_mark(c); });
      if (ahead > 0.01 && ahead <= 0.1 * std::max(size_of(i), size_of(base)) && only_marks)
        owner = next_base;
    }
    // Second choice: the first base, in drawing order, whose advance covers the mark. Min and max
    // are taken because a base may advance against the run's direction.
    if (!owner) {
      for (std::size_t b = 0; b < bases.size(); ++b) {
        const double from = position(bases[b]);
        const double to = from + dot(glyphs[bases[b]].advance, direction);
        if (at >= std::min(from, to) - 0.01 && at <= std::max(from, to) + 0.01) {
          owner = b;
          break;
        }
      }
    }
    if (!owner && bases.size() == 1) owner = 0;
    // Last resort: the base whose middle is nearest, the earlier one on a tie. Testing `!owner`
    // takes the first base even if its distance is NaN.
    if (!owner) {
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t b = 0; b < bases.size(); ++b) {
        const double middle = position(bases[b]) + dot(glyphs[bases[b]].advance, direction) / 2;
        const double distance = std::abs(middle - at);
        if (!owner || distance < best) {
          owner = b;
          best = distance;
        }
      }
    }
    marks[*owner].push_back(i);
  }

  std::vector<std::size_t> order(bases.size());
  for (std::size_t b = 0; b < order.size(); ++b) order[b] = b;
  // Bases at the same position keep their drawing order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    return total_order_key(position(bases[l])) < total_order_key(position(bases[r]));
  });

  std::string text;
  std::optional<std::size_t> previous;
  for (const std::size_t b : order) {
    const std::size_t base = bases[b];
    const std::string_view base_text = glyphs.text(glyphs[base]);
    if (previous) {
      // Gaps are measured from base to base; the marks between them do not count.
      const GlyphRecord& before = glyphs[*previous];
      if (needs_space(text, base_text, gap_between(glyphs, before, glyphs[base], direction),
                      glyphs.context(before), glyphs.context(glyphs[base])))
        text += ' ';
    }
    text += base_text;
    auto& own = marks[b];
    // Marks on one base follow the combining class of their first code point, and marks of equal
    // class stay in drawing order.
    std::stable_sort(own.begin(), own.end(), [&](std::size_t l, std::size_t r) {
      return combining_class(first_code_point(glyphs.text(glyphs[l]))) <
             combining_class(first_code_point(glyphs.text(glyphs[r])));
    });
    for (const std::size_t mark : own) text += glyphs.text(glyphs[mark]);
    previous = base;
  }
  return text;
}

std::string bidi_visual_text(std::string_view text) {
  const std::u16string units = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  // The UBiDi object refers to the text in `units` without copying it, so `units` is declared
  // first and outlives it.
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(
      ubidi_openSized(static_cast<std::int32_t>(units.size()), 0, &status), &ubidi_close);
  if (U_SUCCESS(status))
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(units.data()),
                  static_cast<std::int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
  const std::int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const std::u16string_view view(units);
  for (std::int32_t i = 0; i < runs; ++i) {
    std::int32_t start = 0;
    std::int32_t length = 0;
    const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), i, &start, &length);
    const auto piece = view.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    // ICU hands out runs from left to right, each as a range of the logical text. Reversing whole
    // clusters, not units, keeps marks after their bases and surrogate pairs intact: Latin "ab"
    // followed by Hebrew alef, bet comes out as "ab", bet, alef.
    if (direction == UBIDI_RTL) {
      append_reversed_clusters(out, piece);
    } else {
      append_utf8(out, piece);
    }
  }
  return out;
}

std::string reverse_graphemes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_reversed_clusters(out, to_utf16(text));
  return out;
}

}  // namespace osmirapdf::text
