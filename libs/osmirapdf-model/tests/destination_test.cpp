/*
 * Checks how destinations are resolved to a page and a view, whether written as an explicit array
 * or looked up by name. Each test opens a small document, builds a DocModel with read_outline and
 * passes parsed values to read_destination. Names come from the name tree under /Names and from
 * the catalog's older /Dests dictionary, merged into one map when first needed and kept on the
 * model. Pages are found through the model's page list, which the caller can supply.
 */
#include "osmirapdf/model/destination.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using testing::open_objects;

// Catalog 1, pages 2 (tree), 3 and 4; object 5 is no page; 6.. as given.
std::vector<std::string> with_pages(std::string catalog_extra, std::vector<std::string> more = {}) {
  // The order of /Kids sets the page index: object 3 is page 0 and object 4 is page 1.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Annot >>",
  };
  bodies.insert(bodies.end(), more.begin(), more.end());
  return bodies;
}

using testing::parse;

// An empty result can mean a failed read or a value that is no destination. Only the failed read
// also fails the test, through the EXPECT.
std::optional<Destination> read(DocModel& model, const std::string& text) {
  auto d = read_destination(model, parse(text));
  EXPECT_TRUE(d) << text;
  return d ? std::move(*d) : std::nullopt;
}

TEST(ReadDestinationTest, ExplicitArrays) {
  const auto reader = open_objects(with_pages(""));
  auto model = read_outline(reader);
  ASSERT_TRUE(model);
  struct Case {
    std::string text;
    std::optional<std::uint64_t> page;
    std::optional<DestView> view;
  };
  // An integer is a zero-based page index, so 1 is the second page, while 2 and -1 name none.
  // Null, missing or unusable coordinates stay unset and the view survives, as with 1 followed by
  // 400 zeros, too large for a double. /FitR needs all four numbers or there is no view; its
  // corners are put in order, so 30 40 10 20 becomes 10 20 30 40. View names are case-sensitive.
  // An array that finds no page still counts as a destination.
  const std::vector<Case> cases = {
      {"[4 0 R /XYZ 10 20 1.5]", 1, dest::XYZ{10, 20, 1.5}},
      {"[3 0 R /XYZ null null null]", 0, dest::XYZ{}},
      {"[3 0 R /XYZ 5]", 0, dest::XYZ{5, {}, {}}},
      {"[1 /Fit]", 1, dest::Fit{}},
      {"[-1 /FitB]", {}, dest::FitB{}},
      {"[2 /FitH 700]", {}, dest::FitH{700}},
      {"[3 0 R /FitBH]", 0, dest::FitBH{}},
      {"[3 0 R /FitV 1" + std::string(400, '0') + ".0]", 0, dest::FitV{}},  // overflows
      {"[3 0 R /FitBV (x)]", 0, dest::FitBV{}},
      {"[3 0 R /FitR 30 40 10 20]", 0, dest::FitR{Rect{10, 20, 30, 40}}},
      {"[3 0 R /FitR 30 40 10]", 0, std::nullopt},
      {"[3 0 R /FitR 30 40 10 /x]", 0, std::nullopt},
      {"[3 0 R /fit]", 0, std::nullopt},
      {"[3 0 R]", 0, std::nullopt},
      {"[5 0 R /Fit]", {}, dest::Fit{}},    // not a page
      {"[3 1 R /Fit]", {}, dest::Fit{}},    // wrong generation
      {"[<< /Type /Page >> /Fit]", {}, dest::Fit{}},
      {"[]", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = read(*model, c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->page_index, c.page) << c.text;
    EXPECT_EQ(d->page.has_value(), c.page.has_value()) << c.text;
    EXPECT_EQ(d->view, c.view) << c.text;
    // The value is kept as it was written, even where the page or view could not be read.
    EXPECT_EQ(d->value, parse(c.text)) << c.text;
    EXPECT_FALSE(d->name) << c.text;
  }
  EXPECT_EQ(read(*model, "[4 0 R /Fit]")->page, ElementId::of_object(IdKind::Page, {4, 0}));
  // A bare number, a dictionary without /D and a reference to a missing object are no destinations
  // at all.
  EXPECT_FALSE(read(*model, "7"));
  EXPECT_FALSE(read(*model, "<< /S /GoTo >>"));
  EXPECT_FALSE(read(*model, "99 0 R"));
}

TEST(ReadDestinationTest, NamedDestinations) {
  // Object 6: the Dests name tree (with a kid); 7: the catalog's Dests dictionary.
  const auto reader = open_objects(with_pages(
      "/Names << /Dests 6 0 R >> /Dests 7 0 R",
      {
          "<< /Kids [8 0 R] >>",
          "<< /both [3 0 R /Fit] /viadict << /D [4 0 R /Fit] >> /onlydict 9 0 R >>",
          "<< /Names [(both) [4 0 R /FitH 1] (chain) << /D /onlydict >> (bad) << /X 1 >>] >>",
          "[4 0 R /XYZ 1 2 3]",
      }));
  auto model = read_outline(reader);
  ASSERT_TRUE(model);

  // A string and a name with the same bytes meet the same entry; the tree wins.
  for (const char* text : {"(both)", "/both"}) {
    // The tree sends "both" to page 1 with /FitH, the dictionary to page 0 with /Fit, so the
    // checks below tell which source answered.
    const auto d = read(*model, text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "both");
    EXPECT_EQ(d->page_index, 1u);
    EXPECT_EQ(d->view, (DestView{dest::FitH{1}}));
  }
  // The wrapping dictionary is removed: the value is the array under /D.
  const auto via_dict = read(*model, "/viadict");
  ASSERT_TRUE(via_dict);
  EXPECT_EQ(via_dict->page_index, 1u);
  EXPECT_EQ(via_dict->value, parse("[4 0 R /Fit]"));
  EXPECT_EQ(read(*model, "/onlydict")->view, (DestView{dest::XYZ{1, 2, 3}}));

  // D holding another name is not looked up again.
  const auto chain = read(*model, "(chain)");
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->name, "chain");
  EXPECT_FALSE(chain->page_index);
  EXPECT_FALSE(chain->view);
  EXPECT_EQ(chain->value, parse("/onlydict"));

  // An undefined name still gives a destination that carries the name and a null value, so the
  // caller can tell what was asked for. find_named_destination below returns nothing for the same
  // name.
  const auto undefined = read(*model, "/nowhere");
  ASSERT_TRUE(undefined);
  EXPECT_EQ(undefined->name, "nowhere");
  EXPECT_TRUE(undefined->value.is_null());
  EXPECT_FALSE(undefined->page);

  const auto bad = read(*model, "(bad)");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->page_index);
  EXPECT_EQ(bad->value, parse("<< /X 1 >>"));

  auto found = find_named_destination(*model, "both");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->page_index, 1u);
  EXPECT_FALSE(find_named_destination(*model, "nowhere").value());

  auto map = named_destinations(*model);
  ASSERT_TRUE(map);
  std::vector<std::string> keys;
  for (const auto& [key, value] : **map) keys.push_back(key);
  // Both sources are merged and "both" appears once. Entries that lead nowhere, such as "bad", are
  // listed too.
  EXPECT_EQ(keys, (std::vector<std::string>{"bad", "both", "chain", "onlydict", "viadict"}));
  EXPECT_TRUE(cos::recorded_warnings(reader).empty());
}

