#pragma once

// Whether opaque paint that comes later in the content covers a run of extracted
// text: glyph by glyph, or for the run as a whole where the run asks for it or its
// script makes a partial answer meaningless.

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/text/extraction_device.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/painted_areas.hpp"

namespace osmirapdf::text {

inline constexpr double kCoverCellSize = 64;

// A cell of 64 × 64 view units to the indexes of the covering areas listed in it.
using CoverCell = std::pair<std::int64_t, std::int64_t>;
using CoverGrid = std::map<CoverCell, std::vector<std::size_t>>;

// The cell holding a point; each coordinate clamped to ±1e9 cells, NaN in cell 0.
CoverCell cover_cell(model::Point point);

// The centre of the glyph's quad's bounding box (NaN corners ignored).
model::Point glyph_centre(const Quad& quad);

// Lists each area in the cells it touches that hold some glyph's centre, so that the
// work is bounded by the glyphs' cells however large an area (or a view) is.
CoverGrid cover_grid(const GlyphRecords& glyphs, std::span<const CoveringArea> areas);

// The run to test: its glyphs [glyph_start, glyph_end), its text, and the two flags
// that each ask for one answer for the whole run.
struct CoverRun {
  std::uint64_t glyph_start = 0;
  std::uint64_t glyph_end = 0;
  std::string_view text;
  bool actual_text = false;
  bool vertical = false;
};
// A span's run, borrowing its text.
CoverRun cover_run(const ExtractedSpan& span);

struct CoveredWhole {
  bool covered = false;
  friend bool operator==(const CoveredWhole&, const CoveredWhole&) = default;
};
struct CoveredGlyphs {
  std::vector<bool> covered;  // one per glyph of the run, in glyph order
  friend bool operator==(const CoveredGlyphs&, const CoveredGlyphs&) = default;
};
using CoverAnswer = std::variant<CoveredWhole, CoveredGlyphs>;

// A glyph is covered by an area listed in its centre's cell that holds the centre,
// overlaps at least half of the glyph's box and is painted no earlier than the
// glyph. Glyphs outside the records and area indexes outside the list are ignored.
CoverAnswer glyphs_covered(const GlyphRecords& glyphs, const CoverRun& run,
                           std::span<const CoveringArea> areas, const CoverGrid& grid);

}  // namespace osmirapdf::text
