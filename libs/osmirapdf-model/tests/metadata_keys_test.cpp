/*
 * Pins how XMP text becomes metadata values and which edits to it are accepted. Table-driven tests
 * cover date parsing, value equality, property names and values to set. The last test takes a
 * whole packet through parse_xmp_packet, reads keys out of it, then adds pending edits and reads
 * again. The two readers differ: key_value_in_packet is used for what the packet stores, while
 * key_value_from_packet lets an entry in edits.key_edits win.
 */
#include "osmirapdf/model/metadata_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

namespace osmirapdf::model {
namespace {

// PdfDate takes its zone first; this helper moves it last so that it can be left out. The zone is
// an offset in minutes, so +01:00 is 60 and -23:59 is -(23 * 60 + 59) = -1439. No zone (nullopt)
// is stored differently from zone 0, which is what a trailing Z gives.
syntax::PdfDate date(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour = 0,
                     std::uint8_t minute = 0, std::uint8_t second = 0,
                     std::optional<std::int16_t> zone = std::nullopt) {
  return syntax::PdfDate{zone, year, month, day, hour, minute, second};
}

TEST(MetadataKeysTest, XmpDatesParseOnlyTheirShapesAndRealDates) {
  const struct {
    std::string text;
    // nullopt marks text that must be refused as a whole. Accepted text may stop after the year,
    // month, day, minute or second, and missing parts take their lowest value: "2024-02" becomes 1
    // February at 00:00:00. An hour without minutes, or a zone without a time, is refused.
    // Fractions of a second are dropped. Leap years follow the century rule, so 29 February exists
    // in 2000 but not in 1900.
    std::optional<syntax::PdfDate> expected;
  } cases[] = {
      {"2024", date(2024, 1, 1)},
      {"2024-02", date(2024, 2, 1)},
      {"2024-02-29", date(2024, 2, 29)},
      {"2000-02-29", date(2000, 2, 29)},
      {"2024-01-02T10:20", date(2024, 1, 2, 10, 20)},
      {"2024-01-02T10:20:30", date(2024, 1, 2, 10, 20, 30)},
      {"2024-01-02T10:20:30.123+01:00", date(2024, 1, 2, 10, 20, 30, 60)},
      {"2024-01-02T10:20Z", date(2024, 1, 2, 10, 20, 0, 0)},
      {"2024-01-02T10:20:30-23:59", date(2024, 1, 2, 10, 20, 30, -1439)},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-01", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-01-02T10", std::nullopt},
      {"2024-01-02Z", std::nullopt},
      {"2024-01-02T24:00", std::nullopt},
      {"2024-01-02T10:60", std::nullopt},
      {"2024-01-02T10:20:60", std::nullopt},
      {"2024-01-02T10:20:30.", std::nullopt},
      {"2024-01-02T10:20+24:00", std::nullopt},
      {"2024-01-02T10:20+01", std::nullopt},
      {"2024-01-02T10:20Z ", std::nullopt},
      {"2024-1-02", std::nullopt},
      {"24", std::nullopt},
      {" 2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_xmp_date(c.text), c.expected) << c.text;
}

// A date without a zone compares as if it were UTC: 10:00 with no zone equals both 10:00 at offset
// 0 and 11:00 at offset 60, since 11:00 minus 60 minutes is 10:00. One second of difference is
// enough to make dates unequal.
TEST(MetadataKeysTest, ValuesCompareDatesAsInstantsAndTheRestExactly) {
  const MetadataValue utc{date(2024, 1, 2, 10)};
  EXPECT_TRUE(metadata_values_equal(utc, MetadataValue{date(2024, 1, 2, 11, 0, 0, 60)}));
  EXPECT_TRUE(metadata_values_equal(utc, MetadataValue{date(2024, 1, 2, 10, 0, 0, 0)}));
  EXPECT_FALSE(metadata_values_equal(utc, MetadataValue{date(2024, 1, 2, 10, 0, 1)}));
  EXPECT_TRUE(metadata_values_equal(MetadataValue{"a"}, MetadataValue{"a"}));
  EXPECT_FALSE(metadata_values_equal(MetadataValue{"a"}, MetadataValue{"A"}));
  // A text never equals a list, even a list holding just that text; for lists the order of items
  // counts too.
  EXPECT_FALSE(metadata_values_equal(MetadataValue{"a"}, MetadataValue{MetadataValue::List{{"a"}}}));
  EXPECT_TRUE(metadata_values_equal(MetadataValue{MetadataValue::List{{"a", "b"}}},
                                    MetadataValue{MetadataValue::List{{"a", "b"}}}));
  EXPECT_FALSE(metadata_values_equal(MetadataValue{MetadataValue::List{{"a", "b"}}},
                                     MetadataValue{MetadataValue::List{{"b", "a"}}}));
}

// The namespace is judged before the name, which decides the verdict when both are bad: an empty
// namespace with "1x" reports InvalidNamespace, while "urn:a" with "1x" reports InvalidName. A tab
// may stand in a namespace, but a vertical tab or U+FFFF may not. Mapped properties are matched by
// exact case, so "Title" in Dublin Core is an ordinary property although "title" is mapped.
TEST(MetadataKeysTest, PropertyNamesAreCheckedInOrder) {
  const struct {
    std::string ns;
    std::string name;
    NameCheck expected;
  } cases[] = {
      {"", "x", NameCheck::InvalidNamespace},
      {std::string(xmp_ns::kRdf), "x", NameCheck::InvalidNamespace},
      {std::string(xmp_ns::kPdfaField), "x", NameCheck::InvalidNamespace},
      {"urn:a\tb", "x", NameCheck::Acceptable},
      {"urn:a\vb", "x", NameCheck::InvalidNamespace},
      {"urn:a\xEF\xBF\xBF", "x", NameCheck::InvalidNamespace},
      {"", "1x", NameCheck::InvalidNamespace},
      {"urn:a", "a:b", NameCheck::InvalidName},
      {"urn:a", "1x", NameCheck::InvalidName},
      {"urn:a", "", NameCheck::InvalidName},
      {std::string(xmp_ns::kDublinCore), "title", NameCheck::MappedProperty},
      {std::string(xmp_ns::kXmpMediaManagement), "InstanceID", NameCheck::MappedProperty},
      {std::string(xmp_ns::kDublinCore), "Title", NameCheck::Acceptable},
      {"urn:a", "caf\xC3\xA9-1.\xC2\xB7", NameCheck::Acceptable},
  };
  for (const auto& c : cases) EXPECT_EQ(check_property_name(c.ns, c.name), c.expected) << c.ns << " " << c.name;
}

// An array must be non-empty and hold texts alone; a number, a nested array or a language
// alternative inside it is refused. Languages are compared without regard to case but not trimmed,
// so "en" clashes with "EN" and not with " en". A language made of a space and U+00A0 counts as
// blank.
TEST(MetadataKeysTest, ValuesToSetAreCheckedForEmptyMixedAndRepeatedItems) {
  using V = XmpValue;
  const V text{V::Text{"t"}};
  const struct {
    std::string name;
    V value;
    bool expected;
  } cases[] = {
      {"text", text, true},
      {"seq of texts", V{V::Seq{{text, text}}}, true},
      {"empty bag", V{V::Bag{}}, false},
      {"mixed seq", V{V::Seq{{text, V{std::int64_t{1}}}}}, false},
      {"nested seq", V{V::Seq{{V{V::Seq{{text}}}}}}, false},
      {"seq of a langAlt", V{V::Bag{{V{V::LangAlt{{{"en", "a"}}}}}}}, false},
      {"langAlt", V{V::LangAlt{{{"en", "a"}, {"x-default", "b"}}}}, true},
      {"empty langAlt", V{V::LangAlt{}}, false},
      {"blank language", V{V::LangAlt{{{" \xC2\xA0", "a"}}}}, false},
      {"repeated language", V{V::LangAlt{{{"en", "a"}, {"EN", "b"}}}}, false},
      {"untrimmed languages differ", V{V::LangAlt{{{"en", "a"}, {" en", "b"}}}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_xmp_value(c.value), c.expected) << c.name;
}

// The packet puts a trap behind several keys. The title must come from the x-default item, matched
// in any case, although "en" stands first. The author list skips the item holding an element and
// keeps A and B. The description's x-default item has no plain text, and the reader does not fall
// back to "other". 30 February is no real date, so ModDate has no value.
TEST(MetadataKeysTest, KeyValuesComeFromTheFirstPropertyOrThePendingEdit) {
  const std::string text =
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' "
      "xmp:CreateDate='2024-01-02T10:20:30+01:00' pdf:Producer='P'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='en'>E</rdf:li><rdf:li xml:lang='X-DEFAULT'>D</rdf:li></rdf:Alt></dc:title>"
      "<dc:creator><rdf:Alt><rdf:li>A</rdf:li><rdf:li><dc:x/></rdf:li><rdf:li>B</rdf:li></rdf:Alt></dc:creator>"
      "<dc:description><rdf:Alt><rdf:li xml:lang='x-default' rdf:parseType='Resource'/>"
      "<rdf:li>other</rdf:li></rdf:Alt></dc:description>"
      "<xmp:ModifyDate>2024-02-30</xmp:ModifyDate>"
      "<pdf:Keywords rdf:resource='urn:k'/><pdf:Keywords>later</pdf:Keywords>"
      "</rdf:Description>"
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>second</dc:title>"
      "</rdf:Description></rdf:RDF>";
  auto packet = parse_xmp_packet(text);
  ASSERT_TRUE(packet.has_value());
  using L = MetadataValue::List;
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::Title), MetadataValue{"D"});
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::Author), (MetadataValue{L{{"A", "B"}}}));
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::Subject), std::nullopt);
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::Producer), MetadataValue{"P"});
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::CreationDate),
            MetadataValue{date(2024, 1, 2, 10, 20, 30, 60)});
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::ModDate), std::nullopt);
  // Later properties of the name are not consulted.
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::Keywords), std::nullopt);
  EXPECT_EQ(property_text(*packet, xmp_ns::kPdf, "Keywords"), std::nullopt);
  EXPECT_EQ(key_value_in_packet(*packet, MetadataKey::InstanceID), std::nullopt);

  // A creator written as an attribute is a single text, yet Author still comes back as a list,
  // here with one item.
  const auto single = parse_xmp_packet(
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:creator='Solo'/></rdf:RDF>");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(key_value_in_packet(*single, MetadataKey::Author), (MetadataValue{L{{"Solo"}}}));

  // An edit holding nullopt means removal and hides the stored producer "P". Author has no edit,
  // so its value still comes from the packet.
  packet->edits.key_edits[MetadataKey::Title] = MetadataValue{"new"};
  packet->edits.key_edits[MetadataKey::Producer] = std::nullopt;
  EXPECT_EQ(key_value_from_packet(*packet, MetadataKey::Title), MetadataValue{"new"});
  EXPECT_EQ(key_value_from_packet(*packet, MetadataKey::Producer), std::nullopt);
  EXPECT_EQ(key_value_from_packet(*packet, MetadataKey::Author), (MetadataValue{L{{"A", "B"}}}));
  EXPECT_EQ(metadata_key_for(xmp_ns::kXmpBasic, "MetadataDate"), MetadataKey::MetadataDate);
  EXPECT_EQ(metadata_key_for(xmp_ns::kXmpBasic, "metadatadate"), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::model
