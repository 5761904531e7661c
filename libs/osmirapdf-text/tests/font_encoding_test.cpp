/*
 * Checks which glyph name a simple font gives to a character code, and whether reading the font
 * marks it as damaged. Small font dictionaries are parsed from strings, with any indirect objects
 * supplied by an in-memory reader. Most tests go through a helper that returns the name table with
 * the damage flag, while the last ones call the reading functions directly to see errors and the
 * raw encoding entry. The flag gathers in the load context during a read, so it is checked after
 * the call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/text/font_encoding.hpp"
#include "support/fonts.hpp"

namespace osmirapdf::text {
namespace {

using font_testing::dict;
using font_testing::open_objects;

struct Loaded {
  GlyphNameTable names;
  bool damaged = false;
};

// The strings in `objects` are numbered from 2, so a font reaches the first one as `2 0 R`. A
// failed read is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value, and yields an empty table.
Loaded load(const std::string& font, std::optional<StandardFontIndex> standard = std::nullopt,
            const std::vector<std::string>& objects = {}) {
  const cos::Reader reader = open_objects(objects);
  FontLoadContext context(reader);
  auto names = simple_font_glyph_names(dict(font), standard, context);
  EXPECT_TRUE(names) << names.error().message();
  return {names ? *names : GlyphNameTable{}, context.damaged};
}

TEST(FontEncodingTest, DifferencesReplaceCodesFromTheCurrentOne) {
  // Alpha and Beta take 65 and 66, then 300 moves the current code out of the one-byte range. Code
  // 67 therefore keeps its WinAnsiEncoding name.
  const Loaded loaded = load(
      "<< /Type /Font /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [65 /Alpha /Beta 300 /gamma -1 /delta] >> >>");
  EXPECT_EQ(loaded.names[65], "Alpha");
  EXPECT_EQ(loaded.names[66], "Beta");
  EXPECT_EQ(loaded.names[67], "C");
  EXPECT_EQ(loaded.names[160], "space");
  EXPECT_TRUE(loaded.damaged);  // /delta has no current code

  // Counting from 250 puts /f at 255 and /g at 256, past the last one-byte code. That alone is not
  // damage, and the 0 that follows starts a new run.
  const Loaded clean =
      load("<< /Encoding << /Differences [250 /a /b /c /d /e /f /g 0 /zero] >> >>");
  EXPECT_FALSE(clean.damaged);
  EXPECT_EQ(clean.names[255], "f");
  EXPECT_EQ(clean.names[0], "zero");
  EXPECT_EQ(clean.names[39], "quoteright");  // StandardEncoding by default
}

TEST(FontEncodingTest, MalformedEncodingsFallBackAndMarkTheFontDamaged) {
  struct Case {
    std::string font;
    bool damaged;
    std::optional<std::string> at_39;
  };
  // Code 39 tells the base encodings apart: quoteright in StandardEncoding, quotesingle in
  // MacRomanEncoding. Flags value 4 marks a symbolic font, which gets no default names. In the (x)
  // row the string is skipped without advancing the code, so /x still lands on 39.
  const Case cases[] = {
      // /BaseEncoding of another type is ignored without a flag.
      {"<< /Encoding << /BaseEncoding 5 >> >>", false, "quoteright"},
      {"<< /Encoding /MacExpertEncoding >>", true, "quoteright"},
      {"<< /Encoding /MacRomanEncoding >>", false, "quotesingle"},
      {"<< /Encoding 7 >>", true, "quoteright"},
      {"<< /Encoding << /Differences /WinAnsiEncoding >> >>", true, "quoteright"},
      {"<< /Encoding << /Differences [39 (x) /x] >> >>", true, "x"},
      {"<< /Encoding << /Differences [39 /a#FF] >> >>", false, std::nullopt},
      {"<< /Encoding 99 0 R >>", false, "quoteright"},  // a missing object is null
      {"<< /Subtype /Type3 >>", false, std::nullopt},
      {"<< /FontDescriptor << /Flags 4 >> >>", false, std::nullopt},
      {"<< /FontDescriptor << /Flags 32 >> >>", false, "quoteright"},
      {"<< /FontDescriptor << /Flags -4 >> >>", false, "quoteright"},
      {"<< /FontDescriptor 2 0 R >>", false, std::nullopt},
      // Object 3 does not parse: the entry reads as absent.
      {"<< /Encoding 3 0 R >>", true, "quoteright"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    // Object 2 has Flags 6, which is 4 + 2 and so includes the symbolic bit; object 3 is the one
    // that cannot be parsed.
    const Loaded loaded = load(c.font, std::nullopt, {"<< /Flags 6 >>", "<< /a ) >>"});
    EXPECT_EQ(loaded.damaged, c.damaged);
    // Code 39 keeps its base-encoding name unless Differences wrote it; /a#FF is
    // not UTF-8 and leaves the StandardEncoding name in place.
    if (c.font.find("a#FF") != std::string::npos) {
      EXPECT_EQ(loaded.names[39], "quoteright");
    } else {
      EXPECT_EQ(loaded.names[39], c.at_39);
    }
  }
}

TEST(FontEncodingTest, StandardFontsUseTheirOwnEncodings) {
  EXPECT_EQ(load("<< >>", kSymbolFont).names[65], "Alpha");
  EXPECT_EQ(load("<< >>", kZapfDingbatsFont).names[33], "a1");
  // The standard font index outweighs the symbolic flag, which without an index leaves codes
  // unnamed.
  EXPECT_EQ(load("<< /FontDescriptor << /Flags 4 >> >>", 4).names[65], "A");
  // An explicit /Encoding replaces Symbol's own, where 65 would be Alpha.
  EXPECT_EQ(load("<< /Encoding /WinAnsiEncoding >>", kSymbolFont).names[65], "A");
}

// Unlike an object that does not parse, a reference cycle is returned as an error instead of being
// read as an absent entry.
TEST(FontEncodingTest, ReadFailuresThatMustReachTheCallerEndTheReading) {
  // Objects 2 and 3 refer to each other.
  const cos::Reader reader = open_objects({"3 0 R", "2 0 R"});
  FontLoadContext context(reader);
  const auto names = simple_font_glyph_names(dict("<< /Encoding 2 0 R >>"), std::nullopt, context);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().kind(), cos::ReadError::Kind::ReferenceCycle);
}

TEST(FontEncodingTest, ObjectsThatDoNotParseReadAsAbsent) {
  const cos::Reader reader = open_objects({"<< /a ) >>"});
  // Establishes that resolving object 2 fails by itself, so the success below comes from how the
  // entry is read.
  ASSERT_FALSE(cos::resolve(reader, syntax::Object(syntax::ObjectId{2, 0})));
  FontLoadContext context(reader);
  const auto entry = read_encoding_entry(dict("<< /Encoding 2 0 R >>"), context);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->base_name || entry->differences || entry->wrong_type);
  EXPECT_TRUE(context.damaged);
}

TEST(FontEncodingTest, EncodingEntryKeepsWhatTheDictionarySays) {
  const cos::Reader reader = open_objects({"[1 /a]"});
  FontLoadContext context(reader);
  // The unknown name Foo is kept as written, with no damage noted at this stage, and the reference
  // in /Differences is followed to its array.
  const auto entry = read_encoding_entry(
      dict("<< /Encoding << /BaseEncoding /Foo /Differences 2 0 R >> >>"), context);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->base_name, "Foo");
  ASSERT_TRUE(entry->differences);
  EXPECT_TRUE(entry->differences->as_array());
  EXPECT_FALSE(entry->wrong_type);
  EXPECT_FALSE(context.damaged);
}

}  // namespace
}  // namespace osmirapdf::text
