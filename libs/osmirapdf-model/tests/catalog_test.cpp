/*
 * Checks what is read from the document catalog, namely the version and the MarkInfo flag, and how
 * single catalog entries are set or removed. Reading tests build a tiny file per case and compare
 * the result. Writing tests go through an ObjectStore and look at the changed catalog and at the
 * journal, which shows what an edit touched. The catalog may be an object of its own or sit
 * directly in the trailer, and both places are covered.
 */
#include "osmirapdf/model/catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/syntax/parser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using testing::open_bytes;
using testing::open_objects;
using testing::PdfFixture;

using testing::parse;

// A file whose header says `header` (none when empty) and whose catalog is `catalog`.
cos::Reader with_header(const std::string& header, const std::string& catalog) {
  // With no header text the file opens with an ordinary comment line, so no header version can be
  // read from it.
  PdfFixture pdf(header.empty() ? "%no header\n" : "%PDF-" + header + "\n");
  pdf.object(1, catalog);
  pdf.table("/Size 2 /Root 1 0 R");
  return open_bytes(pdf.bytes());
}

TEST(CatalogTest, ParsesVersionText) {
  EXPECT_EQ(parse_version("1.7"), (PdfVersion{1, 7}));
  // Both parts are whole numbers, so leading zeros drop out and .010 means minor version 10.
  EXPECT_EQ(parse_version("01.010"), (PdfVersion{1, 10}));
  // The last text has a major number of 2 to the power 32, one more than 32 bits can hold.
  for (const char* bad : {"1.7.1", "1.", ".7", "v1.7", "1.7 ", "", "17", "+1.7", "4294967296.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(CatalogTest, EffectiveVersionTakesTheGreater) {
  struct Case {
    std::string header;
    std::string version_entry;
    std::optional<std::string> expected;
    bool pdf2;
  };
  // Versions compare number by number, so 1.10 is greater than 1.9. An entry that is a string, as
  // in (2.0), or that does not parse, as in /x, leaves the header's version in force.
  const std::vector<Case> cases = {
      {"1.4", "/Version /1.7", "1.7", false},
      {"1.7", "/Version /1.4", "1.7", false},
      {"1.7", "/Version /2.0", "2.0", true},
      {"1.4", "/Version (2.0)", "1.4", false},
      {"1.9", "/Version /1.10", "1.10", false},
      {"1.7", "/Version /1.7", "1.7", false},
      {"1.7", "/Version /x", "1.7", false},
      {"", "/Version /2.0", "2.0", true},
      {"", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const cos::Reader reader = with_header(c.header, "<< /Type /Catalog " + c.version_entry + " >>");
    auto version = catalog_version(reader);
    ASSERT_TRUE(version) << c.header << c.version_entry;
    EXPECT_EQ(*version, c.expected) << c.header << c.version_entry;
    EXPECT_EQ(is_pdf2(reader), c.pdf2) << c.header << c.version_entry;
  }
}

TEST(CatalogTest, ReadsMarkInfo) {
  // MarkInfo may be a reference, but Marked must be a direct boolean: the third case reaches true
  // through a reference and still reads as false.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"<< /MarkInfo << /Marked true >> >>"}, true},
      {{"<< /MarkInfo 2 0 R >>", "<< /Marked true >>"}, true},
      {{"<< /MarkInfo << /Marked 2 0 R >> >>", "true"}, false},
      {{"<< /MarkInfo << /Marked false >> >>"}, false},
      {{"<< >>"}, false},
  };
  for (const auto& [objects, expected] : cases) {
    auto marked = read_mark_info(open_objects(objects));
    ASSERT_TRUE(marked) << objects[0];
    EXPECT_EQ(*marked, expected) << objects[0];
  }
}

TEST(CatalogTest, SetsEntriesOfAnIndirectCatalog) {
  cos::ObjectStore store(open_objects({"<< /Type /Catalog /PageLabels 2 0 R >>", "<< >>"}));
  // An empty value means removal. Lang is not there yet, so nothing changes and the journal must
  // stay empty.
  ASSERT_TRUE(set_catalog_entry(store, "Lang", std::nullopt));
  EXPECT_TRUE(store.journal().records().empty());
  ASSERT_TRUE(set_catalog_entry(store, "Lang", parse("(en)")));
  ASSERT_TRUE(set_catalog_entry(store, "PageLabels", std::nullopt));
  auto catalog = store.get_object({1, 0});
  ASSERT_TRUE(catalog && *catalog);
  EXPECT_EQ(***catalog, parse("<< /Type /Catalog /Lang (en) >>"));
}

// The catalog is a direct dictionary in the trailer, so the edit has to land in the trailer.
// Object 1 is the page tree here and must not show up in the journal.
TEST(CatalogTest, SetsEntriesOfACatalogInTheTrailer) {
  PdfFixture pdf;
  pdf.object(1, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.table("/Size 2 /Root << /Type /Catalog /Pages 1 0 R >>");
  cos::ObjectStore store(open_bytes(pdf.bytes()));
  ASSERT_TRUE(set_catalog_entry(store, "Lang", parse("(de)")));
  EXPECT_EQ(*syntax::dict_get(store.trailer(), "Root"),
            parse("<< /Type /Catalog /Pages 1 0 R /Lang (de) >>"));
  for (const auto& record : store.journal().records()) EXPECT_NE(record.number, 1u);
}

TEST(CatalogTest, RefusesAMissingOrWrongRoot) {
  // A Root that is absent, points to no object or is a plain number counts as missing. One that
  // leads to something other than a dictionary, here the array in object 2, is a type error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Size 3", "missing-root"},
      {"/Size 3 /Root 9 0 R", "missing-root"},
      {"/Size 3 /Root 5", "missing-root"},
      {"/Size 3 /Root 2 0 R", "type"},
  };
  for (const auto& [trailer, code] : cases) {
    // the reader refuses such a file, so an earlier edit of the trailer stands for it
    cos::ObjectStore store(open_objects({"<< >>", "[1 2]"}));
    store.set_trailer(*parse("<< " + trailer + " >>").as_dictionary());
    auto set = set_catalog_entry(store, "Lang", parse("(x)"));
    ASSERT_FALSE(set) << trailer;
    EXPECT_EQ(set.error().code(), code) << trailer;
  }
}

}  // namespace
}  // namespace osmirapdf::model
