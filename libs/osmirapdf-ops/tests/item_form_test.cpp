/*
 * Checks the drawings that can be placed on a page in two stages: first the spec's numbers and
 * lists alone, then the build of the form object in a store. The first stage answers only pass or
 * fail and sees no blobs, so it can't tell whether a page or font exists. The second gets the
 * builder, the blobs and any opened sources through one set of inputs and answers with an object
 * ID or an error code. The last test puts a cache in front of the build, with one store and one
 * builder state shared by its calls.
 */
#include "osmirapdf/ops/content/item_form.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

namespace kit = osmirapdf::testing;
namespace object = build::object;
namespace path = build::path;
namespace colour = content::colour;
using build::ContentObjectSpec;

// Comparisons with NaN are false, so a range check written as "refuse if below or above" would let
// it through. The rows that use it make sure that checks are written to refuse it.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Wraps a text block as a spec, since the text kind is held in a newtype and not as the block
// itself.
ContentObjectSpec text(build::TextBlock block) { return json::Newtype<build::TextBlock>{std::move(block)}; }
// Uses a fixed box of 100 by 20 and leaves the other fields at their defaults, so a case fails for
// the one thing it changes.
build::TextBlock block_of(std::vector<build::TextSpan> runs) {
  return {.width = 100, .height = 20, .runs = std::move(runs)};
}
// Gives a stroke and no fill, as lines and open polygons need; a fill on either is refused.
object::Shape stroked(build::PathSpec path, double width = 1) {
  return {.path = std::move(path), .fill = std::nullopt, .stroke = build::Stroke{colour::Gray{0}, width}};
}
// Gives a fill and no stroke, so the rows on rectangles and ellipses don't depend on any rule for
// stroke width.
object::Shape filled(build::PathSpec path) {
  return {.path = std::move(path), .fill = colour::Gray{0.5}, .stroke = std::nullopt};
}

