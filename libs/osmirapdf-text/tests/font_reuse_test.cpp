// The font reuse check: which codes enter the text map, and the class of the font.

#include "osmirapdf/text/font_reuse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fonts.hpp"

namespace osmirapdf::text {
namespace {

using font_testing::open_objects;
using font_testing::stream_object;

// The font under test is the first string, object 2; later strings follow as 3 and up. The cache
// is new for every call, so no plan depends on an earlier one. A failed read is reported and gives
// an empty plan.
FontReusePlan plan_of(const std::vector<std::string>& objects, std::vector<ShownCode> codes) {
  const cos::Reader reader = open_objects(objects);
  FontCache cache;
  auto plan = font_dict_kind(cache, reader, {2, 0}, codes);
  EXPECT_TRUE(plan) << plan.error().message();
  return plan ? std::move(*plan) : FontReusePlan{};
}

// Codes 65 and 66 have a width, while 67 has a width of zero and so stays out of the map.
const std::string kWidths = "/FirstChar 65 /Widths [600 600 0]";

TEST(FontReuseTest, SubsetFontsMapOnlyTheGivenCodes) {
  const auto subset =
      plan_of({"<< /Subtype /TrueType /BaseFont /ABCDEF+Arial " + kWidths + " >>"}, {{66, 1}});
  EXPECT_EQ(subset.text_to_code.size(), 1u);
  EXPECT_EQ(subset.text_to_code.at("B"), (ShownCode{66, 1}));
  EXPECT_EQ(subset.font_class, FontReuseClass::Reusable);

  // None of these names has a full subset prefix: one has no tag, one has a lowercase tag, and one
  // has nothing after the plus. The font counts as complete, so 65 is mapped although only 66 was
  // given.
  for (const char* name : {"/Arial", "/abcdef+Arial", "/ABCDEF+"}) {
    const auto full =
        plan_of({"<< /Subtype /TrueType /BaseFont " + std::string(name) + " " + kWidths + " >>"},
                {{66, 1}});
    EXPECT_EQ(full.text_to_code.size(), 2u) << name;  // A and B; C has no width
    EXPECT_EQ(full.text_to_code.at("A"), (ShownCode{65, 1})) << name;
  }
}

TEST(FontReuseTest, FirstCodeForATextWinsAndLongTextsAreSkipped) {
  // The codes are hexadecimal: 42 is 66 and reads as A, 43 is 67 with the five letters ffiff, and
  // 44 is 68 with the four letters ffif. Four letters are kept and five are not.
  const std::string cmap =
      "1 begincodespacerange <00> <FF> endcodespacerange 3 beginbfchar <42> <0041> "
      "<43> <00660066006900660066> <44> <0066006600690066> endbfchar";
  const auto plan = plan_of({"<< /BaseFont /Arial /ToUnicode 3 0 R /FirstChar 65 /Widths [600 "
                             "600 600 600] >>",
                             stream_object(cmap)},
                            {{66, 1}});
  // The given code 66 must hold A, not 65, the lower code that also has a width.
  EXPECT_EQ(plan.text_to_code.at("A"), (ShownCode{66, 1}));
  EXPECT_FALSE(plan.text_to_code.contains("ffiff"));
  EXPECT_EQ(plan.text_to_code.at("ffif"), (ShownCode{68, 1}));
}

TEST(FontReuseTest, ClassesFollowTheFontKind) {
  // A Type 3 font keeps its own class even though its text map is filled.
  const auto type3 = plan_of({"<< /Subtype /Type3 /Encoding << /Differences [65 /A] >> "
                              "/FirstChar 65 /Widths [1] >>"},
                             {{65, 1}});
  EXPECT_EQ(type3.font_class, FontReuseClass::Type3Font);
  EXPECT_FALSE(type3.text_to_code.empty());

  // This font differs from the next one only in its vertical encoding, so writing direction
  // decides the class before missing text does.
  const auto vertical =
      plan_of({"<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< >>] >>"}, {{1, 2}});
  EXPECT_EQ(vertical.font_class, FontReuseClass::VerticalFont);

  const auto unmapped =
      plan_of({"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< >>] >>"}, {{1, 2}});
  EXPECT_EQ(unmapped.font_class, FontReuseClass::NoMappedText);

  // An object that is not a dictionary gives a plan without text, not an error.
  const auto not_a_font = plan_of({"42"}, {});
  EXPECT_EQ(not_a_font.font_class, FontReuseClass::NoMappedText);
}

}  // namespace
}  // namespace osmirapdf::text
