// What flattening and border drawing share: the annotation's record and dictionary,
// whether it is drawn for an intent (held against what pdftoppm paints), the border
// as read and checked, and the turned box's matrix.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {

using osmirapdf::testing::open_objects;

// The annotation dictionary is opened as the document's only object and serves as its catalog, so
// the border reader gets it without a page or an /Annots array around it. A refused read is
// recorded as a failure and gives a default Border, which lets the caller's loop go on to its next
// row.
Border border_of(const std::string& annot, bool cloudy_allowed) {
  const cos::Reader reader = open_objects({annot});
  auto root = cos::catalog(reader);
  EXPECT_TRUE(root);
  auto border = read_border_style(reader, **root, cloudy_allowed);
  EXPECT_TRUE(border);
  return border ? *border : Border{};
}

TEST(FormFlatteningTest, BordersReadAndChecked) {
  struct Case {
    std::string annot;
    bool cloudy_allowed;
    Border border;
  };
  // /BS wins over /Border: width 3 is read, not 2. A width of 200 or -1 falls back to 1 on its
  // own, so the -1 row keeps its dash of 2 and 1. A dash array that is missing, all zero or nine
  // entries long becomes the single dash 3. Cloud intensity 5 is held to 2, and an absent one is
  // 0. Where clouds are not allowed, the style in /BS counts again, or Solid without one.
  const std::vector<Case> cases = {
      {"<< /Border [0 0 2] >>", true, {2, border::Solid{}}},
      {"<< /Border [0 0 2 [4 1]] >>", true, {2, border::Solid{}}},
      {"<< /BS << /W 3 >> /Border [0 0 2] >>", true, {3, border::Solid{}}},
      {"<< /BS << /W 200 >> >>", true, {1, border::Solid{}}},
      {"<< /BS << /W -1 /S /D /D [2 1] >> >>", true, {1, border::Dashed{{2, 1}}}},
      {"<< /BS << /S /D /D [1 1 1 1 1 1 1 1 1] >> >>", true, {1, border::Dashed{{3}}}},
      {"<< /BS << /S /D /D [0 0] >> >>", true, {1, border::Dashed{{3}}}},
      {"<< /BS << /S /D >> >>", true, {1, border::Dashed{{3}}}},
      {"<< /BE << /S /C /I 5 >> >>", true, {1, border::Cloudy{2}}},
      {"<< /BE << /S /C /I 5 >> >>", false, {1, border::Solid{}}},
      {"<< /BE << /S /C >> /BS << /S /D /D [2] >> >>", true, {1, border::Cloudy{0}}},
      {"<< /BE << /S /C >> /BS << /S /D /D [2] >> >>", false, {1, border::Dashed{{2}}}},
      {"<< >>", true, {1, border::Solid{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annot);
    const Border read = border_of(c.annot, c.cloudy_allowed);
    EXPECT_EQ(read, c.border);
    // Whatever the reader returns has to pass the checker under the same flag, because the reader
    // mends bad values while the checker refuses them.
    EXPECT_TRUE(check_border(read, c.cloudy_allowed));
  }
  // Given directly, the values the reader would have replaced are refused: a cloud where none is
  // allowed, an empty dash array, a negative dash, a width of 145.
  EXPECT_FALSE(check_border({1, border::Cloudy{1}}, false));
  EXPECT_FALSE(check_border({1, border::Dashed{{}}}, true));
  EXPECT_FALSE(check_border({1, border::Dashed{{1, -1}}}, true));
  EXPECT_FALSE(check_border({145, border::Solid{}}, true));
}

TEST(FormFlatteningTest, TurnedBoxMatrices) {
  // The box is 100 by 50 and the scale is 2, so unturned it is covered by 200 by 100 units counted
  // down from the top left: (0, 0) lands on (10, 70) and (200, 100) on (110, 20). An odd number of
  // turns swaps the sides to 100 by 200, and with one turn (100, 200) lands on (110, 70).
  const model::Rect box{10, 20, 110, 70};
  EXPECT_EQ(box_matrix(box, 2, 0), (std::array<double, 6>{0.5, 0, 0, -0.5, 10, 70}));
  EXPECT_EQ(box_matrix(box, 2, 1), (std::array<double, 6>{0, 0.5, 0.5, 0, 10, 20}));
  EXPECT_EQ(box_matrix(box, 2, 2), (std::array<double, 6>{-0.5, 0, 0, 0.5, 110, 20}));
  EXPECT_EQ(box_matrix(box, 2, 3), (std::array<double, 6>{0, -0.5, -0.5, 0, 110, 70}));
  // Turns count modulo 4, so five quarter turns equal one.
  EXPECT_EQ(box_matrix(box, 2, 5), box_matrix(box, 2, 1));
}

// Six widgets in a row on one page, each an appearance of a black square: plain,
// Hidden, NoView, without Print, under a group the default configuration turns off,
// and under one it leaves on. The widgets the view intent keeps are those pdftoppm
// paints; the print intent keeps those with Print set.
TEST(FormFlatteningTest, VisibilityForAnIntentIsWhatARendererDraws) {
  // Each pair is the /F value and any further entries of the dictionary. Bit 2 is Hidden, 4 is
  // Print and 32 is NoView, so 36 is a widget for printing only.
  const std::vector<std::pair<std::uint32_t, std::string>> widgets = {
      {4, ""}, {6, ""}, {36, ""}, {0, ""}, {4, "/OC 20 0 R"}, {4, "/OC 21 0 R"}};
  ::osmirapdf::testing::PdfFixture pdf;
  std::string annots;
  // Widget i is object 10 + i throughout, which is how the loops below find it again.
  for (std::size_t i = 0; i < widgets.size(); ++i) annots += std::to_string(10 + i) + " 0 R ";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R 21 0 R] /D << /OFF [20 0 R] >> >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 360 60] /Annots [" + annots + "] >>")
      .object(4, "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length 18 >>\nstream\n0 g 0 0 40 40 re f\nendstream");
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    // Squares 40 wide start every 60 points, at 10, 70 and so on up to 310, so the last ends at
    // 350 on a page 360 wide.
    const int x = 10 + 60 * static_cast<int>(i);
    pdf.object(static_cast<std::uint32_t>(10 + i),
               "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (w" + std::to_string(i) + ") /Rect [" +
                   std::to_string(x) + " 10 " + std::to_string(x + 40) + " 50] /F " +
                   std::to_string(widgets[i].first) + " " + widgets[i].second + " /AP << /N 4 0 R >> /P 3 0 R >>");
  }
  pdf.object(20, "<< /Type /OCG /Name (off) >>").object(21, "<< /Type /OCG /Name (on) >>");
  pdf.table("/Size 22 /Root 1 0 R");

  const ::osmirapdf::testing::TempDir dir;
  const auto file = dir.path() / "widgets.pdf";
  ::osmirapdf::testing::write_file(file, pdf.bytes());
  // At 72 dpi a point is one pixel, which makes the image 360 by 60 and lets page coordinates
  // index it directly.
  const auto drawn = ::osmirapdf::testing::run_command(
      {"pdftoppm", "-r", "72", "-gray", "-singlefile", file.string(), (dir.path() / "page").string()});
  ASSERT_EQ(drawn.exit_code, 0);
  // A plain-text PGM: header, then one byte per pixel, rows from the top.
  const std::string image = ::osmirapdf::testing::read_file(dir.path() / "page.pgm");
  const std::size_t header = image.find("255\n");
  ASSERT_NE(header, std::string::npos);
  // The cast matters: where char is signed, a white byte of 255 would be -1 and count as dark
  // below.
  const auto pixel = [&](int x, int y) { return static_cast<unsigned char>(image[header + 4 + y * 360 + x]); };

  const cos::Reader reader = ::osmirapdf::testing::open_bytes(pdf.bytes());
  auto inventory = collect_annotation_records(reader);
  ASSERT_TRUE(inventory);
  const AnnotationIndex index(*inventory);
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    SCOPED_TRACE(i);
    const auto id = records::ElementId::of_object(records::IdKind::Annot, {static_cast<std::uint32_t>(10 + i), 0});
    const auto located = locate_annotation_record(index, id);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->page_index, 0u);
    auto annot = annotation_dict_of_record(reader, *located->record);
    ASSERT_TRUE(annot && *annot);
    const auto view = annotation_visible_for_intent(reader, **annot, widgets[i].first, FlattenIntent::View);
    const auto print = annotation_visible_for_intent(reader, **annot, widgets[i].first, FlattenIntent::Print);
    ASSERT_TRUE(view && print);
    // This is the middle of square i. Halfway up a page 60 high, row 30 is the same counted from
    // the top or the bottom.
    const bool painted = pixel(30 + 60 * static_cast<int>(i), 30) < 128;
    EXPECT_EQ(*view, painted);
    // Print needs bit 4, no Hidden bit and a group that is on, which leaves widgets 0, 2 and 5.
    // Widget 2 is the one that prints but is not seen on screen.
    EXPECT_EQ(*print, (widgets[i].first & 4) != 0 && i != 4 && (widgets[i].first & 2) == 0);
  }
  EXPECT_FALSE(locate_annotation_record(index, records::ElementId::of_object(records::IdKind::Annot, {99, 0})));
}

}  // namespace
}  // namespace osmirapdf::ops
