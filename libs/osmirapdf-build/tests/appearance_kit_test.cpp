/*
 * Holds the low-level pieces of an appearance to exact output: the writer that builds content
 * text, the canvas that becomes a form XObject in an object store, and the helpers for colours,
 * fonts, boxes and resource lookup. Canvas tests begin a canvas, write through its content member,
 * then move it into finish_canvas, which adds the form to the store. The form is read back with
 * its stream decoded, so both dictionary and content are compared as text. Object numbers in
 * expected strings depend on the two objects each small store starts with, so new objects begin at
 * 3.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/content_writer.hpp"

namespace osmirapdf::build {
namespace {

using testing::appearance_store;
using testing::stored_form;
using testing::kNaN;
using testing::kInf;


// A value goes through float before it is written, so 1.0 / 3 comes out as 0.33333334, and 1e300,
// finite as a double but too large for a float, becomes 0 like NaN and infinity. PDF numbers have
// no exponent form, which is why 1e-7 and 1e20 are spelled out in digits.
TEST(ContentWriterTest, NumbersAreNarrowedToFloatsAndNeverNotFinite) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.5, "0.5"},          {1, "1"},         {-20, "-20"},         {1.0 / 3, "0.33333334"},
      {12.0 / 14, "0.85714287"}, {-0.0, "0"}, {kNaN, "0"},          {kInf, "0"},
      {-kInf, "0"},          {1e300, "0"},     {-1e300, "0"},        {2147483520.0, "2147483520"},
      {1e-7, "0.0000001"},   {0.1, "0.1"},     {1e20, "100000002004087734272"},
  };
  for (const Case& c : cases) {
    ContentWriter content;
    content.real(c.value).op("w");
    EXPECT_EQ(content.text(), std::string(c.text) + " w") << c.value;
  }
}

TEST(ContentWriterTest, OneOperationPerLineWithNamesStringsAndArrays) {
  ContentWriter content;
  content.op("q");
  content.op("cm", {1, 0, 0, 1, 5.25, -3});
  content.name("GS0").op("gs");
  const std::vector<double> dash = {3, 2};
  content.number_array(dash).number(0).op("d");
  content.string("a(b)\\").op("Tj");
  content.op("Q");
  // Line feeds stand between operations and not after the last one. Parentheses and backslashes in
  // the string are escaped, since a bare one would change where the PDF string ends.
  EXPECT_EQ(content.text(), "q\n1 0 0 1 5.25 -3 cm\n/GS0 gs\n[3 2] 0 d\n(a\\(b\\)\\\\) Tj\nQ");
  // The buffer is reserved at construction, before a single operation is written.
  EXPECT_GE(ContentWriter().text().capacity(), 1204u);
}

TEST(AppearanceCanvasTest, GraphicsStateOnlyForOpacityBelowOneOrMultiply) {
  struct Case {
    double opacity;
    bool multiply;
    const char* resources;  // the dictionary's Resources entry
    bool sets_state;
  };
  // NaN opacity counts as opaque, while 0 is a real opacity and is written out. Opacity and
  // multiply contribute separate entries: multiply alone gives /BM without /CA or /ca.
  const std::vector<Case> cases = {
      {1, false, "/Resources << >>", false},
      {kNaN, false, "/Resources << >>", false},
      {1, true, "/Resources << /ExtGState << /GS0 << /Type /ExtGState /BM /Multiply >> >> >>", true},
      {0.5, false, "/Resources << /ExtGState << /GS0 << /Type /ExtGState /CA 0.5 /ca 0.5 >> >> >>", true},
      {0, true, "/Resources << /ExtGState << /GS0 << /Type /ExtGState /CA 0 /ca 0 /BM /Multiply >> >> >>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + (c.multiply ? " multiply" : ""));
    cos::ObjectStore store = appearance_store();
    AppearanceCanvas canvas = begin_canvas({0, 0, 100.5, 20}, c.opacity, c.multiply);
    canvas.content.op("re", {0, 0, 10, 10});
    canvas.content.op("f");
    auto finished = finish_canvas(std::move(canvas), store);
    ASSERT_TRUE(finished) << finished.error().message();
    EXPECT_EQ(finished->box, (CanvasBox{0, 0, 100.5, 20}));
    const auto form = stored_form(store, finished->id);
    // The comparison stops at /Filter, so entries written after it are not pinned. Finding it also
    // proves the content was compressed.
    const std::size_t filter = form.dictionary.find(" /Filter /FlateDecode");
    ASSERT_NE(filter, std::string::npos) << form.dictionary;
    EXPECT_EQ(form.dictionary.substr(0, filter),
              std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100.5 20] ") + c.resources);
    // The state operator has to come first, because it affects just the painting that follows it.
    EXPECT_EQ(form.content, std::string(c.sets_state ? "/GS0 gs\n" : "") + "0 0 10 10 re\nf");
  }
}

TEST(AppearanceCanvasTest, FinishingDropsOneFinalLineFeedAndMakesOneObjectPerCanvas) {
  cos::ObjectStore store = appearance_store();
  AppearanceCanvas first = begin_canvas({0, 0, 1, 1}, 1, false);
  first.content.op("n");
  // The operator is itself a line feed, so the text is "n", the separating feed and this one.
  // Finishing removes one of the two feeds and leaves "n\n".
  first.content.op("\n");
  // Fonts added to the canvas by its user end up under /Font in the form's resources, as
  // references to objects that are not looked up here.
  first.fonts.push_back({syntax::Name("S0"), syntax::Object(syntax::ObjectId{1, 0})});
  auto a = finish_canvas(std::move(first), store);
  // A canvas with nothing drawn on it still yields a form, holding just the state operator.
  auto b = finish_canvas(begin_canvas({0, 0, 1, 1}, 0.5, false), store);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(stored_form(store, a->id).content, "n\n");
  EXPECT_NE(stored_form(store, a->id).dictionary.find("/Resources << /Font << /S0 1 0 R >> >>"), std::string::npos);
  EXPECT_EQ(stored_form(store, b->id).content, "/GS0 gs");

  // The store's refusal of a new number is the canvas's.
  cos::ObjectStore full = appearance_store(2);
  // The catalogue and page tree take numbers 1 and 2, so a limit of 2 leaves no number for the
  // form.
  auto refused = finish_canvas(begin_canvas({0, 0, 1, 1}, 1, false), full);
  ASSERT_FALSE(refused);
}

TEST(AppearanceCanvasTest, BoxesAreIntegersWhereWholeAndZeroWhereNotFinite) {
  EXPECT_EQ(syntax::object_to_bytes(box_array({0, -0.0, 100.5, 20})), "[0 0 100.5 20]");
  // Being whole is not enough to be an integer: 1e15 stays a real and keeps its ".0", while 20
  // above becomes an integer.
  EXPECT_EQ(syntax::object_to_bytes(box_array({kNaN, kInf, -kInf, 1e15})), "[0 0 0 1000000000000000.0]");
  const syntax::Array box = box_array({0, 0, 100.5, 20});
  EXPECT_TRUE(box[0].is_integer());
  EXPECT_TRUE(box[2].is_real());
  EXPECT_TRUE(box[3].is_integer());
}

// The colour model picks the operator, upper case for stroking and lower case for filling.
// Components that are not finite as floats are written as 0, as in the third one of the Rgb and
// the last one of the first Cmyk.
TEST(AppearanceCanvasTest, ColourOperatorsFollowTheModel) {
  ContentWriter content;
  write_stroke_colour(content::colour::Gray{0.5}, content);
  write_fill_colour(content::colour::Rgb{1, 1.0 / 3, kNaN}, content);
  write_stroke_colour(content::colour::Cmyk{0, 0.25, 1, 1e300}, content);
  write_fill_colour(content::colour::Cmyk{1, 0, 0, 0}, content);
  EXPECT_EQ(content.text(), "0.5 G\n1 0.33333334 0 rg\n0 0.25 1 0 K\n1 0 0 0 k");
}

TEST(AppearanceCanvasTest, WrapPaintsTheTargetUnderTheMatrix) {
  cos::ObjectStore store = appearance_store();
  // Object 7 does not exist in this store: the target is referenced by number and need not be
  // resolvable. The NaN in the matrix is written as 0.
  auto wrapped = wrap_xobject(store, "FRM", {7, 0}, {0.5, 0, 0, 0.5, kNaN, 12.25}, {0, 0, 50, 50});
  ASSERT_TRUE(wrapped);
  const auto form = stored_form(store, *wrapped);
  EXPECT_EQ(form.content, "q\n0.5 0 0 0.5 0 12.25 cm\n/FRM Do\nQ");
  EXPECT_EQ(form.dictionary.substr(0, form.dictionary.find(" /Filter")),
            "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /FRM 7 0 R >> >>");
}

TEST(AppearanceCanvasTest, StandardFontsAreNamedByPositionEachANewObject) {
  cos::ObjectStore store = appearance_store();
  // The number in /S0, /S1 and /S2 is the position in the list, not the font's index, so the
  // repeated 4 gets two names and two objects, 3 and 5. Embedded fonts are named by their key and
  // keep the object they already have.
  auto fonts = standard_font_resources({.standard = {4, 9, 4}, .embedded = {{42, {9, 0}}}}, store);
  ASSERT_TRUE(fonts);
  const std::string text = syntax::object_to_bytes(syntax::Object(*fonts));
  EXPECT_EQ(text, "<< /S0 3 0 R /S1 4 0 R /S2 5 0 R /E42 9 0 R >>");
  // Object 4 is /S1, the second entry, so this reads the font with index 9.
  auto font = store.get_object({4, 0});
  ASSERT_TRUE(font && *font);
  EXPECT_EQ(syntax::object_to_bytes(***font),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>");

  // With a limit of 3 the first font gets object 3 and the second is refused, which fails the
  // whole call.
  cos::ObjectStore full = appearance_store(3);
  EXPECT_FALSE(standard_font_resources({.standard = {0, 1}, .embedded = {}}, full));
}

TEST(AppearanceCanvasTest, TextStateOperators) {
  ContentWriter content;
  select_font(content, "S0", 12);
  set_text_matrix(content, {1, 0, 0, 1, 2.5f, 700});
  EXPECT_EQ(content.text(), "/S0 12 Tf\n1 0 0 1 2.5 700 Tm");
}

TEST(AppearanceCanvasTest, ResourcesAreFoundThroughReferencesAndStreams) {
  // Objects are numbered from 1 in this order: 3 is a plain dictionary, 4 a stream whose
  // dictionary holds the names, and 5 a reference to itself.
  cos::ObjectStore store(osmirapdf::testing::open_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /F1 7 0 R /F2 (direct) >>",
      "<< /Length 0 /Helv 5 >>\nstream\n\nendstream",
      "5 0 R",
  }));
  const syntax::Dictionary resources{
      {syntax::Name("Font"), syntax::Object(syntax::ObjectId{3, 0})},
      {syntax::Name("XObject"), syntax::Object(syntax::ObjectId{4, 0})},
      {syntax::Name("Pattern"), syntax::Object(7)},
      {syntax::Name("Shading"), syntax::Object(syntax::ObjectId{5, 0})},
  };
  struct Case {
    const syntax::Dictionary* resources;
    const char* category;
    const char* name;
    const char* found;  // nullptr: none
  };
  // A missing name, a missing category, a category that is not a dictionary (/Pattern is 7) and
  // null resources all succeed with an empty result. The category is resolved but the entry is
  // not: F1 comes back as the reference "7 0 R".
  const std::vector<Case> cases = {
      {&resources, "Font", "F1", "7 0 R"},  {&resources, "Font", "F2", "(direct)"},
      {&resources, "XObject", "Helv", "5"}, {&resources, "Font", "F3", nullptr},
      {&resources, "ColorSpace", "C", nullptr}, {&resources, "Pattern", "P", nullptr},
      {nullptr, "Font", "F1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + "/" + c.name);
    auto found = find_resource(store, c.resources, c.category, c.name);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->has_value(), c.found != nullptr);
    if (c.found != nullptr) {
      EXPECT_EQ(syntax::object_to_bytes(**found), c.found);
    }
  }
  // A reference that loops on itself is the store's error.
  EXPECT_FALSE(find_resource(store, &resources, "Shading", "S"));
}

}  // namespace
}  // namespace osmirapdf::build
