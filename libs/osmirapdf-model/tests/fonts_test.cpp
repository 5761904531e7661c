/*
 * Checks how fonts are collected from page resources and from the forms, patterns, soft masks and
 * Type 3 fonts nested in them. Most tests build a PDF with one page per resources text and read
 * the full list through document_fonts. The depth and pending-data tests call collect_fonts with
 * their own FontWalk, so that they can set its limit or see what was gathered before an error.
 * Extra objects are numbered after the pages, so adding a page to a test shifts the references to
 * them. The last test covers the lookup of a ToUnicode stream on its own.
 */
#include "osmirapdf/model/fonts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// Objects 1 (catalog), 2 (pages) and one page per resources text, numbered from 3;
// the extra objects follow the pages.
cos::Reader pages_with(const std::vector<std::string>& resources,
                       const std::vector<std::string>& extra) {
  // With two pages the page objects are 3 and 4 and the extras start at 5; with one page the
  // extras start at 4. The references written in the tests rely on this.
  std::string kids;
  for (std::size_t i = 0; i < resources.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(resources.size()) + " >>"};
  for (const std::string& r : resources)
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " + r + " >>");
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return open_objects(bodies);
}

// Walks the document anew on each call and returns a copy. A failed walk records a failure and
// yields an empty list, so tests that index into the result check its size first or compare the
// names.
std::vector<FontRecord> fonts_of(const cos::Reader& reader) {
  auto fonts = document_fonts(reader);
  EXPECT_TRUE(fonts.has_value());
  return fonts ? *fonts : std::vector<FontRecord>{};
}

TEST(FontsTest, SharedAndDuplicateFontsAreListedOnce) {
  // 5: shared by reference from both pages; two equal direct dictionaries.
  const auto reader = pages_with(
      {"<< /Font << /F1 5 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>",
       "<< /Font << /G1 5 0 R /G2 << /Subtype /Type1 /BaseFont /Courier >> >> >>"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /ToUnicode 6 0 R "
       "/FontDescriptor << /FontFile3 7 0 R >> >>",
       "<< /Length 0 >>\nstream\n\nendstream"});
  // F2 has a Type entry and G2 does not, yet they count as one font, so direct fonts are not
  // compared by their full dictionaries. Font 5 is matched by its reference, although the pages
  // use different resource names for it.
  const auto fonts = fonts_of(reader);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].name, "Helvetica");
  EXPECT_EQ(fonts[0].object, (syntax::ObjectId{5, 0}));
  EXPECT_TRUE(fonts[0].subset);
  // FontFile3 refers to object 7, which this document does not define. The entry in the descriptor
  // is enough to count as embedded.
  EXPECT_TRUE(fonts[0].embedded);
  EXPECT_TRUE(fonts[0].to_unicode);
  EXPECT_EQ(fonts[1].name, "Courier");
  // A font written directly in the resources has no object id to report.
  EXPECT_FALSE(fonts[1].object);
  EXPECT_FALSE(fonts[1].embedded);
}

TEST(FontsTest, NamesSubsetTagsAndEncodings) {
  struct Case {
    std::string font;
    std::optional<std::string> name;
    bool subset;
    FontEncoding encoding;
  };
  using K = FontEncoding::Kind;
  // A subset tag is six capital letters and a plus sign with something after it. AbCDEF+ and a
  // bare ABCDEF+ therefore stay part of the name. A BaseFont that is not a name falls back to
  // FontName in the descriptor, and the Name entry of a Type1 font is not used. An encoding
  // dictionary with Differences is Custom with no name, even if it has a base encoding. With a
  // base encoding alone it is Named.
  const std::vector<Case> cases = {
      {"/Subtype /Type1 /BaseFont /ABCDEF+Helvetica", "Helvetica", true, {}},
      {"/Subtype /Type1 /BaseFont /AbCDEF+Helvetica", "AbCDEF+Helvetica", false, {}},
      {"/Subtype /Type1 /BaseFont /ABCDEF+", "ABCDEF+", false, {}},
      {"/Subtype /Type1 /BaseFont (Str) /FontDescriptor << /FontName /FromDescriptor >>",
       "FromDescriptor", false, {}},
      {"/Subtype /Type1 /Name /N", std::nullopt, false, {}},
      {"/Subtype /TrueType /BaseFont /A /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [32 /space] >>",
       "A", false, {K::Custom, ""}},
      {"/Subtype /TrueType /BaseFont /A /Encoding << /BaseEncoding /WinAnsiEncoding >>", "A",
       false, {K::Named, "WinAnsiEncoding"}},
      {"/Subtype /TrueType /BaseFont /A /Encoding << >>", "A", false, {}},
      {"/Subtype /Type1 /BaseFont /A /Encoding /MacRomanEncoding", "A", false,
       {K::Named, "MacRomanEncoding"}},
      {"/Subtype /Type1 /BaseFont /A /Encoding 5", "A", false, {}},
      {"/Subtype /Type0 /BaseFont /A /Encoding << /Differences [] >>", "A", false, {}},
  };
  for (const Case& c : cases) {
    const auto reader = pages_with({"<< /Font << /F << " + c.font + " >> >> >>"}, {});
    const auto fonts = fonts_of(reader);
    ASSERT_EQ(fonts.size(), 1u) << c.font;
    EXPECT_EQ(fonts[0].name, c.name) << c.font;
    EXPECT_EQ(fonts[0].subset, c.subset) << c.font;
    EXPECT_EQ(fonts[0].encoding, c.encoding) << c.font;
  }
}

