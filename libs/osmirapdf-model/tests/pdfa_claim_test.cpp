/*
 * Checks how the PDF/A and PDF/UA identification in XMP metadata is read. Both tests wrap property
 * text in a small packet, parse it, and pass the resulting properties to the readers. A part must
 * be a decimal number from 0 to 255, and a PDF/A claim exists only when its part reads.
 */
#include "osmirapdf/model/pdfa_claim.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "osmirapdf/model/xmp_reader.hpp"

namespace osmirapdf::model {
namespace {

// A packet whose one description holds the given property elements.
ParsedPacket identification_packet(const std::string& properties, const std::string& attributes = "") {
  // Both prefixes are declared so that a case can use either one. The extra attributes follow the
  // last quote directly, so callers must start them with a space.
  const std::string text =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'" +
      attributes + ">" + properties + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  auto packet = parse_xmp_packet(text);
  // A throw, because the fatal ASSERT macros work only in functions that return void.
  if (!packet) throw std::runtime_error("test packet does not parse");
  return std::move(*packet);
}

TEST(PdfaClaimTest, PartsAreUnsignedBytesWrittenInDecimal) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> part;
  };
  // White space around the number, one plus sign and leading zeros are dropped, so " +2 " reads as
  // 2. A value past 255 gives no part instead of wrapping. The no-break space literal is split
  // because the 3 after it would otherwise join the hex escape.
  const Case cases[] = {
      {"2", 2},       {" +2 ", 2},     {"02", 2},         {"+02", 2},      {"\xC2\xA0" "3\n", 3},
      {"0", 0},       {"255", 255},    {"256", std::nullopt}, {"-1", std::nullopt}, {"2a", std::nullopt},
      {"+", std::nullopt}, {"", std::nullopt}, {"++2", std::nullopt}, {"2 3", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    const ParsedPacket pdfa = identification_packet("<pdfaid:part>" + c.text + "</pdfaid:part>");
    EXPECT_EQ(read_pdfa_part(pdfa.properties), c.part) << c.text;
    // Both schemas call the property "part"; only the namespace tells them apart, so neither
    // reader may pick up the other's value.
    EXPECT_EQ(read_pdfua_part(pdfa.properties), std::nullopt) << c.text;
    const ParsedPacket pdfua = identification_packet("<pdfuaid:part>" + c.text + "</pdfuaid:part>");
    EXPECT_EQ(read_pdfua_part(pdfua.properties), c.part) << c.text;
    EXPECT_EQ(read_pdfa_part(pdfua.properties), std::nullopt) << c.text;
  }
  // The first property decides, even when a later one would read.
  const ParsedPacket twice =
      identification_packet("<pdfaid:part>x</pdfaid:part><pdfaid:part>1</pdfaid:part>");
  EXPECT_EQ(read_pdfa_part(twice.properties), std::nullopt);
  EXPECT_EQ(read_pdfa_part(identification_packet("", " pdfaid:part='3'").properties), 3);
}

TEST(PdfaClaimTest, ClaimsUpperCaseTheirConformanceAndNeedAPart) {
  struct Case {
    std::string properties;
    std::optional<std::string> text;
  };
  // The conformance is trimmed, upper-cased and put after the part: 2 and " b " give "2B". A blank
  // one counts as absent, leaving "1", while a conformance without a readable part gives no claim.
  const Case cases[] = {
      {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance> b </pdfaid:conformance>", "2B"},
      {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>b </pdfaid:conformance>", "2B"},
      {"<pdfaid:part>2</pdfaid:part><pdfaid:conformance>ab</pdfaid:conformance>", "2AB"},
      // Never checked against a list of letters; bytes beyond ASCII stay as written.
      {"<pdfaid:part>4</pdfaid:part><pdfaid:conformance>\xC3\xa9z</pdfaid:conformance>", "4\xC3\xa9Z"},
      {"<pdfaid:part>1</pdfaid:part>", "1"},
      {"<pdfaid:part>1</pdfaid:part><pdfaid:conformance>  </pdfaid:conformance>", "1"},
      {"<pdfaid:conformance>B</pdfaid:conformance>", std::nullopt},
      {"<pdfaid:part>256</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>", std::nullopt},
      {"<pdfuaid:part>1</pdfuaid:part>", std::nullopt},
  };
  for (const Case& c : cases) {
    const ParsedPacket packet = identification_packet(c.properties);
    const auto claim = read_pdfa_claim(packet.properties);
    ASSERT_EQ(claim.has_value(), c.text.has_value()) << c.properties;
    if (claim) {
      EXPECT_EQ(pdfa_claim_text(*claim), *c.text) << c.properties;
    }
  }
  // Properties written as attributes of the description give the same claim as elements.
  const auto attributes =
      read_pdfa_claim(identification_packet("", " pdfaid:part='3' pdfaid:conformance='u'").properties);
  EXPECT_EQ(attributes, (PdfaClaim{3, "U"}));
}

}  // namespace
}  // namespace osmirapdf::model
