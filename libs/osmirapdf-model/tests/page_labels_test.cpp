/*
 * Checks how page label ranges are read from a catalog's number tree, turned into label text,
 * recomputed after pages are reordered, and written back. A range holds a start index, a style, a
 * prefix and a first number, and applies until the next range starts. Small documents are built
 * from object bodies numbered from 1 in listed order, so moving a body breaks the references to
 * it. The writing tests set labels through an ObjectStore, then fetch the catalog and follow it to
 * the new tree.
 */
#include "osmirapdf/model/page_labels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using testing::open_objects;

// Asks for the label of each page index, so tests can compare what a reader would see however the
// ranges are split.
std::vector<std::optional<std::string>> labels_of(std::span<const PageLabelRange> ranges,
                                                  std::uint64_t pages) {
  std::vector<std::optional<std::string>> labels;
  for (std::uint64_t i = 0; i < pages; ++i) labels.push_back(page_label_text(ranges, i));
  return labels;
}

// A null item stands for an unlabelled page. It has to be caught before the conversion, since
// building a std::string from a null pointer is undefined.
std::vector<std::optional<std::string>> texts(std::initializer_list<const char*> items) {
  std::vector<std::optional<std::string>> out;
  for (const char* item : items)
    out.push_back(item == nullptr ? std::nullopt : std::optional<std::string>(item));
  return out;
}

