// Default appearance strings read into text styles, font names into the families of
// the standard fonts, and the engine's fonts kept in the form's default resources.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

namespace colour = content::colour;
using syntax::ObjectId;
using testing::object_text;

// The keys are object numbers, and each row puts its catalog at 1. A row may refer to a number it
// does not define, as the broken reference does.
Document open_form(const std::map<std::uint32_t, std::string>& objects) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

// The fourth member is derived here: it is true only for a size above 0. A size written as 0 and
// one that could not be used therefore expect the same result.
DefaultAppearance appearance(std::optional<std::string> name, FontClass font_class, double size,
                             std::optional<content::Colour> colour) {
  return DefaultAppearance{std::move(name), font_class, size, size > 0, colour};
}

TEST(DefaultAppearanceTest, ReadsTheLastFontSizeAndColour) {
  struct Case {
    std::string da;
    DefaultAppearance expected;
  };
  // A later operator replaces what an earlier one set, even when its own operands are bad: `0 0 0
  // rg 2 g` ends with no colour, since 2 is out of range, and so does `1 0 0 rg 0 0 rg`, which is
  // one operand short. For Tf the two parts differ: without a name it keeps the one read before,
  // as in `/Helv 12 Tf 9 Tf`, but without a usable size it sets the size to 0. `G` sets the
  // stroking colour and leaves this one alone.
  const std::vector<Case> cases = {
      {"/Helv 0 Tf 0 g", appearance("Helv", FontClass::Helvetica, 0, colour::Gray{0})},
      {"/F1 12 Tf 1 0 0 rg", appearance("F1", FontClass::Other, 12, colour::Rgb{1, 0, 0})},
      {"0 0 0 rg 2 g", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
      {"/Cour 10 Tf 0 G", appearance("Cour", FontClass::Courier, 10, std::nullopt)},
      {"\t/TiRo\r\n9.5\fTf  0 .5 1 0 k", appearance("TiRo", FontClass::Times, 9.5, colour::Cmyk{0, .5, 1, 0})},
      {"//Helv +7 Tf", appearance("Helv", FontClass::Helvetica, 7, std::nullopt)},
      // The name is the nearest slash operand, the size the top one, whatever lies between.
      {"/Cour 3 4 Tf", appearance("Cour", FontClass::Courier, 4, std::nullopt)},
      {"/Helv 12 Tf /Cour Tf", appearance("Cour", FontClass::Courier, 0, std::nullopt)},
      {"/Helv 12 Tf 9 Tf", appearance("Helv", FontClass::Helvetica, 9, std::nullopt)},
      {"/Helv 1e999 Tf", appearance("Helv", FontClass::Helvetica, 0, std::nullopt)},
      {"/Helv -3 Tf /Helv nan Tf", appearance("Helv", FontClass::Helvetica, 0, std::nullopt)},
      // An operator between the operands and Tf empties the stack.
      {"/Helv 12 BT Tf", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
      {"1 0 0 rg 0 0 rg", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
      {"1 0 0 rg 1 'x 0 g", appearance(std::nullopt, FontClass::Other, 0, colour::Gray{0})},
      {"0 1 k", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
      {"(a) 1e999 0 0 rg", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
      {"", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
      {"Tf Tf rg ] [ << Tf g", appearance(std::nullopt, FontClass::Other, 0, std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.da);
    EXPECT_EQ(parse_default_appearance(c.da), c.expected);
  }
  // A long run of operands is read in one pass and leaves only the last Tf's.
  std::string many;
  // The string holds 100000 name and number pairs before `2 Tf`. The size comes from the 2 on top
  // and the name from the nearest /F. No time is measured, so a reader that went over the operands
  // again and again would show only in how long the test takes.
  for (int i = 0; i < 100000; ++i) many += "/F 1 ";
  EXPECT_EQ(parse_default_appearance(many + "2 Tf"), appearance("F", FontClass::Other, 2, std::nullopt));
}

TEST(DefaultAppearanceTest, FontNamesGiveTheirFamily) {
  // Case, surrounding blanks and quotes do not count, and a family followed by a style or a suffix
  // still matches, as in Helvetica-Bold or TimesNewRomanPSMT. The family has to stand at the
  // start, so the subset tag in ABCDEF+Arial gives Other. Generic names match whole, which is why
  // `serifs` is not `serif`, and a beginning such as `Ari` is not enough.
  const std::vector<std::pair<std::string, FontClass>> cases = {
      {"Helv", FontClass::Helvetica},        {"HELV", FontClass::Helvetica},     {"TiRo", FontClass::Times},
      {"Cour", FontClass::Courier},          {"ZaDb", FontClass::Other},         {"ArialMT", FontClass::Helvetica},
      {"Helvetica-Bold", FontClass::Helvetica}, {"Arial,Bold", FontClass::Helvetica},
      {" 'Arial' ", FontClass::Helvetica},   {"\"Times New Roman\"", FontClass::Times},
      {"sans-serif", FontClass::Helvetica},  {"serif", FontClass::Times},        {"monospace", FontClass::Courier},
      {"TimesNewRomanPSMT", FontClass::Times}, {"Times-Roman", FontClass::Times}, {"CourierNewPSMT", FontClass::Courier},
      {"ABCDEF+Arial", FontClass::Other},    {"Symbol", FontClass::Other},       {"F1", FontClass::Other},
      {"Ari", FontClass::Other},             {"", FontClass::Other},             {"serifs", FontClass::Other},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(font_class_of_name(name), expected);
  }
}

// The appearance string is parsed first. Only if its font name gives no family is the name
// followed through /AcroForm, /DR, /Font and its own entry to /BaseFont, and when that gives none
// either the family is Helvetica.
TEST(TextStyleTest, UnknownNamesAreLookedUpInTheDefaultResources) {
  struct Case {
    std::string name;
    std::map<std::uint32_t, std::string> objects;
    // No value means that the field has no appearance string at all, which still gives a style: no
    // name, Helvetica, size 0 and no colour.
    std::optional<std::string> da;
    TextStyle expected;
  };
  const std::string catalog = "<< /Type /Catalog /AcroForm 2 0 R >>";
  const std::string times_dr = "<< /DR << /Font << /F1 << /BaseFont /TimesNewRomanPSMT >> >> >> >>";
  // A failed lookup changes the family alone. With /DR pointing to the undefined object 9, `/F1 8
  // Tf` still gives the name F1 and the size 8. /BaseFont has to be a name: the string (Times) is
  // passed over, although its text would match a family.
  const std::vector<Case> cases = {
      {"a base font in the resources", {{1, catalog}, {2, times_dr}}, "/F1 12 Tf 1 0 0 rg",
       {"F1", FontClass::Times, 12, colour::Rgb{1, 0, 0}}},
      {"every level by reference",
       {{1, catalog}, {2, "<< /DR 3 0 R >>"}, {3, "<< /Font 4 0 R >>"}, {4, "<< /F1 5 0 R >>"},
        {5, "<< /BaseFont /Courier >>"}},
       "/F1 0 Tf", {"F1", FontClass::Courier, 0, std::nullopt}},
      {"no entry for the name", {{1, catalog}, {2, "<< /DR << /Font << >> >> >>"}}, "/F1 12 Tf",
       {"F1", FontClass::Helvetica, 12, std::nullopt}},
      {"a base font of no family", {{1, catalog}, {2, "<< /DR << /Font << /F1 << /BaseFont /Symbol >> >> >> >>"}},
       "/F1 8 Tf", {"F1", FontClass::Helvetica, 8, std::nullopt}},
      {"a base font that is a string", {{1, catalog}, {2, "<< /DR << /Font << /F1 << /BaseFont (Times) >> >> >> >>"}},
       "/F1 8 Tf", {"F1", FontClass::Helvetica, 8, std::nullopt}},
      {"levels of the wrong type", {{1, catalog}, {2, "<< /DR [1] >>"}}, "/F1 8 Tf",
       {"F1", FontClass::Helvetica, 8, std::nullopt}},
      {"a broken reference", {{1, catalog}, {2, "<< /DR 9 0 R >>"}}, "/F1 8 Tf",
       {"F1", FontClass::Helvetica, 8, std::nullopt}},
      {"a cycle of references", {{1, catalog}, {2, "<< /DR 3 0 R >>"}, {3, "4 0 R"}, {4, "3 0 R"}}, "/F1 8 Tf",
       {"F1", FontClass::Helvetica, 8, std::nullopt}},
      {"no form", {{1, "<< /Type /Catalog >>"}}, "/F1 8 Tf", {"F1", FontClass::Helvetica, 8, std::nullopt}},
      // A name that says its family is not looked up.
      {"a telling name", {{1, catalog}, {2, "<< /DR << /Font << /Helv << /BaseFont /Courier >> >> >> >>"}},
       "/Helv 8 Tf", {"Helv", FontClass::Helvetica, 8, std::nullopt}},
      {"no appearance string", {{1, catalog}, {2, times_dr}}, std::nullopt,
       {std::nullopt, FontClass::Helvetica, 0, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_form(c.objects);
    const auto style = resolve_text_style(document.store().reader(), c.da);
    // Damaged resources must not become an error. The missing object, the array in place of a
    // dictionary and the loop from object 3 to 4 and back to 3 all have to end in a style.
    ASSERT_TRUE(style) << style.error().message();
    EXPECT_EQ(*style, c.expected);
  }
}

// Registering drops the /OsmrFont entries already there, keeps the others, and then adds the given
// fonts under new numbers. A reference held under a kept name gets no second one.
TEST(FormFontsTest, TheEngineFontsAreReplacedWholeAndNumberedFromOne) {
  struct Case {
    std::string name;
    std::map<std::uint32_t, std::string> objects;
    std::vector<ObjectId> fonts;
    // The change goes to the innermost object that holds the font dictionary: 3 where /Font or /DR
    // is a reference to a dictionary, 2 where both are direct in the form, and 1 where the form
    // itself is direct in the catalog.
    std::uint32_t written;  // the object that holds the fonts afterwards
    std::string after;
  };
  const std::string catalog = "<< /Type /Catalog /AcroForm 2 0 R >>";
  // In the second row /Helv already refers to object 8, so 8 is skipped; 11 becomes /OsmrFont1
  // once although it is listed twice, and 12 becomes /OsmrFont2. In the first row 1 and 3 are both
  // dropped, so object 10 starts again at 1. The results are compared as text, so the order of
  // keys counts too: kept entries stay in place and new ones come last.
  const std::vector<Case> cases = {
      {"earlier engine fonts",
       {{1, catalog}, {2, "<< /DR << /Font << /OsmrFont1 7 0 R /Helv 8 0 R /OsmrFont3 9 0 R >> >> >>"}},
       {ObjectId{10, 0}}, 2, "<< /DR << /Font << /Helv 8 0 R /OsmrFont1 10 0 R >> >> >>"},
      {"a font named already, and one twice",
       {{1, catalog}, {2, "<< /Fields [] /DR << /Font << /Helv 8 0 R >> >> >>"}},
       {ObjectId{8, 0}, ObjectId{11, 0}, ObjectId{11, 0}, ObjectId{12, 0}}, 2,
       "<< /Fields [] /DR << /Font << /Helv 8 0 R /OsmrFont1 11 0 R /OsmrFont2 12 0 R >> >> >>"},
      {"a font dictionary of its own", {{1, catalog}, {2, "<< /DR << /Font 3 0 R >> >>"}, {3, "<< /OsmrFont2 7 0 R >>"}},
       {ObjectId{10, 0}}, 3, "<< /OsmrFont1 10 0 R >>"},
      {"resources of their own", {{1, catalog}, {2, "<< /DR 3 0 R >>"}, {3, "<< /ProcSet [] >>"}},
       {ObjectId{10, 0}}, 3, "<< /ProcSet [] /Font << /OsmrFont1 10 0 R >> >>"},
      {"no resources", {{1, catalog}, {2, "<< /Fields [] >>"}}, {ObjectId{10, 0}}, 2,
       "<< /Fields [] /DR << /Font << /OsmrFont1 10 0 R >> >> >>"},
      // A font reference that leads to no dictionary is not written over.
      {"resources that are no dictionary", {{1, catalog}, {2, "<< /DR << /Font 3 0 R >> >>"}, {3, "42"}},
       {ObjectId{10, 0}}, 2, "<< /DR << /Font << /OsmrFont1 10 0 R >> >> >>"},
      {"a direct form", {{1, "<< /Type /Catalog /AcroForm << /Fields [] >> >>"}}, {ObjectId{10, 0}}, 1,
       "<< /Type /Catalog /AcroForm << /Fields [] /DR << /Font << /OsmrFont1 10 0 R >> >> >> >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_form(c.objects);
    // The registration has to run inside an open change, and the object is read back after the
    // commit, so the row sees what a finished change leaves.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    const auto done = register_form_fonts(document.store(), c.fonts);
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_TRUE(commit(document));
    EXPECT_EQ(object_text(document, c.written), c.after);
    // `written` is object 2 in this row, so the former target is looked at separately: it must
    // still hold 42, although /Font no longer points to it.
    if (c.name == "resources that are no dictionary") {
      EXPECT_EQ(object_text(document, 3), "42");
    }
  }

  // Nothing to register, or no form to register it in: nothing is written.
  for (const auto& [root, fonts] : std::vector<std::pair<std::string, std::vector<ObjectId>>>{
           {"<< /Type /Catalog >>", {ObjectId{10, 0}}},
           {"<< /Type /Catalog /AcroForm 5 >>", {ObjectId{10, 0}}},
           {"<< /Type /Catalog /AcroForm << /DR << /Font << /OsmrFont1 7 0 R >> >> >> >>", {}}}) {
    // The third root already has an engine font and is given an empty list. That is no request to
    // clear the old entry.
    SCOPED_TRACE(root);
    Document document = open_form({{1, root}});
    const auto before = document.store().state().slot_count();
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    ASSERT_TRUE(register_form_fonts(document.store(), fonts));
    ASSERT_TRUE(commit(document));
    // An equal slot count after a full begin and commit shows that the registration added no
    // object to the store.
    EXPECT_EQ(document.store().state().slot_count(), before);
  }
}

}  // namespace
}  // namespace osmirapdf::ops
