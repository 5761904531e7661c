/*
 * Builds small PDFs in memory and checks how the packet behind the catalog's /Metadata and the
 * trailer's /Info dictionary are read. Each case opens a reader, calls a read function on it and
 * then, where warnings matter, looks at those the reader has recorded, so the read has to come
 * first. A lenient reader answers bad input with a result and a warning; a strict one answers it
 * with an error, and withheld data gives an error of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// The extra text is pasted straight in front of /Length, so it has to end in a space of its own.
// /Length counts the data alone, not the line feed written before endstream.
std::string stream_body(std::string_view data, std::string_view extra = "") {
  return "<< /Type /Metadata /Subtype /XML " + std::string(extra) + "/Length " +
         std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

// Nothing here declares the dc prefix of dc:format, so reading this packet takes one repair. The
// strict test depends on that as well.
const std::string kPacket =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
    "dc:format='application/pdf'/></rdf:RDF></x:xmpmeta>";

// The tests count warnings exactly, so those with other codes are left out here.
std::vector<cos::Warning> xmp_warnings(const cos::Reader& reader) {
  std::vector<cos::Warning> out;
  for (const cos::Warning& w : cos::recorded_warnings(reader)) {
    if (w.code_text().starts_with("xmp-") || w.code_text() == "invalid-entry") out.push_back(w);
  }
  return out;
}

TEST(XmpSourcesTest, MetadataReadsAsParsedUnreadableOrAbsent) {
  const cos::Reader parsed = open_objects({"<< /Type /Catalog /Metadata 2 0 R >>", stream_body(kPacket)});
  const auto bytes = read_metadata_bytes(parsed);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, kPacket);
  auto reading = read_xmp_metadata(parsed);
  // The outer value is missing on an error; the variant inside tells a parsed packet, an
  // unreadable one and an absent one apart.
  ASSERT_TRUE(reading.has_value());
  ASSERT_TRUE(std::holds_alternative<ParsedPacket>(*reading));
  // dc was never declared: read as the Dublin Core namespace, with a warning.
  const auto warned = xmp_warnings(parsed);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].code_text(), "xmp-repaired");
  EXPECT_EQ(warned[0].detail(), "undeclared-prefix");
  EXPECT_EQ(warned[0].object(), 2u);

  const cos::Reader refused = open_objects({"<< /Type /Catalog /Metadata 2 0 R >>", stream_body("<a>&nbsp;</a>")});
  reading = read_xmp_metadata(refused);
  ASSERT_TRUE(reading.has_value());
  const auto* unreadable = std::get_if<XmpUnreadable>(&*reading);
  ASSERT_NE(unreadable, nullptr);
  EXPECT_EQ(unreadable->kind, XmpErrorKind::Entity);
  // Positions count from zero: the three bytes of <a> put the ampersand at 3. XML itself does not
  // define the entity nbsp.
  EXPECT_EQ(unreadable->position, 3u);
  EXPECT_EQ(unreadable->bytes, "<a>&nbsp;</a>");
  const auto invalid = xmp_warnings(refused);
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].code_text(), "xmp-invalid");
  EXPECT_EQ(invalid[0].detail(), "entity");
  EXPECT_EQ(invalid[0].object(), 2u);

  // In order: no /Metadata, a dictionary without a stream, a reference to an object that does not
  // exist, and data that is not valid Flate. Each counts as absent and leaves no XMP warning.
  for (const std::vector<std::string>& bodies : std::vector<std::vector<std::string>>{
           {"<< /Type /Catalog >>"},
           {"<< /Type /Catalog /Metadata 2 0 R >>", "<< /Type /Metadata >>"},
           {"<< /Type /Catalog /Metadata 9 0 R >>"},
           {"<< /Type /Catalog /Metadata 2 0 R >>", stream_body("xx", "/Filter /FlateDecode ")},
       }) {
    const cos::Reader reader = open_objects(bodies);
    reading = read_xmp_metadata(reader);
    ASSERT_TRUE(reading.has_value()) << bodies[0];
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*reading)) << bodies.back();
    EXPECT_TRUE(xmp_warnings(reader).empty()) << bodies.back();
  }
}

TEST(XmpSourcesTest, InfoIsADictionaryNullOrAWarning) {
  // The extra objects are numbered from 2, after the catalog, so more[0] is reached as 2 0 R.
  // /Size is one above the highest number: one extra object gives 1 + 2 = 3.
  auto with_info = [](std::string info, std::vector<std::string> more = {}) {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog >>");
    for (std::size_t i = 0; i < more.size(); ++i)
      pdf.object(static_cast<std::uint32_t>(i + 2), more[i]);
    pdf.table("/Size " + std::to_string(more.size() + 2) + " /Root 1 0 R /Info " + info);
    return testing::open_bytes(pdf.bytes());
  };
  const cos::Reader indirect = with_info("2 0 R", {"<< /Title (T) >>"});
  const auto info = read_info_dict(indirect);
  ASSERT_TRUE(info.has_value() && info->has_value());
  EXPECT_EQ((*info)->number, 2u);
  EXPECT_NE(syntax::dict_get(*(*info)->dict, "Title"), nullptr);

  const cos::Reader direct = with_info("<< /Author (A) >>");
  const auto direct_info = read_info_dict(direct);
  ASSERT_TRUE(direct_info.has_value() && direct_info->has_value());
  // A dictionary written in the trailer itself has no object number to report.
  EXPECT_EQ((*direct_info)->number, std::nullopt);

  const cos::Reader null_info = with_info("null");
  EXPECT_EQ(read_info_dict(null_info).value(), std::nullopt);
  EXPECT_TRUE(xmp_warnings(null_info).empty());

  // The reference resolves, but to an integer: the value reads as absent, and the warning names
  // the object that holds the 42.
  const cos::Reader integer = with_info("2 0 R", {"42"});
  EXPECT_EQ(read_info_dict(integer).value(), std::nullopt);
  const auto warned = xmp_warnings(integer);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].code_text(), "invalid-entry");
  EXPECT_EQ(warned[0].detail(), "Info");
  EXPECT_EQ(warned[0].object(), 2u);
}

TEST(XmpSourcesTest, StrictModeAndMissingDataAreErrors) {
  cos::OpenOptions strict;
  strict.strict = true;
  const std::vector<std::string> refused = {"<< /Type /Catalog /Metadata 2 0 R >>", stream_body("<a/>")};
  const auto invalid = read_xmp_metadata(open_objects(refused, strict));
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().code(), "strict");
  // A packet that a lenient reader repairs is refused too, since strict mode turns the repair into
  // an error.
  const auto repaired = read_xmp_metadata(open_objects({refused[0], stream_body(kPacket)}, strict));
  ASSERT_FALSE(repaired.has_value());
  EXPECT_EQ(repaired.error().code(), "strict");
  // An absent /Info is valid, so strict mode returns an empty value here and no error.
  const auto info = read_info_dict(open_objects({"<< /Type /Catalog >>"}, strict));
  EXPECT_EQ(info.value(), std::nullopt);
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog >>");
  pdf.table("/Size 2 /Root 1 0 R /Info 42");
  const auto integer = read_info_dict(testing::open_bytes(pdf.bytes(), strict));
  ASSERT_FALSE(integer.has_value());
  EXPECT_EQ(integer.error().code(), "strict");

  // Withheld data must not pass for absent metadata: both functions report it as pending.
  const cos::Reader pending = testing::open_withholding(refused, 2);
  const auto bytes = read_metadata_bytes(pending);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().code(), "data-pending");
  EXPECT_EQ(read_xmp_metadata(pending).error().code(), "data-pending");
}

}  // namespace
}  // namespace osmirapdf::model
