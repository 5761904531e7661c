/*
 * Judges runs of glyphs against areas painted over them. A row of glyph records and a list of
 * areas go through cover_grid, which files area indices under cells, and then through
 * glyphs_covered, which answers with one verdict for the whole run or one flag per glyph. The grid
 * has to come from the same area list as the query, because it holds indices into that list. The
 * last test takes the two steps apart and feeds in a grid and a run that do not fit the data.
 */
#include "osmirapdf/text/covered_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace osmirapdf::text {
namespace {

// Glyphs of 10 × 10 in a row from x = 0, all under paint index 5 unless given.
struct Glyph {
  std::string text;
  std::uint32_t paint_index = 5;
};
GlyphRecords row_of(const std::vector<Glyph>& glyphs, double y = 100) {
  GlyphRecords records;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    GlyphContext context;
    context.font_name = std::make_shared<const std::string>("F");
    context.graphics_count = glyphs[i].paint_index;
    // Each glyph gets a context of its own just before it is added, so paint indices can differ
    // along a row.
    records.add_context(std::move(context));
    GlyphRecord glyph;
    const double x = 10.0 * static_cast<double>(i);
    glyph.quad = {model::Point{x, y + 10}, {x + 10, y + 10}, {x + 10, y}, {x, y}};
    records.add(glyph, glyphs[i].text, std::nullopt);
  }
  return records;
}

CoverAnswer covered(const GlyphRecords& glyphs, const std::vector<CoveringArea>& areas,
                    std::string_view text = "", bool actual_text = false, bool vertical = false) {
  const CoverRun run{0, glyphs.size(), text, actual_text, vertical};
  return glyphs_covered(glyphs, run, areas, cover_grid(glyphs, areas));
}

CoverAnswer per_glyph(std::vector<bool> flags) { return CoveredGlyphs{std::move(flags)}; }

TEST(CoveredTextTest, OneGlyphAgainstOneArea) {
  const GlyphRecords glyph = row_of({{"a"}, {" "}});
  struct Case {
    const char* name;
    CoveringArea area;
    bool covered;
  };
  // An area is left, top, right, bottom, and glyph 0 has its centre at (5, 105). {4, 104, 6, 106}
  // holds the centre but only 4 of the 100 square units; {-1, 99, 4.9, 111} holds 49 and misses
  // the centre.
  const Case cases[] = {
      {"painted after", {{-1, 99, 11, 111}, 6}, true},
      {"painted at the same index", {{-1, 99, 11, 111}, 5}, true},
      {"painted before", {{-1, 99, 11, 111}, 4}, false},
      {"exactly half, centre on the edge", {{5, 90, 20, 120}, 9}, true},
      {"centre just outside", {{-1, 99, 4.9, 111}, 9}, false},
      {"centre inside, less than half", {{4, 104, 6, 106}, 9}, false},
  };
  for (const Case& c : cases) {
    const CoverAnswer answer = covered(glyph, {c.area});
    // The blank glyph is never counted, so one covered glyph is the whole run.
    EXPECT_EQ(answer, c.covered ? CoverAnswer{CoveredWhole{true}} : per_glyph({false, false}))
        << c.name;
  }
}

TEST(CoveredTextTest, WholeRunsAndGlyphLists) {
  const CoveringArea first_three{{0, 90, 30, 120}, 9};
  const CoveringArea first_two{{0, 90, 20, 120}, 9};
  // Hebrew gets a single verdict: three covered glyphs of the five visible ones are enough, two
  // are not.
  const GlyphRecords hebrew = row_of({{"\u05D0"}, {"\u05D1"}, {"\u05D2"}, {" "}, {"\u05D3"}, {"\u05D4"}});
  const std::string_view hebrew_text = "\u05D0\u05D1\u05D2 \u05D3\u05D4";
  EXPECT_EQ(covered(hebrew, {first_three}, hebrew_text), CoverAnswer{CoveredWhole{true}});
  EXPECT_EQ(covered(hebrew, {first_two}, hebrew_text), CoverAnswer{CoveredWhole{false}});

  const GlyphRecords latin = row_of({{"a"}, {"b"}, {"c"}, {" "}, {"d"}, {"e"}});
  EXPECT_EQ(covered(latin, {first_three}, "abc de"),
            per_glyph({true, true, true, false, false, false}));
  EXPECT_EQ(covered(latin, {first_two}, "abc de"),
            per_glyph({true, true, false, false, false, false}));
  // Replacement text and vertical writing also lead to a single verdict, where the same Latin run
  // gave flags above.
  EXPECT_EQ(covered(latin, {first_three}, "abc de", true), CoverAnswer{CoveredWhole{true}});
  EXPECT_EQ(covered(latin, {first_two}, "abc de", false, true), CoverAnswer{CoveredWhole{false}});
  // A Latin run with each glyph covered collapses to one verdict, while one with no areas at all
  // keeps six false flags.
  EXPECT_EQ(covered(latin, {{{0, 0, 200, 200}, 9}}, "abc de"), CoverAnswer{CoveredWhole{true}});
  EXPECT_EQ(covered(latin, {}, "abc de"), per_glyph(std::vector<bool>(6, false)));

  const GlyphRecords blank = row_of({{" "}, {""}});
  // Blank glyphs keep their own flags, but without a visible glyph there is no verdict for the
  // run.
  EXPECT_EQ(covered(blank, {{{0, 0, 200, 200}, 9}}, " "), per_glyph({true, true}));
}

TEST(CoveredTextTest, TheGridListsAreasOnlyWhereGlyphsAre) {
  // Glyph centres at (5, 105) and, far away, (1e7 + 5, 105).
  GlyphRecords glyphs = row_of({{"a"}});
  GlyphContext context;
  context.font_name = std::make_shared<const std::string>("F");
  glyphs.add_context(std::move(context));
  GlyphRecord far;
  far.quad = {model::Point{1e7, 110}, {1e7 + 10, 110}, {1e7 + 10, 100}, {1e7, 100}};
  glyphs.add(far, "b", std::nullopt);

  // An area as large as a page of a huge user unit, and one beside the glyphs.
  const std::vector<CoveringArea> areas{{{-1e12, -1e12, 1e12, 1e12}, 9}, {{500, 500, 600, 600}, 9}};
  const CoverGrid grid = cover_grid(glyphs, areas);
  // Cells are 64 units wide: 105 / 64 gives row 1 and 10000005 / 64 gives column 156250. Listing
  // the cells of the huge area, rather than those with glyph centres, would take about 10^21
  // entries. Area 1 lies in neither cell and is left out.
  const CoverGrid expected{{{0, 1}, {0}}, {{156250, 1}, {0}}};
  EXPECT_EQ(grid, expected);
  // The division rounds down, so -1 falls in cell -1 and not in cell 0.
  EXPECT_EQ(cover_cell({-1, 64}), (CoverCell{-1, 1}));
  // Out-of-range values are clamped and NaN becomes 0, since converting either straight to an
  // integer is undefined in C++.
  EXPECT_EQ(cover_cell({1e300, std::nan("")}), (CoverCell{1'000'000'000, 0}));

  // An index outside the list is ignored, as is a glyph range past the records.
  const CoverGrid broken{{{0, 1}, {7}}};
  const CoverRun run{0, 99, "ab", false, false};
  EXPECT_EQ(glyphs_covered(glyphs, run, areas, broken), per_glyph({false, false}));
}

}  // namespace
}  // namespace osmirapdf::text
