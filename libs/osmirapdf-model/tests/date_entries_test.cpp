/*
 * Checks how text and date entries are read from a dictionary and how dates are written back. Both
 * readers treat a value that is not a string as absent, and a date that can't be parsed keeps its
 * text, with a warning. Strict mode turns that warning into an error. The tests resolve object 2
 * of a small document and hand its dictionary to the functions under test.
 */
#include "osmirapdf/model/date_entries.hpp"

#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using testing::open_objects;

TEST(DateEntriesTest, TextEntriesDecodeStringsOnly) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Title <FEFF00E9> /Author 3 0 R /Subject /Name /Keywords 4 /Creator 9 0 R >>",
      "(pdf\\351doc)",
  });
  const auto info = cos::resolve_owned(reader, testing::ref(2));
  ASSERT_TRUE(info.has_value() && info->has_value());
  // The three stars unwrap the result, the optional and the owned object in turn, which is valid
  // only after the ASSERT above. The lambda also returns nullopt for a failed read, but then the
  // EXPECT has already failed the test.
  const auto text = [&](std::string_view key) {
    auto got = object_text_entry(reader, ***info, key);
    EXPECT_TRUE(got.has_value());
    return got ? *got : std::nullopt;
  };
  EXPECT_EQ(text("Title"), "\xC3\xA9") << "a hexadecimal UTF-16 string";
  // Octal 351 is E9, é in PDFDocEncoding and C3 A9 in UTF-8. The literal is split because the d of
  // "doc" is a hex digit and would extend the escape.
  EXPECT_EQ(text("Author"), "pdf\xC3\xA9" "doc") << "through a reference, PDFDocEncoding";
  EXPECT_EQ(text("Subject"), std::nullopt);
  EXPECT_EQ(text("Keywords"), std::nullopt);
  EXPECT_EQ(text("Creator"), std::nullopt) << "a missing object";
  EXPECT_EQ(text("Producer"), std::nullopt);
  EXPECT_TRUE(cos::recorded_warnings(reader).empty());
  // A holder that is no dictionary has no entries, so the result is empty and not an error.
  EXPECT_EQ(*object_text_entry(reader, Object(3), "Title"), std::nullopt);
}

TEST(DateEntriesTest, DateEntriesKeepTheTextAndWarnWhenInvalid) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /CreationDate ( D:20240229120000Z ) /ModDate (D:20230229) /Other (junk)"
      " /Named /D:2024 >>",
  });
  const auto info = cos::resolve_owned(reader, testing::ref(2));
  ASSERT_TRUE(info.has_value() && info->has_value());
  // The 2 is the object number that warnings about this dictionary report.
  const DateHolder holder{reader, ***info, 2};

  const auto created = read_date_entry(holder, "CreationDate");
  ASSERT_TRUE(created.has_value() && created->has_value());
  // The spaces around the text are tolerated, and 29 February exists in 2024. In 2023 it does not,
  // so the next entry fails only on its day.
  EXPECT_EQ((*created)->date, (syntax::PdfDate{0, 2024, 2, 29, 12, 0, 0}));

  const auto modified = read_date_entry(holder, "ModDate");
  ASSERT_TRUE(modified.has_value() && modified->has_value());
  EXPECT_EQ(**modified, (DateEntry{"D:20230229", std::nullopt}));
  const auto other = read_date_entry(holder, "Other");
  ASSERT_TRUE(other.has_value() && other->has_value());
  EXPECT_FALSE((*other)->date);

  const auto named = read_date_entry(holder, "Named");
  ASSERT_TRUE(named.has_value());
  EXPECT_FALSE(named->has_value()) << "a name is no date entry";

  // Only the two unreadable strings warn. The name under /Named is passed over silently, although
  // its characters would make a date.
  const auto warned = cos::recorded_warnings(reader);
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].code(), cos::WarningCode::InvalidDate);
  EXPECT_EQ(warned[0].object(), 2u);
  EXPECT_EQ(warned[0].detail(), "ModDate");
  EXPECT_EQ(warned[1].detail(), "other");

  cos::OpenOptions strict;
  strict.strict = true;
  const cos::Reader strict_reader =
      open_objects({"<< /Type /Catalog >>", "<< /ModDate (D:20241301) >>"}, strict);
  const auto strict_info = cos::resolve_owned(strict_reader, testing::ref(2));
  ASSERT_TRUE(strict_info.has_value() && strict_info->has_value());
  const auto refused = read_date_entry({strict_reader, ***strict_info, 2}, "ModDate");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "strict");
}

TEST(DateEntriesTest, DatesWriteBackInTheirCanonicalForm) {
  struct Case {
    std::string text;
    std::string written;  // empty: the text is not a date
  };
  // Missing parts become the first month, the first day and midnight, so "D:2024" gives
  // 20240101000000. No zone is added where none was given, -08 gains its minutes, and a zero
  // offset after Z is reduced to Z. A half-written pair of digits, a space inside, 31 April and
  // hour 24 are all refused.
  const Case cases[] = {
      {"D:2024", "D:20240101000000"},
      {"2024Z", "D:20240101000000Z"},
      {"D:20240131120000+05'30'", "D:20240131120000+05'30'"},
      {"D:20240131120000-08", "D:20240131120000-08'00'"},
      {"D:20240131120000Z00'00'", "D:20240131120000Z"},
      {"D:2024013112000", ""},
      {"D:20240131 12:00", ""},
      {"D:20240431", ""},
      {"D:20240101240000", ""},
  };
  for (const Case& c : cases) {
    const auto date = syntax::parse_pdf_date(c.text);
    EXPECT_EQ(date ? syntax::fmt_pdf_date(*date) : "", c.written) << c.text;
  }
}

}  // namespace
}  // namespace osmirapdf::model
