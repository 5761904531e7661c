/*
 * Builds tiny PDFs in memory and checks the boxes, visible area, rotation and user unit read for
 * their one page, along with the warnings left on the reader. Each test opens a reader, reads a
 * page tree from it and asks questions through the handle of page index 0. Results are kept in the
 * tree's per-page cache and findings on the reader, so the order of calls within a test matters.
 * The last test covers strict and pending readers, where calls return errors and nothing may be
 * cached.
 */
#include "osmirapdf/model/page_geometry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using cos::ReadError;
using cos::Warning;
using testing::open_objects;
namespace warning = cos::warning;

constexpr Rect kLetterBox{0, 0, 612, 792};

// A tree of one page: the catalog, the root node (with `inherited` entries) and the
// page (object 3), followed by `more` objects numbered from 4.
std::vector<std::string> one_page(const std::string& page, const std::string& inherited = "",
                                  const std::vector<std::string>& more = {}) {
  // The position in this vector becomes the object number, so the references 2 0 R and 3 0 R hold
  // only while the catalog, root and page stay in this order.
  std::vector<std::string> objects{"<< /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] " + inherited + " >>",
                                   "<< /Type /Page " + page + " >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return objects;
}

// Throws on a failed read, so a broken fixture ends the test at once and callers can work with a
// plain PageTree.
PageTree tree_of(const cos::Reader& reader) {
  auto tree = read_page_tree(reader);
  if (!tree) throw std::runtime_error(tree.error().message());
  return std::move(*tree);
}

TEST(PageGeometryTest, BoxesAndTheVisibleArea) {
  struct Case {
    std::string page;
    std::string inherited;
    PageBoxes boxes;
    // The four edges, the user unit, the quarter turns, and a flag that is true where no usable
    // box was found and 612 by 792 stands in.
    PageGeometry geometry;
    std::vector<Warning> warnings;  // after both calls
  };
  // The 3 is the page's object number from one_page; the finding names the page even when the box
  // is absent altogether.
  const warning::InvalidBox media_invalid{3, "MediaBox", 0};
  // A crop box is clipped to the media box: [100 100 700 700] within [0 0 612 792] gives [100 100
  // 612 700]. One lying wholly outside becomes the media box, corners in reverse order are sorted,
  // and without a media box the crop box stands unclipped.
  const std::vector<Case> cases = {
      {"/CropBox [100 100 700 700]",
       "/MediaBox [0 0 612 792]",
       PageBoxes{kLetterBox, Rect{100, 100, 612, 700}},
       PageGeometry{100, 100, 612, 700, 1, 0, false},
       {}},
      {"/CropBox [700 700 800 800]",
       "/MediaBox [0 0 612 792]",
       PageBoxes{kLetterBox, kLetterBox},
       PageGeometry{0, 0, 612, 792, 1, 0, false},
       {}},
      // The crop box keeps its zero width; the view falls back to the media box.
      {"/CropBox [612 0 700 792]",
       "/MediaBox [0 0 612 792]",
       PageBoxes{kLetterBox, Rect{612, 0, 612, 792}},
       PageGeometry{0, 0, 612, 792, 1, 0, false},
       {}},
      {"/MediaBox [612 792 0 0]",
       "",
       PageBoxes{kLetterBox, kLetterBox},
       PageGeometry{0, 0, 612, 792, 1, 0, false},
       {}},
      // The page's own box wins over the inherited one.
      {"/MediaBox [0 0 100 200]",
       "/MediaBox [0 0 612 792] /CropBox [10 10 50 50]",
       PageBoxes{Rect{0, 0, 100, 200}, Rect{10, 10, 50, 50}},
       PageGeometry{10, 10, 50, 50, 1, 0, false},
       {}},
      {"/CropBox [1 2 3 4]",
       "",
       PageBoxes{std::nullopt, Rect{1, 2, 3, 4}},
       PageGeometry{1, 2, 3, 4, 1, 0, false},
       {}},
      {"", "", PageBoxes{}, PageGeometry{0, 0, 612, 792, 1, 0, true}, {media_invalid}},
      // Both the box read and the fallback report it; the sink keeps equal findings once.
      {"/MediaBox [0 0 612]", "", PageBoxes{}, PageGeometry{0, 0, 612, 792, 1, 0, true},
       {media_invalid}},
      // A reference to a missing object is no box at all.
      {"/MediaBox 9 0 R /CropBox [0 0 5 (5)]",
       "",
       PageBoxes{},
       PageGeometry{0, 0, 612, 792, 1, 0, true},
       {warning::InvalidBox{3, "CropBox", 0}, media_invalid}},
      {"/MediaBox 4 0 R /Rotate 270 /UserUnit 2",
       "",
       PageBoxes{kLetterBox, kLetterBox},
       PageGeometry{0, 0, 612, 792, 2, 3, false},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page + " | " + c.inherited);
    // The extra array is object 4, which the last case uses as its media box. No object 9 exists,
    // so 9 0 R dangles.
    const cos::Reader reader = open_objects(one_page(c.page, c.inherited, {"[0 0 612 792]"}));
    const PageTree tree = tree_of(reader);
    const PageHandle page = page_at(tree, 0);
    EXPECT_EQ(page_boxes(page).value(), c.boxes);
    EXPECT_EQ(page_geometry(page).value(), c.geometry);
    // Asked again, from the cache, without new warnings.
    EXPECT_EQ(page_geometry(page).value(), c.geometry);
    EXPECT_EQ(page_boxes(page).value(), c.boxes);
    EXPECT_EQ(cos::recorded_warnings(reader), c.warnings);
  }
}

TEST(PageGeometryTest, OtherBoxesAreClippedToTheCropBox) {
  // The root's TrimBox must be ignored: [0 0 1 1] does not touch the crop box, so using it would
  // yield the whole crop box in place of the page's own clipped one.
  const cos::Reader reader = open_objects(
      one_page("/CropBox [100 100 500 700] /TrimBox [0 0 300 300] /BleedBox [600 0 700 50]"
               " /ArtBox [0 0]",
               "/MediaBox [0 0 612 792] /TrimBox [0 0 1 1]"));
  const PageTree tree = tree_of(reader);
  const PageHandle page = page_at(tree, 0);
  const Rect crop{100, 100, 500, 700};
  // [0 0 300 300] cut to the crop box [100 100 500 700] starts at 100, 100 and ends at 300, 300.
  EXPECT_EQ(page_box(page, "TrimBox").value(), (Rect{100, 100, 300, 300}));
  EXPECT_EQ(page_box(page, "BleedBox").value(), crop);  // disjoint
  EXPECT_EQ(page_box(page, "ArtBox").value(), crop);    // invalid, with a warning
  // Even the media box is clipped when asked for by name; page_boxes returns it whole.
  EXPECT_EQ(page_box(page, "MediaBox").value(), crop);
  // An unrecognised name gives an empty result, not the crop box, and adds no warning to the list
  // below.
  EXPECT_EQ(page_box(page, "Unknown").value(), std::nullopt);
  EXPECT_EQ(cos::recorded_warnings(reader),
            (std::vector<Warning>{warning::InvalidBox{3, "ArtBox", 0}}));

  // Without any box on the page or above it there is nothing to fall back to.
  const cos::Reader bare = open_objects(one_page(""));
  const PageTree bare_tree = tree_of(bare);
  // page_box reports the absence here, whereas page_geometry answers such a page with the 612 by
  // 792 default.
  EXPECT_EQ(page_box(page_at(bare_tree, 0), "TrimBox").value(), std::nullopt);
  EXPECT_EQ(page_box(page_at(bare_tree, 0), "CropBox").value(), std::nullopt);
}

TEST(PageGeometryTest, RotationsAndUserUnits) {
  struct Case {
    std::string page;
    // Quarter turns from 0 to 3.
    std::uint8_t turns;
    double user_unit;
    std::vector<Warning> warnings;
  };
  const Warning bad_rotate = warning::InvalidRotate{3, 0};
  const Warning bad_unit = warning::InvalidEntry{3, "UserUnit"};
  // Rotation is reduced modulo a full circle: 450 is five quarter turns, so 1, and -90 is one turn
  // back, so 3. A real number passes if it is a whole multiple of 90. Rejected values fall back to
  // 0 turns or a unit of 1.
  const std::vector<Case> cases = {
      {"/Rotate 450", 1, 1, {}},
      {"/Rotate -90", 3, 1, {}},
      {"/Rotate 90.0", 1, 1, {}},
      {"/Rotate 4 0 R", 2, 1, {}},
      {"/Rotate 45", 0, 1, {bad_rotate}},
      {"/Rotate 90.5", 0, 1, {bad_rotate}},
      {"/Rotate /R90", 0, 1, {bad_rotate}},
      {"/Rotate 9 0 R", 0, 1, {}},            // a missing object is no value
      {"/Rotate 5 0 R", 0, 1, {bad_rotate}},  // an object that does not parse
      {"/UserUnit 2", 0, 2, {}},
      {"/UserUnit 0.5", 0, 0.5, {}},
      {"/UserUnit 0", 0, 1, {bad_unit}},
      {"/UserUnit -2", 0, 1, {bad_unit}},
      {"/UserUnit /Big", 0, 1, {bad_unit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // The valid media box keeps box warnings out of the lists. Object 4 holds 180, which gives 2
    // turns, and object 5 is an unclosed dictionary.
    const cos::Reader reader =
        open_objects(one_page("/MediaBox [0 0 1 1] " + c.page, "", {"180", "<< /A"}));
    const PageTree tree = tree_of(reader);
    const PageHandle page = page_at(tree, 0);
    // Must come before the cached call, which records the warning that the next check expects to
    // be absent.
    EXPECT_EQ(page_rotation(tree, tree.pages[0]).value(), c.turns);
    EXPECT_TRUE(cos::recorded_warnings(reader).empty());  // the uncached form is silent
    EXPECT_EQ(cached_page_rotation(page).value(), c.turns);
    EXPECT_EQ(page_user_unit(page).value(), c.user_unit);
    const PageGeometry geometry = page_geometry(page).value();
    EXPECT_EQ(geometry.rotation, c.turns);
    EXPECT_EQ(geometry.user_unit, c.user_unit);
    EXPECT_EQ(cos::recorded_warnings(reader), c.warnings);
  }

  // UserUnit is the page's own; Rotate is inherited.
  const cos::Reader inherited = open_objects(one_page("", "/Rotate 90 /UserUnit 3"));
  const PageTree tree = tree_of(inherited);
  EXPECT_EQ(cached_page_rotation(page_at(tree, 0)).value(), 1);
  // The root's 3 is ignored and the default of 1 applies.
  EXPECT_EQ(page_user_unit(page_at(tree, 0)).value(), 1.0);
}

TEST(PageGeometryTest, FailuresLeaveTheCacheEmpty) {
  // With default options a three-number box only warns and falls back; strict reading turns it
  // into an error.
  cos::OpenOptions strict;
  strict.strict = true;
  const cos::Reader reader =
      testing::open_bytes(testing::numbered_objects(one_page("/MediaBox [0 0 1]")).bytes(), strict);
  const PageTree tree = tree_of(reader);
  const PageHandle page = page_at(tree, 0);
  EXPECT_EQ(page_geometry(page).error().kind(), ReadError::Kind::Strict);
  EXPECT_EQ(page_boxes(page).error().kind(), ReadError::Kind::Strict);
  // A stored fallback would let a later call succeed where this one failed.
  EXPECT_FALSE(tree.caches[0].boxes.has_value());
  EXPECT_FALSE(tree.caches[0].geometry.has_value());

  // 4 0 R is a single reference, so the box has four entries, and its third is the withheld object
  // 4. The page tree can still be read because it needs only objects 1 to 3.
  const cos::Reader pending =
      testing::open_withholding(one_page("/MediaBox [0 0 4 0 R 1]", "", {"1"}), 4);
  const PageTree pending_tree = tree_of(pending);
  const PageHandle pending_page = page_at(pending_tree, 0);
  EXPECT_EQ(page_boxes(pending_page).error().kind(), ReadError::Kind::DataPending);
  EXPECT_EQ(page_geometry(pending_page).error().kind(), ReadError::Kind::DataPending);
  EXPECT_FALSE(pending_tree.caches[0].boxes.has_value());
}

}  // namespace
}  // namespace osmirapdf::model