TEST(FontsTest, CompositeFontReadsItsDescendant) {
  // The page is object 3, so F is object 4 with its descendant in 5, and G is object 6 with its
  // encoding stream in 7.
  const auto reader = pages_with(
      {"<< /Font << /F 4 0 R /G 6 0 R >> >>"},
      {"<< /Subtype /Type0 /BaseFont /ABCDEF+Noto /Encoding /Identity-H "
       "/DescendantFonts [5 0 R] >>",
       "<< /Subtype /CIDFontType2 /FontDescriptor << /FontFile2 9 0 R >> >>",
       "<< /Subtype /Type0 /BaseFont /Other /Encoding 7 0 R /DescendantFonts [<< >>] >>",
       "<< /Length 0 >>\nstream\n\nendstream"});
  const auto fonts = fonts_of(reader);
  ASSERT_EQ(fonts.size(), 2u);
  // The Type0 font has no descriptor of its own; the font file entry sits in the descriptor of its
  // descendant. The second font has an empty descendant and so is not embedded.
  EXPECT_TRUE(fonts[0].embedded);
  EXPECT_EQ(fonts[0].encoding, (FontEncoding{FontEncoding::Kind::Named, "Identity-H"}));
  EXPECT_EQ(fonts[0].subtype, "Type0");
  EXPECT_FALSE(fonts[1].embedded);
  // An encoding given as a stream counts as Custom, while the Type0 case in the table above, with
  // a plain dictionary, keeps the default.
  EXPECT_EQ(fonts[1].encoding.kind, FontEncoding::Kind::Custom);
}

TEST(FontsTest, NestedHoldersAreWalkedOnce) {
  // 5: a form containing itself and naming a Type 3 font (6) whose resources name 7;
  // 8: an image whose dictionary names a font that must not be listed; 9: a tiling
  // pattern; 10: a soft-mask group.
  const std::string stream = "\nstream\n\nendstream";
  // The pages are objects 3 and 4. The second page names form 5 again, which must add nothing, and
  // the reference from the form to itself must not make the walk loop.
  const auto reader = pages_with(
      {"<< /XObject << /A 5 0 R /I 8 0 R >> /Pattern << /P 9 0 R >> "
       "/ExtGState << /G << /SMask << /G 10 0 R >> >> >> >>",
       "<< /XObject << /B 5 0 R >> >>"},
      {"<< /Subtype /Form /Length 0 /Resources << /XObject << /Self 5 0 R >> "
       "/Font << /T 6 0 R >> >> >>" + stream,
       "<< /Subtype /Type3 /Name /Glyphs /Resources << /Font << /U 7 0 R >> >> >>",
       "<< /Subtype /Type1 /BaseFont /InsideType3 >>",
       "<< /Subtype /Image /Length 0 /Resources << /Font << /X << /BaseFont /Image >> >> >> >>" +
           stream,
       "<< /PatternType 1 /Length 0 /Resources << /Font << /X << /BaseFont /Pattern >> >> >> >>" +
           stream,
       "<< /Length 0 /Resources << /Font << /X << /BaseFont /Group >> >> >> >>" + stream});
  std::vector<std::string> names;
  for (const FontRecord& font : fonts_of(reader)) names.push_back(font.name.value_or("-"));
  // The order follows the walk: the form's Type 3 font, then the font in that font's resources,
  // then the pattern and the soft-mask group. Glyphs comes from the Name entry, which counts for a
  // Type 3 font but not for a Type1 font.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Glyphs", "InsideType3", "Pattern", "Group"}));
  // The Type 3 font has no descriptor or font file but still counts as embedded, because its
  // glyphs are drawn by content streams in the PDF itself.
  EXPECT_TRUE(fonts_of(reader)[0].embedded);
}