TEST(PageLabelsTest, ReadsRangesAndDropsMalformedParts) {
  const cos::Reader reader = open_objects({
      "<< /PageLabels 2 0 R >>",
      "<< /Nums [0 << /S /r >> 4 3 0 R 6 << /S /D /P (A-) /St 0 >> 8 << /S (D) /P (x) >>"
      " 10 7 12 << /S /A /St 25 >> -1 << /S /D >> 6 << /S /R >>] >>",
      "<< /S /D /St 1 >>",
  });
  const auto ranges = read_page_labels(reader);
  ASSERT_TRUE(ranges.has_value());
  // St 0 counts as 1, so page 6 reads A-1. The style at 8 is a string instead of a name, which
  // leaves only the prefix x. The value 7 at 10 is no dictionary, yet a range stays there and
  // numbers 1, 2. At 12, letters from 25 on give Y, Z, AA.
  EXPECT_EQ(labels_of(*ranges, 15),
            texts({"i", "ii", "iii", "iv", "1", "2", "A-1", "A-2", "x", "x", "1", "2", "Y", "Z",
                   "AA"}));
  ASSERT_EQ(ranges->size(), 6u) << "the later range at 6 is dropped";
  EXPECT_EQ((*ranges)[2], (PageLabelRange{6, LabelStyle::Decimal, "A-", 1}));

  std::vector<std::int64_t> warned;
  for (const cos::Warning& w : cos::recorded_warnings(reader)) {
    ASSERT_EQ(w.code(), cos::WarningCode::InvalidPageLabel);
    warned.push_back(std::get<std::int64_t>(*w.number()));
  }
  // Each warning carries the key of its pair, in tree order; keys can be negative, hence the
  // signed type. Key 6 is listed once, ahead of 8, although it occurs twice in the tree.
  EXPECT_EQ(warned, (std::vector<std::int64_t>{6, 8, 10, -1}));

  // A catalog without PageLabels is a successful read with no ranges, not an error.
  const cos::Reader without = open_objects({"<< /Type /Catalog >>"});
  const auto none = read_page_labels(without);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(PageLabelsTest, LabelTextByStyle) {
  struct Case {
    LabelStyle style;
    std::uint64_t first;
    std::string label;
  };
  // Letters repeat rather than count in base 26: 53 is two rounds of 26 plus one, so aaa. Roman
  // 10000 is still ten Ms, while 10001 turns to digits in both the roman and the letter style.
  const Case cases[] = {
      {LabelStyle::UpperLetters, 1, "A"},     {LabelStyle::UpperLetters, 26, "Z"},
      {LabelStyle::UpperLetters, 27, "AA"},   {LabelStyle::LowerLetters, 52, "zz"},
      {LabelStyle::LowerLetters, 53, "aaa"},  {LabelStyle::UpperRoman, 1994, "MCMXCIV"},
      {LabelStyle::LowerRoman, 4000, "mmmm"}, {LabelStyle::UpperRoman, 10000, "MMMMMMMMMM"},
      {LabelStyle::UpperRoman, 10001, "10001"}, {LabelStyle::LowerLetters, 10001, "10001"},
      {LabelStyle::None, 7, "p-"},
      {LabelStyle::Decimal, 18446744073709551615u, "p-18446744073709551615"},
  };
  for (const Case& c : cases) {
    // The range starts at page 2, so that page shows the first number itself and page 1 has no
    // range. With style None the label is the prefix alone and the 7 does not appear.
    const PageLabelRange ranges[] = {{2, c.style, c.style == LabelStyle::None ||
                                                          c.style == LabelStyle::Decimal
                                                      ? "p-"
                                                      : "",
                                      c.first}};
    EXPECT_EQ(page_label_text(ranges, 2), c.label);
    EXPECT_EQ(page_label_text(ranges, 1), std::nullopt) << "before the first range";
  }
  // The number stops at the 64-bit maximum; a plain sum would wrap and give 4 for page 5.
  const PageLabelRange saturating[] = {{0, LabelStyle::Decimal, "", 18446744073709551615u}};
  EXPECT_EQ(page_label_text(saturating, 5), "18446744073709551615");
  EXPECT_EQ(roman_numeral(0), "");
}

TEST(PageLabelsTest, CacheReadsOnce) {
  const cos::Reader reader = open_objects({
      "<< /PageLabels << /Nums [0 << /S /a /St 3 >>] >> >>",
  });
  PageLabelCache cache;
  // Page 1 is one past the range's start, so its number is 3 + 1 = 4, the letter d.
  const auto first = page_label(cache, reader, 1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "d");
  const auto ranges = cache.ranges(reader);
  ASSERT_TRUE(ranges.has_value());
  EXPECT_EQ(ranges->size(), 1u);
}

using testing::page;

// Keeps the order given. In the reorder test 10 to 13 are the old pages, and other numbers are new
// ones.
std::vector<ElementId> pages(std::initializer_list<std::uint32_t> numbers) {
  std::vector<ElementId> out;
  for (const std::uint32_t n : numbers) out.push_back(page(n));
  return out;
}

TEST(PageLabelsTest, RangesAfterAReorderKeepEveryPagesLabel) {
  // The old labels are iii and iv for pages 10 and 11, then 1 and 2 for 12 and 13.
  const std::vector<PageLabelRange> roman = {{0, LabelStyle::LowerRoman, "", 3},
                                             {2, LabelStyle::Decimal, "", 1}};
  const auto old_pages = pages({10, 11, 12, 13});
  struct Case {
    std::string what;
    std::vector<PageLabelRange> ranges;
    std::vector<ElementId> after;
    std::vector<std::optional<std::string>> labels;
  };
  // New pages in front count back from iii: two fit as i and ii, but four do not, so numbering
  // starts at i and pages 10 and 11 become v and vi. In the unlabelled case a range would run on
  // over page 10 once it stands behind I, so it needs a label: 1, from its old index 0, not 2 from
  // its new place.
  const std::vector<Case> cases = {
      {"two new pages in front fit below the range's start", roman, pages({1, 2, 10, 11, 12, 13}),
       texts({"i", "ii", "iii", "iv", "1", "2"})},
      {"four new pages in front renumber the range", roman, pages({1, 2, 3, 4, 10, 11, 12, 13}),
       texts({"i", "ii", "iii", "iv", "v", "vi", "1", "2"})},
      {"a new page continues the label before it; old pages keep theirs", roman,
       pages({10, 11, 12, 1, 13}), texts({"iii", "iv", "1", "2", "2"})},
      {"a moved page keeps its label", roman, pages({12, 10, 11, 13}),
       texts({"1", "iii", "iv", "2"})},
      {"a removed page leaves no gap", roman, pages({10, 12, 13}), texts({"iii", "1", "2"})},
      {"an unlabelled page moved behind a labelled one gets its page number",
       {{1, LabelStyle::UpperRoman, "", 1}}, pages({11, 10, 12, 13}),
       texts({"I", "1", "II", "III"})},
      {"unlabelled pages stay unlabelled at the front", {{2, LabelStyle::Decimal, "", 1}},
       pages({10, 1, 11, 12}), texts({nullptr, nullptr, nullptr, "1"})},
  };
  for (const Case& c : cases) {
    const auto ranges = page_label_ranges(c.ranges, old_pages, c.after);
    EXPECT_EQ(labels_of(ranges, c.after.size()), c.labels) << c.what;
  }
  // Equal labels could also come from needlessly split ranges, so this checks the ranges
  // themselves: one roman range over pages 0 to 3, then decimals from 4.
  const auto joined = page_label_ranges(roman, old_pages, pages({1, 2, 10, 11, 12, 13}));
  EXPECT_EQ(joined, (std::vector<PageLabelRange>{{0, LabelStyle::LowerRoman, "", 1},
                                                 {4, LabelStyle::Decimal, "", 1}}))
      << "the new pages join the old range";
  EXPECT_TRUE(page_label_ranges({}, old_pages, old_pages).empty());
}

TEST(PageLabelsTest, WritesANewTreeOrRemovesTheEntry) {
  cos::ObjectStore store(open_objects({"<< /PageLabels 2 0 R >>", "<< /Nums [] >>"}));
  const PageLabelRange decimal[] = {{0, LabelStyle::Decimal, "", 1}};
  ASSERT_TRUE(set_page_labels(store, decimal).has_value());
  auto catalog = store.get_object({1, 0});
  ASSERT_TRUE(catalog.has_value() && catalog->has_value());
  const Object* entry = syntax::dict_get(*(**catalog)->as_dictionary(), "PageLabels");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->is_reference());
  ASSERT_NE(*entry, testing::ref(2)) << "the old tree is left alone, a new one is written";
  auto root = store.get_object(*entry->as_reference());
  ASSERT_TRUE(root.has_value() && root->has_value());
  // An empty prefix and a first number of 1 are defaults, so the label dictionary holds the style
  // alone.
  const syntax::Dictionary expected_label{{syntax::Name("S"), Object(syntax::Name("D"))}};
  const syntax::Array expected_nums{Object(0), Object(expected_label)};
  EXPECT_EQ(***root, Object(syntax::Dictionary{{syntax::Name("Nums"), Object(expected_nums)}}));

  EXPECT_TRUE(page_labels_unchanged(store.reader(), decimal, expected_nums));
  const PageLabelRange prefixed[] = {{0, LabelStyle::Decimal, "p", 1}};
  EXPECT_FALSE(page_labels_unchanged(store.reader(), prefixed, expected_nums));
  EXPECT_FALSE(page_labels_unchanged(store.reader(), decimal,
                                     syntax::Array{Object(1), Object(expected_label)}));

  // An empty list takes the key out of the catalog instead of pointing it at an empty tree. The
  // catalog is fetched again because the earlier result predates this write.
  ASSERT_TRUE(set_page_labels(store, {}).has_value());
  catalog = store.get_object({1, 0});
  ASSERT_TRUE(catalog.has_value() && catalog->has_value());
  EXPECT_FALSE(syntax::dict_contains(*(**catalog)->as_dictionary(), "PageLabels"));
}

