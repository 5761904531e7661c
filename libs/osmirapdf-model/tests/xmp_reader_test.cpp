/*
 * Feeds packets written as string literals to the reader and checks what it accepts, what it
 * refuses and which offsets it reports. The small builders nest: property text goes into
 * description_of, its result into packet_of, and the finished string into parse_xmp_packet or the
 * parsed helper. Tests about plain XML skip that frame and call build_xml_tree directly. Offsets
 * count bytes of the literal, and many expectations are found by searching the same string, so the
 * builders' line feeds and spaces are part of what is tested.
 */
#include "osmirapdf/model/xmp_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "support/xmp.hpp"

namespace osmirapdf::model {
namespace {

using testing::parsed;
using testing::utf16;

using namespace std::string_literals;

constexpr std::string_view kRdfDecl = "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'";

// A packet whose rdf:RDF holds the body.
std::string packet_of(std::string_view body, std::string_view rdf_attributes = "") {
  // The body stands between two line feeds, so the spaces it begins with become the indentation
  // the reader sees for its first element.
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF " +
         std::string(kRdfDecl) + std::string(rdf_attributes) + ">\n" + std::string(body) +
         "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

std::string description_of(std::string_view properties) {
  // One space in front of the element gives the block the indentation "\n ". Besides rdf from the
  // frame, "dc" is the one prefix declared, and the tests of undeclared prefixes rely on that.
  return " <rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n" +
         std::string(properties) + "\n </rdf:Description>";
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string attributes(std::size_t n, std::string_view name = "a") {
  std::string out;
  // The running number keeps the names distinct, since an element may not repeat an attribute: n =
  // 2 gives " a0='v' a1='v'".
  for (std::size_t i = 0; i < n; ++i) out += " " + std::string(name) + std::to_string(i) + "='v'";
  return out;
}

// Callers pass different prefixes for an outer and an inner element; with the same one the inner
// declarations would rebind the outer names instead of adding to them.
std::string declarations(std::size_t n, std::string_view prefix) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += " xmlns:" + std::string(prefix) + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
  return out;
}

TEST(XmpReaderTest, RefusesDamagedPacketsWithKindAndPosition) {
  // The position is a byte offset into the bytes as given. It is nullopt for the kinds that report
  // no place here, Encoding and NoRdf.
  struct Case {
    std::string name;
    std::string bytes;
    XmpErrorKind kind;
    std::optional<std::size_t> position;
  };
  // Sixty-four open elements of three bytes each take 192 bytes, so the next "<e>" is the 65th
  // level and starts at 192.
  const std::string nested = repeated("<e>", 64);
  const std::string nbsp_text = packet_of(description_of("<dc:format>a&nbsp;b</dc:format>"));
  const std::string nbsp_attribute = packet_of(description_of("<dc:format a='&nbsp;'>x</dc:format>"));
  // The largest Unicode code point is U+10FFFF, and this reference asks for the one after it.
  const std::string high = packet_of(description_of("<dc:format>&#x110000;</dc:format>"));
  const std::string foo = packet_of(description_of("<foo:bar>x</foo:bar>"));
  // The header instruction is 20 bytes long, which is where the DOCTYPE starts.
  const std::string doctype = "<?xpacket begin=''?><!DOCTYPE x>" + packet_of("");
  const std::string unclosed = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><a>";
  // rdf:RDF is looked for as a child of x:xmpmeta, so one more element in between hides it.
  const std::string two_levels =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><x:inner><rdf:RDF " + std::string(kRdfDecl) +
      "/></x:inner></x:xmpmeta>";
  // The element around rdf:RDF has to be the one from the meta namespace; another wrapper counts
  // as having no RDF.
  const std::string outside_meta = "<other><rdf:RDF " + std::string(kRdfDecl) + "/></other>";
  // Neither tag reaches the limit alone, but 200 outer and 57 inner declarations make 257 in
  // scope. The error is placed at the inner tag, where the count is exceeded.
  const std::string declared_inner = "<o" + declarations(200, "p") + "><i" + declarations(57, "q") + "/></o>";
  // Some rows fix an order of checks: a control character behind a DOCTYPE is reported as Syntax
  // at 15, not as Dtd at 0. Others fix where an error points: a mismatched end tag at its own
  // start, an unmatched quote or an open element at the end of the text, and a fault in a name or
  // a declaration at the start of the tag or the attribute.
  const std::vector<Case> cases = {
      {"control character", "<a>\x01</a>", XmpErrorKind::Syntax, 3},
      {"control character before a DTD", "<!DOCTYPE a><a>\x1F</a>", XmpErrorKind::Syntax, 15},
      {"U+FFFE", "<a>\xEF\xBF\xBE</a>", XmpErrorKind::Syntax, 3},
      {"65th level", nested + "<e>", XmpErrorKind::Depth, 192},
      {"257 attributes", "<a" + attributes(257) + "/>", XmpErrorKind::Limit, 0},
      {"257 declarations in scope", declared_inner, XmpErrorKind::Limit, declared_inner.find("<i")},
      {"DOCTYPE", doctype, XmpErrorKind::Dtd, 20},
      {"&nbsp; in text", nbsp_text, XmpErrorKind::Entity, nbsp_text.find('&')},
      {"&nbsp; in an attribute", nbsp_attribute, XmpErrorKind::Syntax, nbsp_attribute.find('&')},
      {"reference past U+10FFFF", high, XmpErrorKind::Entity, high.find('&')},
      {"reference to U+0000", "<a>&#0;</a>", XmpErrorKind::Entity, 3},
      {"& without ;", "<a>a & b</a>", XmpErrorKind::Entity, 5},
      {"undeclared foo", foo, XmpErrorKind::Prefix, foo.find("<foo:bar")},
      {"odd-length UTF-16", utf16("<a/>", false, true) + "x", XmpErrorKind::Encoding, std::nullopt},
      {"lone high surrogate", "\xFF\xFE<\x00" "a\x00\x00\xD8>\x00"s, XmpErrorKind::Encoding, std::nullopt},
      {"lone low surrogate", "\xFE\xFF\x00<\xDC\x00"s, XmpErrorKind::Encoding, std::nullopt},
      {"mark then invalid UTF-8", "\xEF\xBB\xBF<?xpacket \xFF?><a/>", XmpErrorKind::Encoding, std::nullopt},
      {"damage after the header", "<?xpacket begin=''?><a>\xFF</a>", XmpErrorKind::Encoding, std::nullopt},
      {"damage without a header end", "<?xpacket \xFF", XmpErrorKind::Encoding, std::nullopt},
      {"no rdf:RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", XmpErrorKind::NoRdf, std::nullopt},
      {"rdf:RDF two levels down", two_levels, XmpErrorKind::NoRdf, std::nullopt},
      {"rdf:RDF outside the meta namespace", outside_meta, XmpErrorKind::NoRdf, std::nullopt},
      {"empty", "", XmpErrorKind::NoRdf, std::nullopt},
      {"blank", " \n\t\r\n ", XmpErrorKind::NoRdf, std::nullopt},
      {"open element at the end", unclosed, XmpErrorKind::Syntax, unclosed.size()},
      {"end tag of another element", "<a><b></a></b>", XmpErrorKind::Syntax, 6},
      {"end tag without an element", "</a>", XmpErrorKind::Syntax, 0},
      {"attribute without a value", "<a b/>", XmpErrorKind::Syntax, 4},
      {"unquoted value", "<a b=c/>", XmpErrorKind::Syntax, 5},
      {"unmatched quote", "<a b='c/>", XmpErrorKind::Syntax, 9},
      {"< in a value", "<a b='<'/>", XmpErrorKind::Syntax, 6},
      {"attributes without space", "<a b='1'c='2'/>", XmpErrorKind::Syntax, 8},
      {"bad element name", "<1a/>", XmpErrorKind::Syntax, 1},
      {"empty local name", "<rdf: " + std::string(kRdfDecl) + "/>", XmpErrorKind::Syntax, 0},
      {"two colons", "<rdf:a:b " + std::string(kRdfDecl) + "/>", XmpErrorKind::Syntax, 0},
      {"xmlns: alone", "<a xmlns:='urn:x'/>", XmpErrorKind::Syntax, 3},
      {"prefix declared empty", "<a xmlns:p=''/>", XmpErrorKind::Syntax, 3},
      {"unterminated comment", "<a><!-- x", XmpErrorKind::Syntax, 9},
      {"-- in a comment", "<a><!-- a -- b --></a>", XmpErrorKind::Syntax, 10},
      {"]]> in text", "<a>]]></a>", XmpErrorKind::Syntax, 3},
      {"XML declaration late", "<a/><?xml version='1.0'?>", XmpErrorKind::Syntax, 4},
  };
  for (const Case& c : cases) {
    const auto packet = parse_xmp_packet(c.bytes);
    // This stops the test on an unexpected success, because error() may be read only from a failed
    // result.
    ASSERT_FALSE(packet.has_value()) << c.name;
    // The kinds are compared by name, so a mismatch prints words instead of enumerator numbers.
    EXPECT_EQ(xmp_error_name(packet.error().kind), xmp_error_name(c.kind)) << c.name;
    EXPECT_EQ(packet.error().position, c.position) << c.name;
  }
}

TEST(XmpReaderTest, LimitsHoldExactlyAtTheirBounds) {
  // x:xmpmeta and rdf:RDF are two levels and the 62 elements fill the rest, which makes exactly
  // 64.
  const std::string deep = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + std::string(kRdfDecl) +
                           ">" + repeated("<e>", 62) + repeated("</e>", 62) + "</rdf:RDF></x:xmpmeta>";
  EXPECT_TRUE(parse_xmp_packet(deep).has_value());
  // One attribute fewer than the row with 257 in the test above, so together the two pin the limit
  // to 256.
  EXPECT_TRUE(build_xml_tree("<a" + attributes(256) + "/>").has_value());
  // Namespace declarations count among the attributes.
  EXPECT_EQ(build_xml_tree("<a" + attributes(200) + declarations(57, "p") + "/>").error().kind,
            XmpErrorKind::Limit);
  // Here 200 and 56 declarations make 256 in scope, the highest number accepted.
  EXPECT_TRUE(build_xml_tree("<o" + declarations(200, "p") + "><i" + declarations(56, "q") + "/></o>")
                  .has_value());
  // Declarations of closed siblings are out of scope.
  EXPECT_TRUE(build_xml_tree("<o><a" + declarations(200, "p") + "/><b" + declarations(200, "q") +
                             "/></o>")
                  .has_value());
}

TEST(XmpReaderTest, Utf16PacketsReadLikeTheirUtf8FormWithPositionsInTheirBytes) {
  // The text holds a character outside the basic plane, which needs a surrogate pair, and a
  // two-byte one, so both conversions back to UTF-8 are covered.
  const std::string text = packet_of(description_of(
      "  <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>\xF0\x9F\x98\x80 caf\xC3\xA9</rdf:li>"
      "</rdf:Alt></dc:title>"));
  const ParsedPacket reference = parsed(text);
  for (const bool big_endian : {false, true}) {
    for (const bool mark : {false, true}) {
      const ParsedPacket packet = parsed(utf16(text, big_endian, mark));
      EXPECT_TRUE(packet.source_was_utf16);
      // The text is converted to UTF-8 and carries no mark, so it equals the original string in
      // each of the four forms.
      EXPECT_EQ(packet.text, text);
      EXPECT_EQ(property_text(packet, xmp_ns::kDublinCore, "title"),
                property_text(reference, xmp_ns::kDublinCore, "title"));
    }
  }
  // An astral character is two code units: the reference after it sits at 2 + 2 * 4.
  const auto refused = parse_xmp_packet(utf16("<a>\xF0\x9F\x98\x80\xC3\xA9&bad;</a>", false, true));
  // Six code units stand in front of the "&": three for "<a>", two for the surrogate pair and one
  // for the accented letter. With the two bytes of the mark that gives byte 14 of the UTF-16
  // input.
  EXPECT_EQ(refused.error(), (XmpParseError{XmpErrorKind::Entity, 2 + 2 * 6}));
  const auto unmarked = parse_xmp_packet(utf16("<a>&bad;</a>", true, false));
  // Without a mark there is nothing to add: the three units of "<a>" take 6 bytes.
  EXPECT_EQ(unmarked.error(), (XmpParseError{XmpErrorKind::Entity, 6}));
}

TEST(XmpReaderTest, ReadsPastADamagedHeaderAndWellKnownPrefixes) {
  const std::string text = packet_of(description_of("<dc:format>x</dc:format>"));
  std::string damaged = text;
  // The 7 is the length of "begin='", so the two bytes land between the quotes.
  damaged.replace(damaged.find("begin=''") + 7, 0, "\xEF\xBB");  // a mark cut short
  const ParsedPacket repaired = parsed(damaged);
  EXPECT_TRUE(repaired.header_repaired);
  // The source keeps the bytes as they came in, while the text holds the repaired form.
  EXPECT_EQ(repaired.source, damaged);
  // Each damaged byte has become one question mark. The literal is split because two question
  // marks followed by a quote would form a trigraph in older language modes.
  EXPECT_NE(repaired.text.find("begin='?" "?'"), std::string::npos);
  // The replacement is byte for byte, so offsets into the text are also valid in the source.
  EXPECT_EQ(repaired.text.size(), damaged.size());
  EXPECT_FALSE(parsed(text).header_repaired);

  const ParsedPacket undeclared = parsed(packet_of(
      " <rdf:Description rdf:about='' pdf:Producer='p'><dc:title>t</dc:title></rdf:Description>"));
  // Neither "pdf" nor "dc" is declared here. Both are still resolved to their usual namespaces and
  // the flag records it, whereas the unknown "foo" in the refusal test is a Prefix error.
  EXPECT_TRUE(undeclared.undeclared_prefix);
  ASSERT_EQ(undeclared.properties.size(), 2u);
  EXPECT_EQ(undeclared.properties[0].namespace_uri, xmp_ns::kPdf);
  EXPECT_EQ(undeclared.properties[1].namespace_uri, xmp_ns::kDublinCore);
}

TEST(XmpReaderTest, CharacterDataAndReferences) {
  // The literal starts with a three-byte UTF-8 mark and mixes references, line ends, a CDATA
  // section, a comment and an instruction, so that their interplay shows in a single element.
  const std::string text =
      "\xEF\xBB\xBF<a k='x&#9;y\r\nz\tw&lt;'>A&#x41;&#66;&amp;<![CDATA[<c>\r]]>\r\nB<!--c-->C<?pi x?></a>";
  const auto tree = build_xml_tree(text);
  ASSERT_TRUE(tree.has_value());
  ASSERT_EQ(tree->roots.size(), 1u);
  const XmlElement& a = *tree->roots[0].element();
  // The mark is not a node, but its three bytes do count in the offsets.
  EXPECT_EQ(a.start, 3u);
  ASSERT_EQ(a.attributes.size(), 1u);
  // References are resolved after the white space is normalised.
  EXPECT_EQ(a.attributes[0].value, "x\ty z w<");
  // The span runs from the name to just past the closing quote and is measured on the source text:
  // 19 bytes from 6 to 25, although the resolved value is shorter.
  EXPECT_EQ(a.attributes[0].span, (XmlSpan{6, 25}));
  // The children are text, comment, text and instruction. In the first text the CR inside CDATA
  // and the CR LF pair after it each turn into one line feed.
  ASSERT_EQ(a.children.size(), 4u);
  // A reference does not split character data, a CDATA section joins it, a comment splits it.
  EXPECT_EQ(a.children[0].text()->text, "AAB&<c>\n\nB");
  EXPECT_EQ(a.children[2].text()->text, "C");
  EXPECT_TRUE(std::holds_alternative<XmlOther>(a.children[1].value));
  EXPECT_TRUE(std::holds_alternative<XmlOther>(a.children[3].value));
  EXPECT_EQ(a.end, text.size());
  // The offset lies just past the ">" of the start tag, where the content begins.
  EXPECT_EQ(a.start_tag_end, text.find(">A") + 1);
}

TEST(XmpReaderTest, PropertyValuesTakeApartOnlyTextAndArrays) {
  // The properties are, by index: title 0, creator 1, subject 2, source 3, format 4, rights 5 and
  // type 6. The checks below use these numbers, so a new property belongs at the end.
  const std::string text = packet_of(description_of(
      "  <dc:title><rdf:Alt><rdf:li xml:lang='en'>E</rdf:li><rdf:li xml:lang='x-default'>D</rdf:li>"
      "</rdf:Alt></dc:title>\n"
      "  <dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li rdf:parseType='Resource'><dc:x>s</dc:x></rdf:li>"
      "<rdf:li><rdf:Bag><rdf:li>n</rdf:li></rdf:Bag></rdf:li></rdf:Seq></dc:creator>\n"
      "  <dc:subject><rdf:Bag><rdf:li>a</rdf:li><dc:other/></rdf:Bag></dc:subject>\n"
      "  <dc:source rdf:resource='urn:r'/>\n"
      "  <dc:format xml:lang='en'>plain <!--c-->text </dc:format>\n"
      "  <dc:rights><dc:struct/></dc:rights>\n"
      "  <dc:type><rdf:Alt/><rdf:Alt/></dc:type>"));
  const ParsedPacket packet = parsed(text);
  ASSERT_EQ(packet.properties.size(), 7u);
  const auto& title = packet.properties[0].value.as_array();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->kind, ArrayKind::Alt);
  ASSERT_EQ(title->items.size(), 2u);
  EXPECT_EQ(title->items[0].language, "en");
  EXPECT_EQ(title->items[1].value.as_text()->value, "D");
  // The default language decides, although the "en" item comes first.
  EXPECT_EQ(value_text(packet.properties[0].value), "D");

  const auto& creator = packet.properties[1].value.as_array();
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->kind, ArrayKind::Seq);
  ASSERT_EQ(creator->items.size(), 3u);
  EXPECT_FALSE(creator->items[0].language.has_value());
  // A structure inside an array is kept raw for that item alone; the array is still taken apart,
  // and the nested Bag after it is read as an array of its own.
  EXPECT_NE(creator->items[1].value.as_raw(), nullptr);
  EXPECT_EQ(creator->items[2].value.as_array()->kind, ArrayKind::Bag);