TEST(FontsTest, DepthLimitCutsNestedForms) {
  const auto reader = pages_with(
      {"<< /Font << /F << /BaseFont /Top >> >> /XObject << /A 4 0 R >> >>"},
      {"<< /Subtype /Form /Length 0 /Resources << /Font << /F << /BaseFont /Inner >> >> >> >>"
       "\nstream\n\nendstream"});
  auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value());
  FontWalk walk;
  // Depth 0 is the page's own resources, so Top is still listed while the form one level down is
  // skipped. Reaching the limit is not an error: the call succeeds with a shorter list.
  walk.max_depth = 0;
  ASSERT_TRUE(collect_fonts(reader, walk, *page_resources(reader, tree->pages[0]).value(), 0).has_value());
  ASSERT_EQ(walk.fonts.size(), 1u);
  EXPECT_EQ(walk.fonts[0].name, "Top");
  // The same document with the default depth gives both fonts, which shows that the limit caused
  // the cut above.
  EXPECT_EQ(fonts_of(reader).size(), 2u);
}

TEST(FontsTest, PendingDataEndsTheListing) {
  const auto reader = testing::open_withholding(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A << /BaseFont /X >> /B 4 0 R >> >> >>",
       "<< /BaseFont /Late >>"},
      4);
  auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree.has_value());
  FontWalk walk;
  // Font A is direct and comes before B, whose object 4 is withheld. A is thus already in the walk
  // when the error arrives.
  const auto done = collect_fonts(reader, walk, *page_resources(reader, tree->pages[0]).value(), 0);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), cos::ReadError::Kind::DataPending);
  // What was found before the error stays in the walk, so a caller that sees a failure must not
  // take this list as complete.
  EXPECT_EQ(walk.fonts.size(), 1u);
}

TEST(FontsTest, ToUnicodeCountsOnlyAsAStream) {
  using syntax::Dictionary;
  using syntax::Name;
  using syntax::Object;
  using syntax::ObjectId;
  using syntax::Stream;
  const cos::Reader reader = osmirapdf::testing::reader_over({"<< /Length 2 >> stream\nab\nendstream", "<< /A 1 >>", "[1"});
  // Puts the value into a font dictionary under ToUnicode and returns the stream's data, or "none"
  // if the lookup succeeds without finding a stream.
  const auto found = [&](Object value) {
    auto got = to_unicode_stream(Dictionary{{Name("ToUnicode"), std::move(value)}}, reader);
    EXPECT_TRUE(got.has_value());
    return got && *got ? (**got)->as_stream()->data() : "none";
  };
  // A stream counts whether it is referenced or direct. A dictionary, an object that does not
  // parse, an undefined object and a name all mean that there is no stream, not that the lookup
  // failed.
  EXPECT_EQ(found(ObjectId{1, 0}), "ab");
  EXPECT_EQ(found(Stream(Dictionary{}, "cd")), "cd");
  EXPECT_EQ(found(ObjectId{2, 0}), "none");
  EXPECT_EQ(found(ObjectId{3, 0}), "none");  // does not parse
  EXPECT_EQ(found(ObjectId{9, 0}), "none");
  EXPECT_EQ(found(Name("Identity")), "none");
  auto missing = to_unicode_stream(Dictionary{}, reader);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::nullopt);

  // Strict mode: the recovered /Length of the stream is a failure that reaches the caller.
  const cos::Reader strict = osmirapdf::testing::reader_over(
      {"<< /Length 9 >> stream\nab\nendstream"}, {.strict = true, .limits = {}});
  // The stream declares nine bytes but holds two. Under strict reading that surfaces as an error,
  // unlike the unparsable object 3 above, which the other reader passes over as no stream.
  auto refused = to_unicode_stream(Dictionary{{Name("ToUnicode"), ObjectId{1, 0}}}, strict);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), cos::ReadError::Kind::Strict);
}

}  // namespace
}  // namespace osmirapdf::model
