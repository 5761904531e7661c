// Rotating pages, setting their boxes and cropping them on small page trees: the
// entries each page object ends with, the pages left alone, the refusals made before
// anything is written, and the shared box helpers on their own.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "paths.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace page_boxes {

using testing::object_text;
using testing::ops_services;
using testing::run;

// Generation is 0 as for the objects the fixture writes. Numbers from 3 up name pages in the order
// given to document_of. No document here has more than three pages, so page(9) names none.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Pages 3 to 3 + n - 1 under the root, which gives them `root`; each page's own
// entries in `own`, the last one written inside Kids when `direct` is set.
Document document_of(const std::vector<std::string>& own, const std::string& root = "/MediaBox [0 0 612 792]",
                     bool direct = false) {
  ::osmirapdf::testing::PdfFixture pdf;
  // Two pages give "3 0 R 4 0 R ", the text between the brackets of Kids.
  std::string kids;
  for (std::size_t i = 0; i < own.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  // This page has no object number of its own and no entries beyond its type and parent. It comes
  // last in the tree and is counted in /Count, so the tree stays consistent.
  if (direct) kids += "<< /Type /Page /Parent 2 0 R >>";
  // Whatever is passed as `root` lands on the Pages node, so each page that has no such entry of
  // its own inherits it.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(own.size() + (direct ? 1 : 0)) +
                     " " + root + " >>");
  for (std::size_t i = 0; i < own.size(); ++i)
    pdf.object(static_cast<std::uint32_t>(3 + i), "<< /Type /Page /Parent 2 0 R " + own[i] + " >>");
  // /Size is one more than the highest object number: two pages take objects 3 and 4, giving 5. A
  // direct page adds nothing to it.
  pdf.table("/Size " + std::to_string(3 + own.size()) + " /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// The page object's entry as written, "none" when it has none.
std::string entry(const Document& document, std::uint32_t number, std::string_view key) {
  // Asks the document's store, so the answer reflects what the operations have changed so far. A
  // missing object gives its own text, which keeps a lost page from passing for a page without the
  // entry.
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  if (!value || !*value) return "no object";
  const syntax::Dictionary* dict = (**value)->as_dictionary();
  // Looks only in the page's own dictionary. An inherited /Rotate or /CropBox therefore reads as
  // "none", which is how the tests tell a page that was written from one that merely inherits.
  const syntax::Object* found = dict != nullptr ? syntax::dict_get(*dict, key) : nullptr;
  return found != nullptr ? syntax::object_to_bytes(*found) : "none";
}

SetPageBoxes set_boxes(std::vector<ElementId> pages, PageBoxes boxes) { return {std::move(pages), boxes}; }
// Crop, bleed, trim and art are patches with three states: left out keeps the page's entry, set
// writes this rectangle, and clear removes the entry.
syntax::Patch<PageRect> box(double x0, double y0, double x1, double y1) {
  return syntax::Patch<PageRect>::set(PageRect{x0, y0, x1, y1});
}

// Margins are given in the order top, right, bottom, left. On an upright 612 by 792 page {10, 20,
// 30, 40} leaves [40 30 592 782].
CropPages crop(std::vector<ElementId> pages, CropMargins margins) { return {std::move(pages), margins}; }

// Looks at the record only. Tests that must show the document itself unchanged compare the object
// text as well.
bool changes_nothing(const OpChangeRecord& record) {
  return record.touched.empty() && record.fields_on_changed_pages.empty() && !record.page_order &&
         record.pages_showing_less.empty();
}

// `turns` counts quarter turns, so 1 is 90 degrees. Without `turn` the default mode stays and the
// angle replaces what the page shows; with it the angle is added.
RotatePages rotate(std::vector<ElementId> pages, std::uint8_t turns, bool turn) {
  RotatePages args{std::move(pages), Angle{turns}, {}};
  if (turn) args.mode = RotateTurn{};
  return args;
}

// The expected angle is written on the page itself, also when the starting angle came from the
// tree.
TEST(RotatePagesTest, SetsOrTurnsWhatEachPageShows) {
  struct Row {
    std::string_view name;
    std::string own;
    std::string root;
    std::uint8_t turns;
    bool turn;
    std::string rotate;  // the page's own /Rotate after
  };
  const std::string media = "/MediaBox [0 0 612 792]";
  // Turning adds to the angle in force and wraps at 360: 270 + 90 gives 0, 450 counts as 90 and
  // ends at 180, and -90 counts as 270, so adding 180 gives 450, which is 90. A value that is no
  // multiple of 90 starts from 0. Zero is written out and not dropped, since without an own entry
  // an inherited 90 would show again. Setting 0 over 45 also writes, replacing the odd value.
  const Row rows[] = {
      {"270 turned by 90", "/Rotate 270", media, 1, true, "0"},
      {"inherited 90 turned by 90", "", media + " /Rotate 90", 1, true, "180"},
      {"45 counts as none when turned", "/Rotate 45", media, 1, true, "90"},
      {"450 counts as 90", "/Rotate 450", media, 1, true, "180"},
      {"-90 counts as 270", "/Rotate -90", media, 2, true, "90"},
      {"set 180", "", media, 2, false, "180"},
      {"set 0 over an inherited 90", "", media + " /Rotate 90", 0, false, "0"},
      {"set 0 over 45", "/Rotate 45", media, 0, false, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The second page has no entries of its own and is not selected, so it shows whether the
    // change leaks to a sibling.
    Document document = document_of({row.own, ""}, row.root);
    const auto record = run<OpKind::RotatePages>(document, rotate({page(3)}, row.turns, row.turn));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->touched, std::vector{page(3)});
    EXPECT_FALSE(record->page_order);
    EXPECT_EQ(entry(document, 3, "Rotate"), row.rotate);
    // The sibling and the node above keep theirs.
    EXPECT_EQ(entry(document, 4, "Rotate"), "none");
    // Holds in both directions: a node that had /Rotate 90 keeps it, and a node without it does
    // not gain one.
    EXPECT_EQ(object_text(document, 2).find("/Rotate 90") != std::string::npos,
              row.root.find("/Rotate 90") != std::string::npos);
  }
}

// Being left out of the record depends on the angle in force, not on whether the page has a
// /Rotate entry.
TEST(RotatePagesTest, APageAlreadyShowingTheAngleIsNeitherWrittenNorListed) {
  // Pages 3, 4 and 5 show 0, 90 and 270. The steps below run on this one document, so each starts
  // from what the one before left.
  Document document = document_of({"", "/Rotate 90", "/Rotate 270"});
  const std::string before = object_text(document, 3);
  // Page 3 has no /Rotate and so already shows 0; even an explicit 0 is not added to it.
  auto record = run<OpKind::RotatePages>(document, rotate({page(3)}, 0, false));
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(changes_nothing(*record));
  EXPECT_EQ(object_text(document, 3), before);

  // Listed twice, the page turns once; the one that already shows 90 is not listed.
  record = run<OpKind::RotatePages>(document, rotate({page(5), page(4), page(5)}, 1, false));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->touched, std::vector{page(5)});
  EXPECT_EQ(entry(document, 5, "Rotate"), "90");

  // An empty selection succeeds and changes nothing, even in turning mode, where any selected page
  // would change.
  record = run<OpKind::RotatePages>(document, rotate({}, 1, true));
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(changes_nothing(*record));
}

TEST(RotatePagesTest, APageInsideAnotherObjectOrOfNoDocumentIsRefused) {
  Document document = document_of({""}, "/MediaBox [0 0 612 792]", true);
  // The direct page's id has to come from the tree, since page() can only name numbered objects.
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  // ids[0] is object 3 and ids[1] the page inside Kids; the size is asserted because ids[1] is
  // used next.
  ASSERT_EQ(tree->ids.size(), 2u);
  auto refused = run<OpKind::RotatePages>(document, rotate({tree->ids[1]}, 1, true));
  ASSERT_FALSE(refused);
  // The first 12 characters are the code and its colon. Comparing only those leaves the wording
  // after them free to change.
  EXPECT_EQ(refused.error().substr(0, 12), "direct-page:");
  // Before the selection is resolved, for every kind.
  const std::vector<ElementId> named{page(3), tree->ids[1], page(9)};
  // The list holds a good page, the direct page and an unknown one. The zero margins are
  // acceptable, so the refusal can only come from the ids, and it names the direct page.
  refused = run<OpKind::CropPages>(document, crop(named, {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().substr(0, 12), "direct-page:");
  refused = run<OpKind::SetPageBoxes>(document, set_boxes(named, {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().substr(0, 12), "direct-page:");
  // The good page is listed first. That it still has no /Rotate afterwards shows the whole
  // selection is resolved before the first write.
  refused = run<OpKind::RotatePages>(document, rotate({page(3), page(9)}, 1, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().substr(0, 13), "unknown-page:");
  EXPECT_EQ(entry(document, 3, "Rotate"), "none");
}

TEST(SetPageBoxesTest, EveryBoxOfEveryPageIsCheckedBeforeTheFirstIsWritten) {
  const std::string inside = "invalid-op: a page box must lie inside the media box";
  const std::string no_area = "invalid-op: a page box must be finite and have an area";
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string_view name;
    PageBoxes boxes;
    std::string refusal;
  };
  // The inside check has no tolerance: 1e-9 beyond the edge is refused. An area needs both sides
  // above zero, so x from 10 to 10 fails. The bleed and art row shows that each box is checked
  // completely before the next, and the last row that a crop is held against the new media box,
  // 400 being wider than 300, and not the inherited one.
  const Row rows[] = {
      {"a crop larger by 1e-9", {.crop = box(0, 0, 612 + 1e-9, 792)}, inside},
      {"an empty trim", {.trim = box(10, 10, 10, 20)}, no_area},
      {"an empty media box", {.media = PageRect{0, 0, 0, 792}}, no_area},
      {"an infinite art box", {.art = box(0, 0, inf, 10)}, no_area},
      // Within a page, the first failing box in the order crop, bleed, trim, art.
      {"bleed outside before an empty art", {.bleed = box(-1, 0, 10, 10), .art = box(1, 1, 1, 1)}, inside},
      {"a crop outside a new media box", {.media = PageRect{0, 0, 300, 300}, .crop = box(0, 0, 400, 300)}, inside},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first page would take the boxes; the second refuses them.
    Document document = document_of({"/MediaBox [0 0 2000 2000]", ""});
    // The crop 612 + 1e-9 wide fits the first page's 2000 and fails only on the second page.
    // Finding the first page's text unchanged proves that both pages were checked before either
    // was written.
    const std::string first = object_text(document, 3);
    const auto refused = run<OpKind::SetPageBoxes>(document, set_boxes({page(3), page(4)}, row.boxes));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.refusal);
    EXPECT_EQ(object_text(document, 3), first);
  }
}

TEST(SetPageBoxesTest, BoxesAreWrittenOnThePageAndNeverOnTheTree) {
  // A new media box with a crop inside it and outside the old one; the page's own
  // TrimBox outside the new media box stays.
  Document document = document_of({"/TrimBox [500 500 600 600] /ArtBox [0 0 1 1]", ""},
                                  "/MediaBox [0 0 612 792] /CropBox [10 10 600 700]");
  // Kept to show that new boxes go onto the page even where MediaBox and CropBox were inherited
  // from this node.
  const std::string root = object_text(document, 2);
  // Covers the patch states in one call: media, crop and bleed are set, art is cleared, and trim
  // is left out and so keeps its entry.
  auto record = run<OpKind::SetPageBoxes>(
      document, set_boxes({page(3)}, {.media = PageRect{0, 0, 1000, 400.5}, .crop = box(0, 0, 900, 400),
                                      .bleed = box(1, 2, 3, 4), .art = syntax::Patch<PageRect>::clear()}));
  ASSERT_TRUE(record) << record.error();
  // Whole numbers are written without a decimal point; 400.5 keeps its fraction.
  EXPECT_EQ(entry(document, 3, "MediaBox"), "[0 0 1000 400.5]");
  EXPECT_EQ(entry(document, 3, "CropBox"), "[0 0 900 400]");
  EXPECT_EQ(entry(document, 3, "BleedBox"), "[1 2 3 4]");
  EXPECT_EQ(entry(document, 3, "TrimBox"), "[500 500 600 600]");
  EXPECT_EQ(entry(document, 3, "ArtBox"), "none");
  EXPECT_EQ(object_text(document, 2), root);
  // Only the selected page is listed, although its inherited boxes live on a node it shares with
  // page 4.
  EXPECT_EQ(record->touched, std::vector{page(3)});
  // It showed up to 700 high and now shows up to 400.
  EXPECT_EQ(record->pages_showing_less, std::vector{page(3)});

  // Removing a CropBox the page inherits leaves it in force: the page is not written.
  const std::string second = object_text(document, 4);
  record = run<OpKind::SetPageBoxes>(document, set_boxes({page(4)}, {.crop = syntax::Patch<PageRect>::clear()}));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(object_text(document, 4), second);
  // The page is listed as touched although its text did not change. That differs from rotating,
  // where a page already at the angle is left out of the record.
  EXPECT_EQ(record->touched, std::vector{page(4)});

  // The media box alone: the page gets its own, checked against nothing it keeps.
  record = run<OpKind::SetPageBoxes>(document, set_boxes({page(4)}, {.media = PageRect{0, 0, 100, 100}}));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(entry(document, 4, "MediaBox"), "[0 0 100 100]");
  EXPECT_EQ(object_text(document, 2), root);
  // The page still inherits the CropBox reaching to 600 and 700, but its new media box ends at
  // 100, so what it shows shrinks without any change to the crop.
  EXPECT_EQ(record->pages_showing_less, std::vector{page(4)});

  // The crop is finite and has an area, and with no page there is no media box to hold it against,
  // so its huge width is accepted.
  record = run<OpKind::SetPageBoxes>(document, set_boxes({}, {.crop = box(0, 0, 1e9, 1)}));
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(changes_nothing(*record));
}

// Margins are measured on the visible box as the reader sees it, then carried back to the page's
// unrotated coordinates, where the CropBox is written.
TEST(CropPagesTest, MarginsAreTakenFromThePageAsDisplayed) {
  struct Row {
    std::string_view name;
    std::string own;
    CropMargins margins;
    std::string crop_box;
  };
  // With top 10, right 20, bottom 30, left 40, a quarter turn brings the page's left edge to the
  // top: x starts at 10, y at 40, and they end at 612 - 30 = 582 and 792 - 20 = 772. With UserUnit
  // 2 a margin of 100 is 50 units of the page. Under a CropBox the top margin counts from 500, not
  // from the media box, giving 490. Margins of 300 and 311 leave one point, from 311 to 312.
  const Row rows[] = {
      {"upright", "", {10, 20, 30, 40}, "[40 30 592 782]"},
      {"turned a quarter", "/Rotate 90", {10, 20, 30, 40}, "[10 40 582 772]"},
      {"turned half", "/Rotate 180", {10, 20, 30, 40}, "[20 10 572 762]"},
      {"turned three quarters", "/Rotate 270", {10, 20, 30, 40}, "[30 20 602 752]"},
      {"under a CropBox", "/CropBox [100 100 500 500]", {10, 0, 0, 0}, "[100 100 500 490]"},
      {"UserUnit 2", "/UserUnit 2 /MediaBox [0 0 300 400]", {100, 100, 100, 100}, "[50 50 250 350]"},
      {"a fraction written as a real", "", {0, 0, 0, 40.5}, "[40.5 0 612 792]"},
      {"zeros give the visible box", "", {}, "[0 0 612 792]"},
      {"one point less than the width", "", {0, 300, 0, 311}, "[311 0 312 792]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = document_of({row.own});
    const auto record = run<OpKind::CropPages>(document, crop({page(3)}, row.margins));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(entry(document, 3, "CropBox"), row.crop_box);
    EXPECT_EQ(record->touched, std::vector{page(3)});
    // Zero margins still write a CropBox and list the page as touched, but nothing is hidden, so
    // only the other rows expect it among the pages showing less.
    const bool narrowed = row.margins != CropMargins{};
    EXPECT_EQ(record->pages_showing_less, narrowed ? std::vector{page(3)} : std::vector<ElementId>{});
  }
}

TEST(CropPagesTest, MarginsAreRefusedBeforeAnyPageIsLookedAtOrWritten) {
  const std::string negative = "invalid-op: margins must be finite and not negative";
  const std::string nothing_left = "invalid-op: the margins leave no page to show";
  // Every ordered comparison with NaN is false, so a test for "less than zero" alone would let it
  // through; it must be refused for not being finite.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    std::string_view name;
    std::vector<ElementId> pages;
    CropMargins margins;
    std::string refusal;
  };
  // The first two rows have no page or an unknown one and still get the margins' message, which
  // fixes the order of the checks. 300 + 312 is 612, exactly the width of page 3 and the displayed
  // height of the turned page 4, so nothing is left; the crop test above accepts 611.
  const Row rows[] = {
      {"a negative margin with no page", {}, {0, 0, -1, 0}, negative},
      {"a margin that is not a number", {page(9)}, {nan, 0, 0, 0}, negative},
      {"left and right the displayed width", {page(3), page(4)}, {0, 300, 0, 312}, nothing_left},
      // The second page shows 792 wide, the first 612 high.
      {"top and bottom the turned height", {page(4), page(3)}, {300, 0, 312, 0}, nothing_left},
      {"no page of the document", {page(3), page(9)}, {1, 1, 1, 1}, "unknown-page"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = document_of({"", "/Rotate 90"});
    const auto refused = run<OpKind::CropPages>(document, crop(row.pages, row.margins));
    ASSERT_FALSE(refused);
    // Compared as a prefix, because the last row gives only the code and not the sentence that
    // follows it.
    EXPECT_EQ(refused.error().substr(0, row.refusal.size()), row.refusal);
    EXPECT_EQ(entry(document, 3, "CropBox"), "none");
  }
  // Negative zero is no negative margin.
  Document document = document_of({""});
  // -0.0 compares equal to zero, so a check on the sign bit would refuse it wrongly. With no page
  // selected, the margin check is all this call tests.
  EXPECT_TRUE(run<OpKind::CropPages>(document, crop({}, {-0.0, 0, 0, 0})));
}

TEST(PageBoxHelpersTest, NumbersPointsAndPagesShowingLess) {
  // Covers both sides of the limit for whole numbers: 999999999999999 becomes an integer, while
  // 1e15 stays a real. A fraction stays a real too, and infinity and NaN become 0, since PDF has
  // no way to write them.
  const std::array<double, 7> numbers{40.0, 40.5, -3, 1e15, std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(), 999999999999999};
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(number_array(numbers))),
            syntax::object_to_bytes(syntax::Object(syntax::Array{
                syntax::Object(40), syntax::Object(40.5), syntax::Object(-3), syntax::Object(1e15), syntax::Object(0),
                syntax::Object(0), syntax::Object(std::int64_t{999999999999999})})));
  // Asks for the type directly, as the bytes compared above need not tell an integer from a real.
  EXPECT_TRUE(number_array(numbers)[3].is_real());

  const model::ViewTransform letter{0, 0, 612, 792, 1, 0};
  // The point is counted from the top left of the displayed page, downwards, while PDF counts y
  // upwards: 20 down from 792 is 772.
  EXPECT_EQ(rotated_box_point(letter, {10, 20}), (model::Point{10, 772}));
  model::ViewTransform turned = letter;
  turned.rotation = 1;
  // After a quarter turn, going down the display moves along the page's x and going right moves
  // along its y, so (10, 20) becomes (20, 10).
  EXPECT_EQ(rotated_box_point(turned, {10, 20}), (model::Point{20, 10}));

  EXPECT_EQ(page_object_ref(page(3)), (syntax::ObjectId{3, 0}));
  // A path means the page sits inside another object, so there is no object of its own to write
  // to. The same id without the path is accepted just above.
  ElementId with_path = page(3);
  with_path.path.push_back(records::PathStep::name("Kids"));
  ASSERT_FALSE(page_object_ref(with_path));
  EXPECT_EQ(page_object_ref(with_path).error().code(), "direct-page");

  // 1e-7 inward is no narrowing.
  Document document = document_of({"/CropBox [0 0 612 792]", "/CropBox [0 0 612 792]"});
  // Page 9 is not in the document and is passed over without an error, leaving two boxes for three
  // ids.
  const auto before = visible_boxes(document.reader(), std::vector{page(3), page(4), page(9)});
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 2u);
  // The report of narrowed pages has a tolerance, unlike the inside check, which refuses a box
  // 1e-9 too large. This crop is inside the media box and is accepted, yet does not count as
  // hiding anything.
  auto record = run<OpKind::SetPageBoxes>(document, set_boxes({page(3)}, {.crop = box(1e-7, 0, 612, 792)}));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->pages_showing_less, std::vector<ElementId>{});
}

}  // namespace page_boxes
}  // namespace
}  // namespace osmirapdf::ops
