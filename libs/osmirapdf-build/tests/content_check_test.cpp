/*
 * Checks the answer given before content is added to a page: whether a shape, image, page or text
 * block can be drawn, and if not, which problem stands in the way. A table of specs goes through
 * the builder with a small map of blobs, and each text case is also converted to a free-text
 * annotation and put through the annotation check, so the two must agree. The remaining tests
 * cover how problems become operation errors and how the check copes with very long text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_files.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/text_block.hpp"

namespace osmirapdf::build {
namespace {

std::shared_ptr<const syntax::Bytes> bytes_of(std::string text) {
  return std::make_shared<const syntax::Bytes>(std::move(text));
}

// A JPEG made from a single segment: marker 0xC0 is the baseline frame header. No scan is
// supplied, yet the check is expected to accept it.
std::string small_jpeg() {
  using namespace testing;
  return jpeg({segment(0xC0, frame_data(4, 3, 3))});
}

// Two by two pixels, RGBA, the top-left one transparent.
std::string png_with_alpha() {
  using namespace testing;
  // Each row starts with a filter byte of 0, meaning unfiltered, then four bytes for each pixel.
  // The explicit length of 8 is needed because the pixels contain zero bytes, at which a string
  // built from the bare literal would end.
  const std::string rows = std::string(1, '\0') + std::string("\xFF\x00\x00\x00\x00\xFF\x00\xFF", 8) +
                           std::string(1, '\0') + std::string("\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  return png(ihdr_data(2, 2, 8, 6), {}, rows);
}

// The block is wrapped because json::Newtype<TextBlock> is the variant alternative that the test
// later looks for with std::get_if.
ContentObjectSpec text_spec(std::vector<TextSpan> runs, std::vector<FontRef> fonts) {
  return json::Newtype<TextBlock>{TextBlock{.width = 100, .height = 20, .runs = std::move(runs), .fonts = std::move(fonts)}};
}

// The same text as a text box gets from the annotation check.
std::optional<AppearanceProblem> as_text_box(const TextBlock& block) {
  annot_spec::FreeText box;
  // Text, font and fallbacks are what carries over; the block's width and height do not, so they
  // cannot influence this answer.
  const FreeTextContent content = text_as_free_text(block);
  box.text = content.paragraphs;
  box.font = content.font;
  box.fallbacks = content.fallbacks;
  return check_annotation_appearance(box, nullptr);
}

TEST(ContentCheckTest, EachKindIsAnsweredAsTheAnnotationsAre) {
  const BlobId jpeg_blob{1};
  const BlobId png_blob{2};
  const BlobId gif_blob{3};
  const BlobId fake_png_blob{4};
  const BlobId font_blob{5};
  const BlobId fallback_blob{6};
  const BlobId unsent{9};
  // The two font blobs are left out on purpose of the comparison: their cases expect NeedsText, an
  // answer reached from the font list without the fonts' bytes.
  const EditBlobs blobs{
      {jpeg_blob, bytes_of(small_jpeg())},
      {png_blob, bytes_of(png_with_alpha())},
      {gif_blob, bytes_of("GIF89a\x02\x00\x02\x00\x80\x00\x00")},
      {fake_png_blob, bytes_of(testing::kPngSignature + "not a PNG after all")},
  };
  // U+0101 in UTF-8, a letter the standard Latin fonts' WinAnsi encoding does not have.
  const std::string macron = "a\xC4\x81";
  struct Case {
    const char* name;
    ContentObjectSpec spec;
    bool source_available;
    std::optional<AppearanceProblem> problem;
  };
  // A page depends on source_available and not on its blob: an unsent blob passes with true, a
  // sent one fails with false. An image is the reverse, failing when unsent even with true. For
  // text, a blob as first font gives NeedsText even for plain letters, and a missing glyph gives
  // NeedsText if a blob fallback might supply it, otherwise GlyphMissing. Tabs and line breaks
  // need no glyph, even a CR and LF split between two runs.
  const std::vector<Case> cases = {
      {"a shape", object::Shape{.path = path::Line{}, .fill = std::nullopt, .stroke = Stroke{}}, false, std::nullopt},
      {"a JPEG", object::Image{.blob = jpeg_blob}, false, std::nullopt},
      {"a PNG with alpha", object::Image{.blob = png_blob}, false, std::nullopt},
      {"a GIF", object::Image{.blob = gif_blob}, false, AppearanceProblem::ImageInvalid},
      {"bytes claiming to be a PNG", object::Image{.blob = fake_png_blob}, false, AppearanceProblem::ImageInvalid},
      {"an image not sent", object::Image{.blob = unsent}, true, AppearanceProblem::ImageInvalid},
      {"a page with its source", object::Form{.blob = unsent, .page = 2}, true, std::nullopt},
      {"a page without", object::Form{.blob = jpeg_blob, .page = 0}, false, AppearanceProblem::ImageInvalid},
      {"plain Latin text", text_spec({{"Caf\xC3\xA9 \xE2\x82\xAC\t5\r\n"}, {"line"}}, {}), false, std::nullopt},
      {"U+0101 in Helvetica", text_spec({{macron}}, {StandardFont::Helvetica}), false,
       AppearanceProblem::GlyphMissing},
      {"U+0101 in a later run", text_spec({{"ok\r"}, {"\n" + macron}}, {}), false, AppearanceProblem::GlyphMissing},
      {"U+0101 with a fallback", text_spec({{macron}}, {StandardFont::Times, fallback_blob}), false,
       AppearanceProblem::NeedsText},
      {"a later standard font is no fallback", text_spec({{macron}}, {StandardFont::Times, StandardFont::Courier}),
       false, AppearanceProblem::GlyphMissing},
      {"a blob font", text_spec({{"plain"}}, {font_blob}), false, AppearanceProblem::NeedsText},
      {"a blob font with fallbacks", text_spec({{macron}}, {font_blob, fallback_blob}), false,
       AppearanceProblem::NeedsText},
  };
  const AppearanceBuilder& builder = *appearance_builder();
  for (const Case& c : cases) {
    EXPECT_EQ(builder.check_content_appearance(c.spec, &blobs, c.source_available), c.problem) << c.name;
    if (const auto* text = std::get_if<json::Newtype<TextBlock>>(&c.spec)) {
      EXPECT_EQ(as_text_box(text->value), c.problem) << c.name << ", as a text box";
    }
  }
  // A null blob map counts as the image not having been sent.
  EXPECT_EQ(builder.check_content_appearance(object::Image{.blob = jpeg_blob}, nullptr, true),
            AppearanceProblem::ImageInvalid);
}

TEST(ContentCheckTest, AddedContentHasItsOwnRefusals) {
  struct Row {
    AppearanceProblem problem;
    OpError::Kind refusal;
  };
  // NeedsText and Unavailable map to the Appearance kinds; the other four have kinds specific to
  // content.
  for (const Row& row : {Row{AppearanceProblem::NeedsText, OpError::Kind::AppearanceNeedsText},
                         Row{AppearanceProblem::GlyphMissing, OpError::Kind::ContentGlyphMissing},
                         Row{AppearanceProblem::FontInvalid, OpError::Kind::ContentFontInvalid},
                         Row{AppearanceProblem::Unavailable, OpError::Kind::AppearanceUnavailable},
                         Row{AppearanceProblem::ImageInvalid, OpError::Kind::ContentObjectInvalid},
                         Row{AppearanceProblem::FontNotEmbeddable, OpError::Kind::ContentFontNotEmbeddable}}) {
    EXPECT_EQ(added_content_problem_error(row.problem), row.refusal) << static_cast<int>(row.problem);
  }
}

TEST(ContentCheckTest, AMillionCharactersAreCheckedInOnePass) {
  std::string million(1000000, 'x');
  EXPECT_EQ(check_content_appearance(text_spec({{million}}, {}), nullptr, false), std::nullopt);
  // The last two bytes become one two-byte character, so the length stays at 1,000,000 bytes and
  // the problem sits at the very end, where a check that stopped early would miss it. No time
  // limit is asserted: a check that rescanned the text for each character would show up as a very
  // slow test.
  million.replace(999998, 2, "\xC4\x81");
  EXPECT_EQ(check_content_appearance(text_spec({{million}}, {}), nullptr, false), AppearanceProblem::GlyphMissing);
}

}  // namespace
}  // namespace osmirapdf::build