  // These stay raw for different reasons: subject has a child that is not rdf:li, source has
  // rdf:resource, rights holds an element that is not an array, and type holds two arrays.
  for (const std::size_t raw : {2u, 3u, 5u, 6u}) {
    const PacketProperty& property = packet.properties[raw];
    ASSERT_NE(property.value.as_raw(), nullptr) << property.local_name;
    // A raw value is the source of the whole property element, with its own tags.
    EXPECT_EQ(property.value.as_raw()->source,
              text.substr(property.span.start, property.span.end - property.span.start));
  }
  // The comment is dropped and the text on both sides of it joined. The space at the end stays,
  // and xml:lang on the element does not make the value raw.
  EXPECT_EQ(packet.properties[4].value.as_text()->value, "plain text ");
}

TEST(XmpReaderTest, BlocksKeepPropertiesInDocumentOrderWithTheirOffsets) {
  // The first block mixes an attribute property with element properties; the second is
  // self-closing and has just an attribute.
  const std::string text = packet_of(
      " <rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
      "   xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='P' xml:lang='en' other='o'>\n"
      "  <dc:format>f</dc:format><dc:type>t</dc:type>\n"
      " </rdf:Description>\n"
      " <!-- between -->\n"
      " <rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='C'/>");
  const ParsedPacket packet = parsed(text);
  ASSERT_EQ(packet.blocks.size(), 2u);
  // Of the first block's attributes only pdf:Producer becomes a property: rdf:about, xml:lang and
  // the unprefixed one do not.
  ASSERT_EQ(packet.properties.size(), 4u);
  const std::vector<std::string> names{"Producer", "format", "type", "CreatorTool"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(packet.properties[i].local_name, names[i]);

  const DescriptionBlock& first = packet.blocks[0];
  EXPECT_TRUE(first.has_about);
  EXPECT_EQ(first.qname, "rdf:Description");
  // The element has six attributes, but the two namespace declarations are not counted: about,
  // Producer, lang and other remain.
  EXPECT_EQ(first.attribute_spans.size(), 4u);
  EXPECT_EQ(first.child_spans.size(), 2u);
  EXPECT_EQ(first.indentation, "\n ");
  EXPECT_EQ(first.child_indentation, "\n  ");
  // The 10 is the length of "</dc:type>", so a new property goes directly after the last one.
  EXPECT_EQ(first.insertion_offset, text.find("</dc:type>") + 10);
  EXPECT_EQ(resolve_namespace_prefix(first.scope, "pdf"), xmp_ns::kPdf);

  const PacketProperty& producer = packet.properties[0];
  EXPECT_EQ(producer.form, PropertyForm::Attribute);
  // Removal starts just after the closing quote of the previous attribute, so the white space in
  // front of the attribute goes with it, while the span begins at the name.
  EXPECT_EQ(producer.removal_start, text.find("/'", text.find("xmlns:pdf")) + 2);
  EXPECT_EQ(producer.span.start, text.find("pdf:Producer"));
  // The first element follows white space; the second follows the first directly.
  EXPECT_EQ(packet.properties[1].removal_start, text.find("'o'>") + 4);
  // Nothing stands between the two elements, so removal starts at the element itself.
  EXPECT_EQ(packet.properties[2].removal_start, text.find("<dc:type>"));

  const DescriptionBlock& second = packet.blocks[1];
  EXPECT_FALSE(second.has_about);
  EXPECT_TRUE(second.self_closing);
  // A self-closing element has no content to point into, so the offset is given as its end;
  // self_closing has to be looked at before text is put there.
  EXPECT_EQ(second.insertion_offset, second.end);
  // With no child to copy from, the child indentation is the block's own "\n " plus one space.
  EXPECT_EQ(second.child_indentation, "\n  ");
  EXPECT_EQ(packet.properties[3].block, 1u);
  // The comment between the blocks is recorded on its own, while the white space around it is not.
  ASSERT_EQ(packet.other_spans.size(), 1u);
  EXPECT_EQ(packet.other_spans[0].start, text.find("<!--"));
  EXPECT_TRUE(packet.edits.empty());

  EXPECT_EQ(packet_trailer_span(packet.roots, packet.text),
            (XmlSpan{text.rfind("<?xpacket"), text.size()}));
  // An rdf:RDF at the top level is accepted without x:xmpmeta around it, and without blocks it
  // gives an empty packet, not an error.
  const ParsedPacket bare = parsed("<rdf:RDF " + std::string(kRdfDecl) + "/>");
  EXPECT_TRUE(bare.blocks.empty());
  EXPECT_TRUE(bare.properties.empty());
}

TEST(XmpReaderTest, ExtensionSchemasListNamespacesPropertiesAndInsertionPoints) {
  // Three schema items are given: one with parseType Resource, one with Literal and no Description
  // inside, and one as a Description with the namespace as an attribute.
  const std::string text = packet_of(description_of(
      "  <pdfaExtension:schemas xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/'\n"
      "    xmlns:pdfaSchema='http://www.aiim.org/pdfa/ns/schema#'\n"
      "    xmlns:pdfaProperty='http://www.aiim.org/pdfa/ns/property#'>\n"
      "   <rdf:Bag>\n"
      "    <rdf:li rdf:parseType='Resource'>\n"
      "     <pdfaSchema:namespaceURI> urn:one </pdfaSchema:namespaceURI>\n"
      "     <pdfaSchema:property>\n"
      "      <rdf:Seq>\n"
      "       <rdf:li rdf:parseType='Resource' pdfaProperty:name=' a '/>\n"
      "       <rdf:li><rdf:Description><pdfaProperty:name>b</pdfaProperty:name></rdf:Description></rdf:li>\n"
      "      </rdf:Seq>\n"
      "     </pdfaSchema:property>\n"
      "    </rdf:li>\n"
      "    <rdf:li rdf:parseType='Literal'><pdfaSchema:namespaceURI>urn:skipped</pdfaSchema:namespaceURI></rdf:li>\n"
      "    <rdf:li><rdf:Description pdfaSchema:namespaceURI='urn:two'/></rdf:li>\n"
      "   </rdf:Bag>\n"
      "  </pdfaExtension:schemas>"));
  const ParsedPacket packet = parsed(text);
  ASSERT_TRUE(packet.extension.has_value());
  const ExtensionSchemas& extension = *packet.extension;
  // The Literal item is not a structure, so it is skipped and "urn:two" moves up to index 1.
  ASSERT_EQ(extension.schemas.size(), 2u);
  // White space around the namespace is trimmed, and so is that around the property name ' a '
  // below.
  EXPECT_EQ(extension.schemas[0].namespace_uri, "urn:one");
  // The first name comes from an attribute and the second from an element inside rdf:Description;
  // both forms land in one list, in document order.
  EXPECT_EQ(extension.schemas[0].property_names, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(extension.schemas[0].properties_insertion.has_value());
  // The 9 is the length of "</rdf:li>". The search string includes the Seq's end tag, so it finds
  // the last item of the inner list and not an earlier one.
  EXPECT_EQ(extension.schemas[0].properties_insertion->offset, text.find("</rdf:li>\n      </rdf:Seq>") + 9);
  EXPECT_EQ(extension.schemas[0].properties_insertion->indentation, "\n       ");
  // pdfaProperty is declared on the schemas element several levels up, so the scope has to carry
  // the declarations of the ancestors.
  EXPECT_EQ(resolve_namespace_prefix(extension.schemas[0].properties_insertion->scope, "pdfaProperty"),
            xmp_ns::kPdfaProperty);
  EXPECT_EQ(extension.schemas[1].namespace_uri, "urn:two");
  EXPECT_TRUE(extension.schemas[1].property_names.empty());
  // This schema has no property list, so there is no place to add to one.
  EXPECT_FALSE(extension.schemas[1].properties_insertion.has_value());
  ASSERT_TRUE(extension.bag_insertion.has_value());
  // The same rule one level out: new schemas go after the last item of the outer Bag, with the
  // seven spaces of the inner items giving way to four.
  EXPECT_EQ(extension.bag_insertion->offset, text.find("</rdf:li>\n   </rdf:Bag>") + 9);
  EXPECT_EQ(extension.bag_insertion->indentation, "\n    ");
  // The schemas element is an ordinary property too, an array of structures.
  ASSERT_EQ(packet.properties.size(), 1u);
  ASSERT_NE(packet.properties[0].value.as_array(), nullptr);
  // All three items are counted here, also the Literal one that the schema list leaves out.
  EXPECT_EQ(packet.properties[0].value.as_array()->items.size(), 3u);
  EXPECT_NE(packet.properties[0].value.as_array()->items[0].value.as_raw(), nullptr);
}

}  // namespace
}  // namespace osmirapdf::model
