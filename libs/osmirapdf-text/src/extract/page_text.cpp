/*
 * Turns a page's content into glyph records and spans of text. The content is walked with a device
 * that collects the glyphs; these are cut into runs of like context that follow on from each
 * other, and each run becomes one span. Spans are built in drawing order because a run's text
 * depends on what came before it on its line: the pen position, the right-to-left mode, and
 * whether a replacement text has been used. Spans refer to glyphs by index, so dropping the glyphs
 * off the page means building the spans anew.
 */
#include "osmirapdf/text/page_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "extract/ordered_text.hpp"
#include "extract/unicode_text.hpp"
#include "osmirapdf/model/page_contents.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::text {
namespace {

model::Point plus(model::Point a, model::Point b) { return {a.x + b.x, a.y + b.y}; }
model::Point minus(model::Point a, model::Point b) { return {a.x - b.x, a.y - b.y}; }
double cross(model::Point a, model::Point b) { return a.x * b.y - a.y * b.x; }
bool is_long(model::Point v) { return vector_length(v) > kTinyLength; }

bool same_context(const GlyphContext& a, const GlyphContext& b) {
  // Comparing the name pointers first spares the string comparison when both contexts share one
  // name.
  const bool same_font = a.font_object == b.font_object &&
                         (a.font_name == b.font_name || *a.font_name == *b.font_name);
  // Sizes may differ by one percent of the larger: 12 and 12.1 match, 12 and 12.5 do not.
  return same_font && std::abs(a.size - b.size) <= 0.01 * std::max(a.size, b.size) &&
         a.vertical == b.vertical && a.invisible == b.invisible && a.artifact == b.artifact &&
         a.mcid == b.mcid && a.actual_text == b.actual_text && a.clip == b.clip &&
         a.colour == b.colour;
}

// Whether a glyph at `origin` sits where the run expects its next glyph.
bool in_place(model::Point origin, model::Point expected, model::Point direction, double size1,
              double size2) {
  const model::Point d = minus(origin, expected);
  const double m = std::max({size1, size2, kTinyLength});
  // There is no limit on how far ahead the glyph may be: a wide gap stays inside the run and is
  // turned into a space later. At size 10 it may sit up to 5 back or 5 to either side. NaN
  // coordinates fail both tests and so start a new run.
  return dot(direction, d) >= -0.5 * m && std::abs(cross(direction, d)) <= 0.5 * m;
}

// A half-open range of glyph indices. Runs are never empty, and together they cover all glyphs in
// drawing order without gaps.
struct Run {
  std::size_t start = 0;
  std::size_t end = 0;
};

std::vector<Run> group_runs(const GlyphRecords& glyphs) {
  std::vector<Run> runs;
  model::Point direction{1, 0};
  model::Point expected;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphRecord& glyph = glyphs[i];
    bool continues = false;
    if (!runs.empty()) {
      const GlyphRecord& previous = glyphs[i - 1];
      const GlyphContext& a = glyphs.context(previous);
      const GlyphContext& b = glyphs.context(glyph);
      // Comparing the context indices first avoids the full comparison for glyphs of one context.
      continues = (previous.context == glyph.context || same_context(a, b)) &&
                  in_place(glyph.origin, expected, direction, a.size, b.size);
    }
    if (continues) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1});
    }
    // `expected` is where the pen stands after the last advancing glyph. A mark with no advance
    // inside a run leaves it alone, so the glyph after the mark is still measured from the base; a
    // mark that opens a run sets it to its own origin.
    if (is_long(glyph.advance)) {
      direction = unit_or_x(glyph.advance);
      expected = plus(glyph.origin, glyph.advance);
    } else if (!continues) {
      expected = glyph.origin;
    }
  }
  return runs;
}

SpanBox box_of(const GlyphRecords& glyphs, const Run& run) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  for (std::size_t i = run.start; i < run.end; ++i) {
    for (const model::Point& corner : glyphs[i].quad) {
      // NaN coordinates are passed over one by one, so a single bad corner does not spoil the box.
      // If either axis has no usable coordinate, its minimum stays above its maximum and the
      // default box is returned.
      if (!std::isnan(corner.x)) {
        min_x = std::min(min_x, corner.x);
        max_x = std::max(max_x, corner.x);
      }
      if (!std::isnan(corner.y)) {
        min_y = std::min(min_y, corner.y);
        max_y = std::max(max_y, corner.y);
      }
    }
  }
  if (min_x > max_x || min_y > max_y) return {};
  return {min_x, min_y, max_x, max_y};
}

// What is known of the line up to the last run handled: where its pen stands, its direction, and
// the size and index of its last glyph. `present` is false only before the first run.
struct LineState {
  bool present = false;
  model::Point end;
  model::Point direction{1, 0};
  double size = 0;
  std::size_t last_glyph = 0;
};