TEST(ContentObjectSpecCheckTest, NumbersAndListsWithinRange) {
  // The x value grows with each point, so no two points coincide and the number of points is the
  // only thing in question.
  const auto points = [](std::size_t n) {
    std::vector<build::Point> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<double>(i), static_cast<double>(i % 7)});
    return out;
  };
  build::TextBlock blob_fonts = block_of({{"x"}});
  blob_fonts.fonts = {BlobId{1}, BlobId{2}};
  // Copies the valid list of two blob fonts and lengthens it to nine, so only the list itself can
  // cause the refusal.
  build::TextBlock nine = blob_fonts;
  nine.fonts.assign(9, BlobId{3});
  build::TextBlock two_standard = blob_fonts;
  two_standard.fonts = {build::StandardFont::Times, build::StandardFont::Times};
  // Neither run is too long alone, but together they have 100,001 characters. The limit therefore
  // has to be counted over the runs together.
  build::TextBlock long_runs = block_of({{std::string(60'000, 'a')}, {std::string(40'001, 'b')}});
  build::TextBlock at_limit = block_of({{std::string(60'000, 'a')}, {std::string(39'998, 'b') + "\xC3\xA9"}});
  const auto sized = [](double size) {
    build::TextBlock b = block_of({{"x"}});
    b.size = size;
    return b;
  };
  const auto boxed = [](double width, double height) {
    build::TextBlock b = block_of({{"x"}});
    b.width = width;
    b.height = height;
    return b;
  };
  struct Case {
    const char* name;
    ContentObjectSpec spec;
    bool passes;
  };
  // Most limits are tested on both sides. A corner radius may be at most half the shorter side: a
  // 100 by 50 rectangle allows 25 and refuses 25.5, and -0.0 passes because it equals zero. A crop
  // is given in fractions of the image, so it must lie within 0 to 1 and have some width. A closed
  // polygon of two points is refused, while an open one passes. Page 4,000,000,000 passes because
  // the page count is not known until the source is opened. Text counts as blank even when its
  // spaces are no-break or ideographic ones.
  const std::vector<Case> cases = {
      {"no crop", object::Image{}, true},
      {"the whole image", object::Image{.crop = model::Rect{0, 0, 1, 1}}, true},
      {"a crop past the edge", object::Image{.crop = model::Rect{0, 0, 1, 1.0000001}}, false},
      {"a crop of no width", object::Image{.crop = model::Rect{0.5, 0, 0.5, 1}}, false},
      {"a NaN crop", object::Image{.crop = model::Rect{0, kNotANumber, 1, 1}}, false},
      {"any page", object::Form{.page = 4'000'000'000U}, true},
      {"a line to itself", stroked(path::Line{{10, 10}, {10, 10}}), false},
      {"a line", stroked(path::Line{{10, 10}, {10, 11}}), true},
      {"a filled line", object::Shape{path::Line{{10, 10}, {10, 11}}, colour::Gray{0}, build::Stroke{}}, false},
      {"a line past 10^6", stroked(path::Line{{0, 0}, {1'000'001, 0}}), false},
      {"a NaN line", stroked(path::Line{{0, kNotANumber}, {1, 0}}), false},
      {"radius 25", filled(path::Rectangle{{0, 0, 100, 50}, 25}), true},
      {"radius 25.5", filled(path::Rectangle{{0, 0, 100, 50}, 25.5}), false},
      {"radius -0", filled(path::Rectangle{{0, 0, 100, 50}, -0.0}), true},
      {"radius -1", filled(path::Rectangle{{0, 0, 100, 50}, -1}), false},
      {"an infinite rectangle", filled(path::Rectangle{{0, 0, kInfinite, 50}}), false},
      {"an ellipse", filled(path::Ellipse{{0, 0, 100, 50}}), true},
      {"a flat ellipse", filled(path::Ellipse{{0, 0, 100, 0}}), false},
      {"a closed polygon of 2", filled(path::Polygon{points(2)}), false},
      {"an open one of 2", stroked(path::Polygon{points(2), false}), true},
      {"an open one filled", object::Shape{path::Polygon{points(3), false}, colour::Gray{0}, std::nullopt}, false},
      {"10,000 points", stroked(path::Polygon{points(10'000)}), true},
      {"10,001 points", stroked(path::Polygon{points(10'001)}), false},
      {"stroke 144", stroked(path::Ellipse{{0, 0, 1, 1}}, 144), true},
      {"stroke 144.01", stroked(path::Ellipse{{0, 0, 1, 1}}, 144.01), false},
      {"stroke 0", stroked(path::Ellipse{{0, 0, 1, 1}}, 0), false},
      {"stroke NaN", stroked(path::Ellipse{{0, 0, 1, 1}}, kNotANumber), false},
      {"no paint", object::Shape{path::Ellipse{{0, 0, 1, 1}}, std::nullopt, std::nullopt}, false},
      {"size 0.5", text(sized(0.5)), false},
      {"size 1", text(sized(1)), true},
      {"size 500", text(sized(500)), true},
      {"size 500.5", text(sized(500.5)), false},
      {"size NaN", text(sized(kNotANumber)), false},
      {"a box of no width", text(boxed(0, 10)), false},
      {"a box past 10^6", text(boxed(10, 1'000'001)), false},
      {"only spaces", text(block_of({{"   "}})), false},
      {"only a no-break space and an ideographic one", text(block_of({{"\xC2\xA0\xE3\x80\x80"}})), false},
      {"no runs", text(block_of({})), false},
      {"a blank run beside a shown one", text(block_of({{" "}, {"x"}})), true},
      {"60,000 and 40,001 characters", text(long_runs), false},
      {"100,000 characters, one of two bytes", text(at_limit), true},
      {"[times, times]", text(two_standard), false},
      {"two blob fonts", text(blob_fonts), true},
      {"nine blob fonts", text(nine), false},
  };
  for (const Case& c : cases) {
    // The check gives no reason for a refusal, so the case name is printed to tell which row
    // failed.
    EXPECT_EQ(check_content_object_spec(c.spec), c.passes) << c.name;
  }
}

// A minimal document with a catalog and no pages. Forms are built as objects of the store, so no
// page is needed to hold them.
cos::ObjectStore target_store() {
  return cos::ObjectStore(kit::open_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
}

// A PDF of `pages` pages, each with the content `content`.
std::string pdf_of_pages(int pages, std::string_view content = "0 g 0 0 5 5 re f") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  // Pages and their contents alternate after the catalog and the page tree: page i is object 3 +
  // 2i and its content 4 + 2i. Three pages therefore give /Kids 3, 5 and 7, with contents 4, 6 and
  // 8.
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    // Must be pushed directly before its content stream, because objects are numbered by their
    // place in the list and the /Contents reference counts on that order.
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents " + std::to_string(4 + 2 * i) +
                     " 0 R >>");
    bodies.push_back(testing::stream_object("", content));
  }
  return kit::numbered_objects(bodies).bytes();
}

// Blobs are held as shared, read-only bytes, so the text is moved into such a holder once.
std::shared_ptr<const syntax::Bytes> bytes_of(std::string text) {
  return std::make_shared<const syntax::Bytes>(std::move(text));
}

// Turns a result into one word that can be compared: `built` on success, otherwise the error's
// code. The tables can then list both outcomes in the same column.
std::string refusal(const std::expected<syntax::ObjectId, OpError>& built) {
  return built ? "built" : std::string(built.error().code());
}

// Separates a blob that was not sent, which is reported with its ID, from one that was sent but
// can't be used, which gets a code for its content.
TEST(ItemFormTest, WhatTheSpecNamesIsThereBeforeAnythingIsBuilt) {
  const BlobId three_pages{1};
  const BlobId not_pdf{2};
  const BlobId font{3};
  const BlobId unsent{9};
  const BlobId damaged{4};
  const BlobId unclosed{5};
  const BlobId gif{6};
  std::string broken = pdf_of_pages(1);
  // Points the catalog at object 7, which a one-page file with objects 1 to 4 does not have. The
  // new text is as long as the old one, 12 bytes, so the byte offsets in the cross-reference table
  // still hold.
  broken.replace(broken.find("/Pages 2 0 R"), 12, "/Pages 7 0 R");
  // The ID 9 is left out of this map, which is what makes it a blob that was not sent.
  const build::EditBlobs blobs{
      {three_pages, bytes_of(pdf_of_pages(3))},
      {not_pdf, bytes_of("not a PDF at all")},
      {font, bytes_of("font bytes")},
      {damaged, bytes_of(broken)},
      {unclosed, bytes_of(pdf_of_pages(1, "BT (never closed"))},
      {gif, bytes_of("GIF89a")},
  };
  const build::AppearanceBuilder* builder = build::appearance_builder().get();
  // The missing font comes second, after a standard one, so the lookup must go through the whole
  // list and not stop at the first font.
  build::TextBlock missing_font = block_of({{"x"}});
  missing_font.fonts = {build::StandardFont::Helvetica, unsent};
  // This font is in the map, so the refusal expected for it is not `unknown-blob` but one that
  // comes later in the build.
  build::TextBlock blob_font = block_of({{"x"}});
  blob_font.fonts = {font};
  struct Case {
    const char* name;
    ContentObjectSpec spec;
    std::string outcome;
    // Set only for the cases where the error must also say which blob was missing.
    std::optional<BlobId> named = std::nullopt;
  };
  // Pages count from zero, so 2 is the last of three and 3 is refused. That is the check the spec
  // stage leaves open.
  const std::vector<Case> cases = {
      {"page 2 of three", object::Form{.blob = three_pages, .page = 2}, "built"},
      {"page 3 of three", object::Form{.blob = three_pages, .page = 3}, "content-object-invalid"},
      {"a source not sent", object::Form{.blob = unsent, .page = 0}, "unknown-blob", unsent},
      {"a source that is no PDF", object::Form{.blob = not_pdf, .page = 0}, "content-object-invalid"},
      {"a source whose pages can't be read", object::Form{.blob = damaged, .page = 0}, "content-object-invalid"},
      {"a source whose content ends inside a string", object::Form{.blob = unclosed, .page = 0},
       "invalid-structure"},
      {"an image not sent", object::Image{.blob = unsent}, "unknown-blob", unsent},
      {"a GIF", object::Image{.blob = gif}, "content-object-invalid"},
      {"a text font not sent", text(missing_font), "unknown-blob", unsent},
      {"a text font sent", text(blob_font), "appearance-needs-text"},
      {"U+0101 in Helvetica", text(block_of({{"\xC4\x81"}})), "content-glyph-missing"},
      {"plain text", text(block_of({{"plain"}})), "built"},
      {"a shape", filled(path::Ellipse{{0, 0, 1, 1}}), "built"},
  };
  for (const Case& c : cases) {
    // A new store for each case keeps objects from an earlier build out of the next one.
    cos::ObjectStore store = target_store();
    const auto built = build_item_form(store, {.builder = builder, .blobs = blobs}, c.spec);
    EXPECT_EQ(refusal(built), c.outcome) << c.name << (built ? "" : ": " + built.error().message());
    // Skips the look at the error when a case was built unexpectedly, since there is then no error
    // to read; the comparison above has already failed.
    if (c.named && !built) {
      ASSERT_NE(built.error().blob(), nullptr) << c.name;
      EXPECT_EQ(*built.error().blob(), *c.named) << c.name;
    }
  }
  cos::ObjectStore store = target_store();
  // The ellipse builds in the table above, so the missing builder is the only possible cause of
  // this refusal.
  EXPECT_EQ(refusal(build_item_form(store, {.builder = nullptr, .blobs = blobs}, filled(path::Ellipse{{0, 0, 1, 1}}))),
            "appearance-unavailable");
}

// Opening a protected file is not enough to take a page from it. When copying is forbidden, the
// document must have been opened with the owner password.
TEST(ItemFormTest, ASourceThatForbidsCopyingNeedsItsOwnerPassword) {
  const std::string plain = pdf_of_pages(1);
  const auto file = kit::kept_file(plain, "one-page.pdf");
  // Both copies forbid extraction and differ in the user password: this one has one, the next has
  // an empty one and so opens without being asked for it.
  const kit::MadeCopy locked = kit::qpdf_copy(file, {"--encrypt", "u", "o", "256", "--extract=n", "--"});
  const kit::MadeCopy open_locked = kit::qpdf_copy(file, {"--encrypt", "", "o", "256", "--extract=n", "--"});
  ASSERT_TRUE(kit::qpdf_succeeded(locked.made) && kit::qpdf_succeeded(open_locked.made));
  const BlobId user_password{1};
  const BlobId no_user_password{2};
  const build::EditBlobs blobs{{user_password, bytes_of(kit::read_file(locked.path))},
                               {no_user_password, bytes_of(kit::read_file(open_locked.path))}};
  const build::AppearanceBuilder* builder = build::appearance_builder().get();
  cos::ObjectStore store = target_store();
  // Opened here without a password: the first does not open at all.
  EXPECT_EQ(refusal(build_item_form(store, {.builder = builder, .blobs = blobs},
                                    object::Form{.blob = user_password, .page = 0})),
            "content-object-invalid");
  EXPECT_EQ(refusal(build_item_form(store, {.builder = builder, .blobs = blobs},
                                    object::Form{.blob = no_user_password, .page = 0})),
            "owner-password-required");
  // The edit's own sources: opened with the user password, still without copying.
  auto with_user = kit::open_session(kit::read_file(locked.path), testing::ops_services(), "u");
  ASSERT_TRUE(with_user);
  auto with_owner = kit::open_session(kit::read_file(locked.path), testing::ops_services(), "o");
  ASSERT_TRUE(with_owner);
  // The keys are the same blob IDs as before, but the values are both the first copy, opened once
  // with the user password and once with the owner password. Results that differ from those above
  // show that an opened source is used in place of the blob's bytes.
  const std::map<BlobId, std::shared_ptr<Document>> sources{
      {user_password, std::make_shared<Document>(std::move(*with_user))},
      {no_user_password, std::make_shared<Document>(std::move(*with_owner))}};
  // With the bytes alone this blob could not be opened; now it opens and is stopped by the copying
  // permission instead.
  EXPECT_EQ(refusal(build_item_form(store, {.sources = &sources, .builder = builder, .blobs = blobs},
                                    object::Form{.blob = user_password, .page = 0})),
            "owner-password-required");
  // The owner password lifts the restriction, so the same page that was refused through the other
  // source is built.
  EXPECT_EQ(refusal(build_item_form(store, {.sources = &sources, .builder = builder, .blobs = blobs},
                                    object::Form{.blob = no_user_password, .page = 0})),
            "built");
}

// A mark placed on many pages should cost one form, not one for each page. The cache finds a
// repeat by a key made from the spec.
TEST(ItemFormTest, IdenticalDrawingsShareOneFormWithinAnOperation) {
  const build::AppearanceBuilder* builder = build::appearance_builder().get();
  const build::EditBlobs blobs;
  cos::ObjectStore store = target_store();
  // Starts out empty and is passed by address, so the builder can create its state on first use
  // and keep it for later drawings of the operation.
  std::unique_ptr<AppearanceServiceState> state;
  const ItemFormInputs inputs{.builder = builder, .blobs = blobs, .state = &state};
  FormCache cache;
  const ContentObjectSpec mark = text(block_of({{"DRAFT"}}));
  auto first = cache.form_for(store, inputs, mark);
  ASSERT_TRUE(first);
  // Reserving a number uses it up, which makes it a probe for new objects. If this gives 10, the
  // reservation after the loop must give 11; a single form built in between would push it higher.
  const std::uint32_t next = store.reserve_object_number()->number;
  for (int page = 0; page < 200; ++page) {
    auto again = cache.form_for(store, inputs, mark);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
  }
  // Nothing was built for the repeats; a drawing that differs gets its own form.
  EXPECT_EQ(store.reserve_object_number()->number, next + 1);
  auto other = cache.form_for(store, inputs, text(block_of({{"DRAFT 2"}})));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  // A lookup by key alone must give the same form, even after another drawing has been added.
  EXPECT_EQ(cache.find(FormCache::key_of(mark)), *first);
  // The text drawing set the operation's state to the builder's own.
  EXPECT_NE(dynamic_cast<const build::EmptyAppearanceState*>(state.get()), nullptr);
  // A refused build enters nothing.
  EXPECT_FALSE(cache.form_for(store, inputs, text(block_of({{"\xC4\x81"}}))));
  // The key can be made for a drawing that does not build, so the lookup is a fair test: it finds
  // nothing, and a later attempt would build again and not receive a stored failure.
  EXPECT_FALSE(cache.find(FormCache::key_of(text(block_of({{"\xC4\x81"}})))));
}

}  // namespace
}  // namespace osmirapdf::ops
