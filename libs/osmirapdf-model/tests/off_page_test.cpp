#include "osmirapdf/model/off_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

using testing::annot;

// One 600 by 800 page (with `page_extra` added to its dictionary) holding object 4.
std::optional<bool> verdict_of(const std::string& annotation, const std::string& page_extra = "") {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [4 0 R] " + page_extra + " >>",
      annotation,
  });
  auto map = off_page_annotations(reader);
  EXPECT_TRUE(map.has_value());
  if (!map || !map->contains(annot(4))) return std::nullopt;
  return map->at(annot(4));
}

TEST(OffPageTest, PlacementOfOneAnnotation) {
  struct Case {
    std::string annotation;
    std::optional<bool> expected;  // none: not in the map
  };
  const std::string ap = " /AP << /N 9 0 R >>";
  const std::vector<Case> cases = {
      {"<< /Subtype /Square /Rect [700 100 750 150] >>", false},
      {"<< /Subtype /Square /Rect [700 100 750 150]" + ap + " >>", false},
      {"<< /Subtype /Square /Rect [100 100 150 150] >>", std::nullopt},
      {"<< /Subtype /Ink /Rect [700 100 750 150] /InkList [[700 100 500 120]] >>", true},
      {"<< /Subtype /Ink /Rect [700 100 750 150] /InkList [[700 100 710 120]] >>", false},
      {"<< /Subtype /Ink /Rect [700 100 750 150] /InkList [[700 100 500 120]]" + ap + " >>", false},
      // Rectangle meets the page.
      {"<< /Subtype /Text /Rect [595 700 610 715] >>", std::nullopt},
      // The icon box from (601, 715) lies right of the page: the appearance decides.
      {"<< /Subtype /Text /Rect [601 700 610 715] >>", false},
      // A note icon hanging from the top-left corner into the page.
      {"<< /Subtype /Text /Rect [100 810 110 820] >>", true},
      {"<< /Subtype /Square /F 16 /Rect [100 810 110 820] >>", false},
      {"<< /Subtype /Square /F 8 /Rect [100 801 110 830] >>", false},
      // Touching the right edge is outside; a zero-width box on it is not.
      {"<< /Subtype /Square /Rect [600 100 650 150] >>", false},
      {"<< /Subtype /Square /Rect [600 100 600 150] >>", std::nullopt},
      {"<< /Subtype /Square >>", std::nullopt},
      {"<< /Subtype /Line /Rect [-50 0 -10 10] /L [-50 0 10 5] >>", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdict_of(c.annotation), c.expected) << c.annotation;
  }
}

TEST(OffPageTest, RotationAndUserUnitShapeTheViewArea) {
  // UserUnit scales the rectangle and the page alike; rotated a quarter turn the
  // view is 800 wide and 600 high.
  EXPECT_EQ(verdict_of("<< /Subtype /Square /Rect [650 100 700 150] >>", "/UserUnit 2"), false);
  EXPECT_EQ(verdict_of("<< /Subtype /Square /Rect [100 100 150 150] >>", "/UserUnit 2"),
            std::nullopt);
  EXPECT_EQ(verdict_of("<< /Subtype /Square /Rect [100 650 150 700] >>", "/Rotate 90"),
            std::nullopt);
  EXPECT_EQ(verdict_of("<< /Subtype /Square /Rect [100 850 150 900] >>", "/Rotate 90"), false);
  EXPECT_EQ(verdict_of("<< /Subtype /Square /Rect [-50 -50 -10 -10] >>", "/Rotate 90"), false);
}

TEST(OffPageTest, OccurrencesOnSeveralPagesAndOwnedPopups) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 900 800] /Annots [5 0 R 8 0 R] >>",
      // Off the first page, on the second.
      "<< /Subtype /Square /Rect [700 100 750 150] >>",
      "<< /Subtype /Highlight /Rect [10 10 50 50] /QuadPoints [10 50 50 50 10 10 50 10] >>",
      // The highlight's popup, off the page.
      "<< /Subtype /Popup /Parent 6 0 R /Rect [700 100 750 150] >>",
      // Off both pages: one occurrence reaches a page, true wins.
      "<< /Subtype /Ink /Rect [950 100 990 150] /InkList [[950 100 850 120]] >>",
  });
  auto map = off_page_annotations(reader);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, (OffPageMap{{annot(8), true}}));
}

TEST(OffPageTest, DirectAnnotationsAreAddressedInsideTheirPage) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [1 << /Subtype /Square "
      "/Rect [700 0 800 10] >>] >>",
  });
  auto map = off_page_annotations(reader);
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->size(), 1u);
  EXPECT_FALSE(map->begin()->second);
  EXPECT_FALSE(map->begin()->first.path.empty());
}

TEST(OffPageTest, PendingDataEndsTheRun) {
  const cos::Reader reader = testing::open_withholding(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [4 0 R] >>",
       "<< /Subtype /Square /Rect [700 100 750 150] >>"},
      4);
  auto map = off_page_annotations(reader);
  ASSERT_FALSE(map.has_value());
  EXPECT_EQ(map.error().kind(), cos::ReadError::Kind::DataPending);
}

}  // namespace
}  // namespace osmirapdf::model