// The glyph texts in drawing order with spaces by the space rule.
std::string drawn_text(const GlyphRecords& glyphs, const Run& run) {
  // A fallback for glyphs at the start of the run that come before any advance; the loop counts
  // one past the glyph so that the unsigned index cannot wrap below zero.
  std::optional<model::Point> last_direction;
  for (std::size_t i = run.end; i > run.start; --i) {
    if (is_long(glyphs[i - 1].advance)) {
      last_direction = unit_or_x(glyphs[i - 1].advance);
      break;
    }
  }
  std::string text;
  std::optional<model::Point> earlier_direction;
  for (std::size_t i = run.start; i < run.end; ++i) {
    const GlyphRecord& glyph = glyphs[i];
    const std::string_view next = glyphs.text(glyph);
    if (i > run.start) {
      const GlyphRecord& previous = glyphs[i - 1];
      if (is_long(previous.advance)) earlier_direction = unit_or_x(previous.advance);
      // The gap is measured along the latest advance before this glyph, else along the run's last
      // advance, else along x.
      const model::Point direction = earlier_direction.value_or(last_direction.value_or(model::Point{1, 0}));
      if (needs_space(text, next, gap_between(glyphs, previous, glyph, direction),
                      glyphs.context(previous), glyphs.context(glyph)))
        text += ' ';
    }
    text += next;
  }
  return text;
}

}  // namespace

std::vector<ExtractedSpan> build_spans(const GlyphRecords& glyphs,
                                       const std::vector<std::string>& actual_texts) {
  std::vector<ExtractedSpan> spans;
  const std::vector<Run> runs = group_runs(glyphs);
  spans.reserve(runs.size());
  LineState line;
  bool rtl_mode = false;
  // One flag per replacement text, kept for the whole call, so that runs sharing a text do not
  // repeat it.
  std::vector<bool> actual_text_used(actual_texts.size(), false);

  for (const Run& run : runs) {
    const GlyphRecord& first = glyphs[run.start];
    const GlyphRecord& last = glyphs[run.end - 1];
    const GlyphContext& context = glyphs.context(first);

    // Only the distance across the line counts: at size 10 a run starting 12 below begins a new
    // line, while a superscript raised by 4, or a jump far along the line, does not.
    const bool new_line =
        !line.present ||
        std::abs(cross(line.direction, minus(first.origin, line.end))) >
            0.5 * std::max({line.size, context.size, kTinyLength});

    bool has_rtl = false;
    bool has_letters = false;
    // Both loops stop once right-to-left characters and letters or digits have both been seen,
    // since nothing further can change the result.
    for (std::size_t i = run.start; i < run.end && !(has_rtl && has_letters); ++i) {
      any_code_point(glyphs.text(glyphs[i]), [&](char32_t c) {
        has_rtl = has_rtl || is_rtl_character(c);
        has_letters = has_letters || is_letter_or_digit(c);
        return has_rtl && has_letters;
      });
    }
    // A run of punctuation or spaces alone keeps the mode of the run before it on the line: a
    // bracket set in another font after a Hebrew word is still handled as right-to-left. At the
    // start of a line such a run resets the mode to false.
    if (has_rtl || has_letters || new_line) rtl_mode = has_rtl;

    // The glyph that ended the line so far, for the space between this run and it.
    const std::optional<std::size_t> line_end_glyph =
        new_line ? std::nullopt : std::optional(line.last_glyph);
    // Taken, like the glyph index above, before `line` is overwritten for this run: the space
    // before the run is measured from the old end of the line.
    const model::Point line_direction = line.direction;
    line.present = true;
    line.last_glyph = run.end - 1;
    line.end = plus(last.origin, last.advance);
    line.direction = is_long(last.advance)    ? unit_or_x(last.advance)
                     : is_long(first.advance) ? unit_or_x(first.advance)
                                              : model::Point{1, 0};
    line.size = glyphs.context(last).size;

    ExtractedSpan span;
    // The first run with this index carries the whole replacement text and later ones get empty
    // text. An index beyond the list falls through to the glyphs' own text.
    if (context.actual_text && *context.actual_text < actual_texts.size()) {
      const std::size_t index = *context.actual_text;
      if (!actual_text_used[index]) span.text = actual_texts[index];
      actual_text_used[index] = true;
    } else if (has_rtl) {
      // Sorting gives the order along the run; the bidirectional pass then reverses the
      // right-to-left parts. For glyphs advancing rightwards that stand as gimel, bet, alef from
      // left to right, the result reads alef, bet, gimel.
      span.text = ordered_text(glyphs, run.start, run.end);
      if (any_code_point(span.text, is_rtl_character)) span.text = bidi_visual_text(span.text);
    } else if (rtl_mode) {
      // This run has no right-to-left character of its own to make the bidirectional algorithm
      // turn it, so it is reversed outright to match its neighbours.
      span.text = reverse_graphemes(ordered_text(glyphs, run.start, run.end));
    } else {
      span.text = drawn_text(glyphs, run);
    }
    span.mcid = context.mcid;
    span.clip = context.clip;
    span.colour = context.colour;
    span.font_name = context.font_name;
    span.glyph_start = run.start;
    span.glyph_end = run.end;
    span.size = context.size;
    span.box = box_of(glyphs, run);
    span.font_object = context.font_object;
    span.vertical = context.vertical;
    span.actual_text = context.actual_text.has_value();
    span.invisible = context.invisible;
    span.artifact = context.artifact;
    // A consumer that joins the spans of one line sees only their boxes; a word space
    // that the font change fell on is put at the start of the run's text.
    if (line_end_glyph && !spans.empty()) {
      const GlyphRecord& before = glyphs[*line_end_glyph];
      if (needs_space(spans.back().text, span.text,
                      gap_between(glyphs, before, first, line_direction), glyphs.context(before),
                      context))
        span.text.insert(0, 1, ' ');
    }
    spans.push_back(std::move(span));
  }
  return spans;
}