TEST(PageLabelsTest, WritingKeepsTheLaterOfTwoRangesAtOnePage) {
  cos::ObjectStore store(open_objects({"<< /Type /Catalog >>"}));
  // The starts are unsorted and 3 occurs twice. Writing keeps the last range at a page, the
  // opposite of reading, which keeps the first.
  const PageLabelRange ranges[] = {{3, LabelStyle::Decimal, "", 1},
                                   {0, LabelStyle::UpperRoman, "", 1},
                                   {3, LabelStyle::LowerLetters, "\xC3\xA9", 2}};
  ASSERT_TRUE(set_page_labels(store, ranges).has_value());
  auto catalog = store.get_object({1, 0});
  ASSERT_TRUE(catalog.has_value() && catalog->has_value());
  const Object* entry = syntax::dict_get(*(**catalog)->as_dictionary(), "PageLabels");
  ASSERT_NE(entry, nullptr);
  auto root = store.get_object(*entry->as_reference());
  ASSERT_TRUE(root.has_value() && root->has_value());
  const Object* nums = syntax::dict_get(*(**root)->as_dictionary(), "Nums");
  ASSERT_NE(nums, nullptr);
  // Number tree keys must ascend, so the range at 0 comes first here although it was passed
  // second.
  const PageLabelRange kept[] = {ranges[1], ranges[2]};
  EXPECT_TRUE(page_labels_unchanged(store.reader(), kept, *nums->as_array()));
}

TEST(PageLabelsTest, DictionaryHoldsOnlyWhatDiffersFromDefaults) {
  EXPECT_TRUE(page_label_dict(PageLabelStyle::None, "", 1).empty());
  const syntax::Dictionary expected{
      {syntax::Name("S"), syntax::Name("r")}, {syntax::Name("P"), syntax::PdfString{"A-", false}}, {syntax::Name("St"), 5}};
  EXPECT_EQ(page_label_dict(PageLabelStyle::LowerRoman, "A-", 5), expected);
  EXPECT_EQ(page_label_dict(PageLabelStyle::Decimal, "", 1), (syntax::Dictionary{{syntax::Name("S"), syntax::Name("D")}}));
  // The euro sign takes three bytes in UTF-8 but is the single byte A0 in PDFDocEncoding. The
  // first number is unsigned and the stored integer signed, so the maximum is cut to the int64
  // limit.
  const syntax::Dictionary big = page_label_dict(PageLabelStyle::None, "\xE2\x82\xAC", UINT64_MAX);
  EXPECT_EQ(big, (syntax::Dictionary{{syntax::Name("P"), syntax::PdfString{"\xA0", false}},
                             {syntax::Name("St"), std::numeric_limits<std::int64_t>::max()}}));
}

}  // namespace
}  // namespace osmirapdf::model
