/*
 * Decides which glyphs of a text run are hidden under areas painted after them. cover_grid first
 * maps each cell that holds a glyph centre to the areas reaching that cell; glyphs_covered then
 * looks up a glyph's cell and tests just those areas exactly. Both take the centre from
 * centred_box, so their cells agree. The grid stores indexes into the areas, so it must be used
 * with the same areas it was built from.
 */
#include "osmirapdf/text/covered_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::text {
namespace {

constexpr double kCellLimit = 1e9;

// Rounds down, so a small negative coordinate falls in cell -1 and not in cell 0. The clamp comes
// before the cast because converting an infinite or huge double to an integer is undefined; NaN
// would pass through the clamp and is caught first.
std::int64_t cell_index(double coordinate) {
  if (std::isnan(coordinate)) return 0;
  const double cell = std::clamp(std::floor(coordinate / kCoverCellSize), -kCellLimit, kCellLimit);
  return static_cast<std::int64_t>(cell);
}

struct CentredBox {
  model::Rect box;
  model::Point centre;
};

CentredBox centred_box(const Quad& quad) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starts inside out so that the first real corner replaces it. A NaN coordinate is skipped by
  // fmin and fmax; if all are NaN the centre becomes NaN, which holds() rejects.
  model::Rect box{inf, inf, -inf, -inf};
  for (const model::Point& corner : quad) {
    box.x1 = std::fmin(box.x1, corner.x);
    box.y1 = std::fmin(box.y1, corner.y);
    box.x2 = std::fmax(box.x2, corner.x);
    box.y2 = std::fmax(box.y2, corner.y);
  }
  return {box, {middle(box.x1, box.x2), middle(box.y1, box.y2)}};
}

bool holds(const model::Rect& r, model::Point p) {
  return r.x1 <= p.x && p.x <= r.x2 && r.y1 <= p.y && p.y <= r.y2;
}

double overlap_area(const model::Rect& a, const model::Rect& b) {
  const double width = std::fmin(a.x2, b.x2) - std::fmax(a.x1, b.x1);
  const double height = std::fmin(a.y2, b.y2) - std::fmax(a.y1, b.y1);
  // Written as negated comparisons so that NaN gives no overlap, like boxes that are apart or
  // merely touch.
  if (!(width > 0) || !(height > 0)) return 0;
  return width * height;
}

// Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic and their presentation
// forms: scripts whose glyph order on the page is not the reading order.
bool has_right_to_left(std::string_view text) {
  while (!text.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(text);
    const char32_t c = unit.code_point;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC))
      return true;
    text.remove_prefix(unit.length);
  }
  return false;
}

bool is_blank(std::string_view text) { return syntax::trim_unicode_white_space(text).empty(); }

}  // namespace

CoverCell cover_cell(model::Point point) { return {cell_index(point.x), cell_index(point.y)}; }

model::Point glyph_centre(const Quad& quad) { return centred_box(quad).centre; }

CoverGrid cover_grid(const GlyphRecords& glyphs, std::span<const CoveringArea> areas) {
  // Most pages have no covering paint: the glyphs' cells would be sorted for nothing.
  if (areas.empty()) return {};
  // The glyphs' cells by column, each column's rows sorted and unique.
  std::map<std::int64_t, std::vector<std::int64_t>> columns;
  for (const GlyphRecord& glyph : glyphs.all()) {
    const CoverCell cell = cover_cell(glyph_centre(glyph.quad));
    columns[cell.first].push_back(cell.second);
  }
  for (auto& [column, rows] : columns) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  }

  CoverGrid grid;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const model::Rect& r = areas[i].rect;
    const CoverCell low = cover_cell({r.x1, r.y1});
    const CoverCell high = cover_cell({r.x2, r.y2});
    // Walks the occupied cells within the area's range, not the range itself, so a page-sized or
    // unbounded area costs no more than the glyphs' own cells.
    for (auto column = columns.lower_bound(low.first);
         column != columns.end() && column->first <= high.first; ++column) {
      const std::vector<std::int64_t>& rows = column->second;
      for (auto row = std::lower_bound(rows.begin(), rows.end(), low.second);
           row != rows.end() && *row <= high.second; ++row) {
        grid[{column->first, *row}].push_back(i);
      }
    }
  }
  return grid;
}

CoverRun cover_run(const ExtractedSpan& span) {
  return {span.glyph_start, span.glyph_end, span.text, span.actual_text, span.vertical};
}

CoverAnswer glyphs_covered(const GlyphRecords& glyphs, const CoverRun& run,
                           std::span<const CoveringArea> areas, const CoverGrid& grid) {
  // Trims the run to the records that exist: with 10 glyphs, a run from 8 to 14 becomes 8 to 10,
  // and one starting past the end becomes empty.
  const std::uint64_t end = std::min<std::uint64_t>(run.glyph_end, glyphs.size());
  const std::uint64_t start = std::min(run.glyph_start, end);
  CoveredGlyphs per_glyph;
  per_glyph.covered.reserve(end - start);
  std::uint64_t counted = 0;
  std::uint64_t covered = 0;
  for (std::uint64_t i = start; i < end; ++i) {
    const GlyphRecord& glyph = glyphs[i];
    const CentredBox box = centred_box(glyph.quad);
    const std::uint32_t painted_at = glyphs.context(glyph).graphics_count;
    const double half = (box.box.x2 - box.box.x1) * (box.box.y2 - box.box.y1) / 2;
    bool is_covered = false;
    if (const auto cell = grid.find(cover_cell(box.centre)); cell != grid.end()) {
      for (const std::size_t index : cell->second) {
        if (index >= areas.size()) continue;
        const CoveringArea& area = areas[index];
        // Paint hides only what was there before it: a glyph whose count is 3 can be hidden by
        // paint 3 or later, not by paint 2. The area must also hold the centre and at least half
        // the box, so 60 square units of a 10 by 12 box.
        if (area.paint_index >= painted_at && holds(area.rect, box.centre) &&
            overlap_area(area.rect, box.box) >= half) {
          is_covered = true;
          break;
        }
      }
    }
    per_glyph.covered.push_back(is_covered);
    // Blank glyphs keep their flag, so that the list has one entry per glyph, but have no vote on
    // the run as a whole.
    if (!is_blank(glyphs.text(glyph))) {
      ++counted;
      covered += is_covered;
    }
  }

  // Such a run gets one answer for all its text, by strict majority: 3 of 5 glyphs cover it (5 <
  // 6), 2 of 4 do not (4 < 4 fails). A run of blanks is not covered.
  if (run.actual_text || run.vertical || has_right_to_left(run.text))
    return CoveredWhole{counted < 2 * covered};
  if (covered > 0 && covered == counted) return CoveredWhole{true};
  return per_glyph;
}

}  // namespace osmirapdf::text