TEST(ReadDestinationTest, CatalogDestsOfTheWrongTypeWarns) {
  const auto reader = open_objects(with_pages(
      "/Names << /Dests << /Names [(a) [3 0 R /Fit]] >> >> /Dests [1 2]"));
  auto model = read_outline(reader);
  ASSERT_TRUE(model);
  auto map = named_destinations(*model);
  ASSERT_TRUE(map);
  // The unusable /Dests array is skipped with a warning and the tree's entry remains. The map is
  // used again for "(a)" below, yet the warning is recorded only once.
  EXPECT_EQ((*map)->size(), 1u);
  EXPECT_EQ(read(*model, "(a)")->page_index, 0u);
  const auto warnings = cos::recorded_warnings(reader);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], cos::Warning(cos::warning::InvalidEntry{1, "Dests"}));

  cos::OpenOptions strict;
  strict.strict = true;
  const auto strict_reader = open_objects(with_pages("/Dests 3"), strict);
  auto strict_model = read_outline(strict_reader);
  // The model itself opens in strict mode, because the names are not read until the lookup of /x
  // asks for them.
  ASSERT_TRUE(strict_model);
  auto failed = read_destination(*strict_model, parse("/x"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), cos::ReadError::Kind::Strict);
  EXPECT_FALSE(strict_model->named);  // a failed build is not kept
}

TEST(ReadDestinationTest, BorrowedPagesAndUnreadableTree) {
  PageTree borrowed;
  // Object 5 is an annotation, but the supplied list calls it page 0. The list replaces the
  // document's own tree, so object 3 is no longer a page.
  borrowed.ids = {ElementId::of_object(IdKind::Page, {5, 0})};
  borrowed.index_by_id[borrowed.ids[0]] = 0;
  const auto reader = open_objects(with_pages(""));
  auto model = read_outline(reader, &borrowed);
  ASSERT_TRUE(model);
  EXPECT_EQ(read(*model, "[5 0 R /Fit]")->page_index, 0u);
  EXPECT_FALSE(read(*model, "[3 0 R /Fit]")->page_index);

  // With a number as /Pages the model still opens, but it has no pages, so even index 0 is out of
  // range.
  const auto no_pages = open_objects({"<< /Pages 7 >>"});
  auto empty = read_outline(no_pages);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(read(*empty, "[0 /Fit]")->page_index);
}

}  // namespace
}  // namespace osmirapdf::model
