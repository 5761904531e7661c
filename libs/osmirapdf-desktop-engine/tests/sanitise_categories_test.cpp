/*
 * Pins how sanitise categories are read from text, singly by name and as a JSON list, where one
 * bad entry refuses the whole list.
 */
#include "osmirapdf/engine/edits/sanitise_categories.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::engine {
namespace {

using ops::SanitiseCategory;

TEST(SanitiseCategoriesTest, NamesAreReadWholeAndByteForByte) {
  const std::pair<std::string_view, SanitiseCategory> names[] = {
      {"history", SanitiseCategory::History},
      {"metadata", SanitiseCategory::Metadata},
      {"attachments", SanitiseCategory::Attachments},
      {"active-content", SanitiseCategory::ActiveContent},
      {"annotations", SanitiseCategory::Annotations},
      {"hidden-content", SanitiseCategory::HiddenContent},
  };
  for (const auto& [name, category] : names) EXPECT_EQ(sanitise_category_from_name(name), category) << name;

  // The refusal lists the accepted names in this fixed order, so a new category changes the text
  // as well.
  const std::string six = "one of `history`, `metadata`, `attachments`, `active-content`, `annotations`, `hidden-content`";
  // Near misses: a capital letter, an underscore for the hyphen, a trailing space and nothing at
  // all. None is trimmed or folded into a match.
  for (const std::string_view name : {"Metadata", "active_content", "history ", ""}) {
    EXPECT_EQ(sanitise_category_from_name(name).error(),
              "unknown variant `" + std::string(name) + "`, expected " + six)
        << name;
  }
}

TEST(SanitiseCategoriesTest, AListKeepsItsRepeatsAndRefusesAnyFault) {
  using List = std::vector<SanitiseCategory>;
  EXPECT_EQ(read_sanitise_categories("[]"), List{});
  // Space around the array is accepted, unlike space inside a name, and the repeated entry is kept
  // in its place.
  EXPECT_EQ(read_sanitise_categories(R"( ["history","history","hidden-content"] )"),
            (List{SanitiseCategory::History, SanitiseCategory::History, SanitiseCategory::HiddenContent}));
  // Covers text that isn't an array, unknown names, entries that aren't strings, and text after
  // the closing bracket.
  for (const std::string_view text :
       {"", "{}", "\"history\"", R"(["Metadata"])", R"(["active_content"])", R"([" history"])", R"([1])",
        R"(["history",null])", R"(["history"] x)"}) {
    EXPECT_FALSE(read_sanitise_categories(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace osmirapdf::engine