void keep_text_on_page(PageText& text) {
  const model::Rect view = model::rect_to_view(
      text.geometry, model::Rect{text.geometry.x0, text.geometry.y0, text.geometry.x1, text.geometry.y1});
  // The view transform may swap the corners, so the edges are sorted before comparing.
  const double left = std::min(view.x1, view.x2), right = std::max(view.x1, view.x2);
  const double top = std::min(view.y1, view.y2), bottom = std::max(view.y1, view.y2);
  // Written so that a NaN corner leaves the glyph out: it is nowhere on the page.
  const auto meets_page = [&](const GlyphRecord& glyph) {
    double min_x = glyph.quad[0].x, max_x = min_x, min_y = glyph.quad[0].y, max_y = min_y;
    for (const model::Point& corner : glyph.quad) {
      min_x = std::min(min_x, corner.x);
      max_x = std::max(max_x, corner.x);
      min_y = std::min(min_y, corner.y);
      max_y = std::max(max_y, corner.y);
    }
    // Bounding boxes are compared, edges included: on a page 600 wide, a glyph spanning 598 to 610
    // is kept and one starting at 601 is dropped.
    return max_x >= left && min_x <= right && max_y >= top && min_y <= bottom;
  };
  // Most pages draw nothing off the page: those are left as they are, uncopied.
  const auto& all = text.glyphs.all();
  const auto first_off = std::find_if_not(all.begin(), all.end(), meets_page);
  if (first_off == all.end()) return;

  GlyphRecords kept;
  // The old totals are upper limits for what is kept.
  kept.reserve(all.size(), text.glyphs.joined_text().size());
  // Empty at first, so the first kept glyph always adds its context. A context with no kept glyph
  // is not carried over.
  std::optional<std::uint32_t> context;
  for (const GlyphRecord& glyph : all) {
    if (!meets_page(glyph)) continue;
    // One context per run of kept glyphs of one operation, as the device opens them.
    if (context != glyph.context) {
      kept.add_context(text.glyphs.context(glyph));
      context = glyph.context;
    }
    kept.add(glyph, text.glyphs.text(glyph),
             glyph.has_ink_box() ? std::optional(text.glyphs.ink_box(glyph)) : std::nullopt);
  }
  // `all` refers to the old records, so they are replaced only after the loop has finished with
  // them.
  text.glyphs = std::move(kept);
  // The old spans index the old glyph list. Building them again also starts the replacement texts
  // afresh, so if the span that carried one is gone, the next remaining span with that index
  // receives it.
  text.spans = build_spans(text.glyphs, text.actual_texts);
}

std::expected<PageText, cos::ReadError> extract_page_text(const Document& document,
                                                          FontCache& fonts,
                                                          const model::PageHandle& page,
                                                          content::ContentVisitor* inner) {
  OSMIRA_TRY(const model::PageGeometry geometry, model::page_geometry(page));
  OSMIRA_TRY(const syntax::Bytes content, model::page_content_bytes(document.reader(), page.entry->dict));
  const cos::Reader& reader = document.reader();
  ExtractionDevice device(geometry, reader, fonts, inner);
  // The length of the content serves as a size hint before the walk.
  device.reserve_for_content(content.size());
  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(page));
  const content::ContentLocation location{
      page.entry->object ? std::optional(page.entry->object->number) : std::nullopt};
  OSMIRA_TRY_VOID(content::walk_content(content::WalkContext(reader, device), content,
                                        resources, location));
  // The device keeps its own first error, so a walk that succeeded is not enough to accept the
  // result.
  if (device.first_error()) return std::unexpected(*device.first_error());

  PageText text;
  text.unmapped_glyphs = device.unmapped_glyphs();
  text.geometry = geometry;
  // Both lists must be taken from the device before the spans are built from them. Glyphs off the
  // page are still included here; keep_text_on_page is the separate step that removes them.
  text.actual_texts = std::move(device).take_actual_texts();
  text.glyphs = std::move(device).take_glyphs();
  text.spans = build_spans(text.glyphs, text.actual_texts);
  return text;
}

}  // namespace osmirapdf::text
