/*
 * Checks the packet writer on small packets whose exact output is spelled out. Most tests parse a
 * packet, fill in its edits, call write_packet and compare the bytes and the report. The writer
 * normally splices the edits into the old text and lets the padding take up the difference; where
 * that cannot work it writes the packet whole and gives the reason. The first tests cover the
 * helpers for escaping, value texts and prefixes, the last ones the descriptions that a PDF/A
 * packet needs for private properties.
 */
#include "osmirapdf/model/xmp_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "osmirapdf/model/pdfa_extension.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/testing/xml_check.hpp"
#include "support/xmp.hpp"

namespace osmirapdf::model {
namespace {

using namespace std::string_literals;
using osmirapdf::testing::expat_accepts;
using testing::parsed;

constexpr std::string_view kDc = "xmlns:dc='http://purl.org/dc/elements/1.1/'";
constexpr std::string_view kPdfNs = "xmlns:pdf='http://ns.adobe.com/pdf/1.3/'";
// Written with apostrophes, unlike the writer's own header, so a kept header can be told from a
// replaced one. The line feed after the header is where the header test cuts.
const std::string kHead =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
    " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
// Begins with a line feed, so a body must not end with one.
const std::string kTail = "\n </rdf:RDF>\n</x:xmpmeta>";
const std::string kTrailer = "<?xpacket end='w'?>";
// Two thousand bytes of padding that begin and end with a line feed.
const std::string kPadding = "\n" + std::string(1998, ' ') + "\n";

// The default padding has room for the edits of the splice tests; tests about a lack of room pass
// their own.
std::string writable_packet(std::string_view body, std::string_view padding = kPadding,
                      std::string_view trailer = kTrailer) {
  return kHead + std::string(body) + kTail + std::string(padding) + std::string(trailer);
}

MetadataValue text(std::string value) { return MetadataValue{std::move(value)}; }

// The prefix is a wish: the writer takes another if the namespace already has one or the prefix is
// bound elsewhere.
void set_property(ParsedPacket& packet, std::string uri, std::string name, std::string prefix, XmpValue value) {
  packet.edits.property_edits[{std::move(uri), std::move(name)}] = PropertyEdit{std::move(prefix), std::move(value)};
}

XmpValue xmp_text(std::string value) { return XmpValue{XmpValue::Text{std::move(value)}}; }

// What every written packet must be: XML that expat reads and that our reader takes
// back.
void expect_readable(std::string_view bytes) {
  EXPECT_TRUE(expat_accepts(bytes)) << bytes;
  EXPECT_TRUE(parse_xmp_packet(bytes).has_value()) << bytes;
}

TEST(XmpWriterTest, EscapesAndValueTexts) {
  // Tab, line feed and carriage return become character references because an XML parser would
  // turn the raw characters into spaces within an attribute. The apostrophe stays, which is why
  // apostrophe-quoted attributes need the extra step seen in the splice cases.
  EXPECT_EQ(escape_xml("a&b<c>d\"e'f\tg\nh\ri"), "a&amp;b&lt;c&gt;d&quot;e'f&#x9;g&#xA;h&#xD;i");
  // Characters that XML 1.0 forbids even as references are dropped: two control characters and the
  // code points FFFE and FFFF. The valid two-byte character at the end is kept.
  EXPECT_EQ(escape_xml("x\x01y\xEF\xBF\xBEz\xEF\xBF\xBF\x0B\xC3\xA9"), "xyz\xC3\xA9");
  // An unfinished UTF-8 sequence turns into the replacement character, so the output is valid
  // UTF-8 in any case shown here.
  EXPECT_EQ(escape_xml("bad\xC3"), "bad\xEF\xBF\xBD");

  // The first field is the offset in minutes: 0 gives Z, 90 gives +01:30 and -300 gives -05:00.
  // Without an offset no zone is written, and a year below 1000 is padded to four digits.
  EXPECT_EQ(xmp_date_text({0, 2024, 3, 5, 7, 8, 9}), "2024-03-05T07:08:09Z");
  EXPECT_EQ(xmp_date_text({90, 2024, 3, 5, 7, 8, 9}), "2024-03-05T07:08:09+01:30");
  EXPECT_EQ(xmp_date_text({-300, 987, 12, 31, 23, 59, 0}), "0987-12-31T23:59:00-05:00");
  EXPECT_EQ(xmp_date_text({std::nullopt, 2024, 1, 2, 0, 0, 0}), "2024-01-02T00:00:00");

  // Reals are written without an exponent, as 1e-7 and 1e21 show, and a whole one loses its point.
  // Infinity has no such form, and arrays and language alternatives have no single text, so they
  // give no value.
  const std::vector<std::pair<XmpValue, std::optional<std::string>>> values = {
      {xmp_text("t"), "t"},
      {XmpValue{XmpValue::Uri{"urn:u"}}, "urn:u"},
      {XmpValue{std::int64_t{-42}}, "-42"},
      {XmpValue{2.5}, "2.5"},
      {XmpValue{3.0}, "3"},
      {XmpValue{1e-7}, "0.0000001"},
      {XmpValue{1e21}, "1000000000000000000000"},
      {XmpValue{std::numeric_limits<double>::infinity()}, std::nullopt},
      {XmpValue{true}, "True"},
      {XmpValue{false}, "False"},
      {XmpValue{syntax::PdfDate{0, 2024, 3, 5, 7, 8, 9}}, "2024-03-05T07:08:09Z"},
      {XmpValue{XmpValue::LangAlt{{{"en", "x"}}}}, std::nullopt},
      {XmpValue{XmpValue::Seq{{xmp_text("a")}}}, std::nullopt},
      {XmpValue{XmpValue::Bag{}}, std::nullopt},
  };
  for (const auto& [value, expected] : values) EXPECT_EQ(xmp_value_text(value), expected);

  // A list is joined into one string here, while the packet itself gets one item for each entry.
  EXPECT_EQ(entry_value_text(MetadataValue{MetadataValue::List{{"A", "B", "C"}}}), "A; B; C");
  EXPECT_EQ(entry_value_text(MetadataValue{syntax::PdfDate{std::nullopt, 2024, 1, 2, 3, 4, 5}}),
            "2024-01-02T03:04:05");
}

TEST(XmpWriterTest, PrefixChoices) {
  // The starting point: t is taken, t1 is bound to nothing, r is RDF, and t2 has been added but
  // not yet written out.
  const NamespaceScope scope = push_scope(nullptr, std::vector<NamespaceDecl>{{"t", "urn:other"}, {"t1", ""}, {"r", std::string(xmp_ns::kRdf)}});
  std::vector<NamespaceDecl> added{{"t2", "urn:x"}};
  // "t1" is bound to the empty URI, which counts as free.
  EXPECT_EQ(free_prefix(scope, added, "t"), "t1");
  // A namespace that already has a prefix keeps it, be it among the added ones or in the scope;
  // the preferred prefix then plays no part, as q shows in the next check.
  EXPECT_EQ(prefix_for_namespace(scope, added, "urn:x", "t"), "t2");
  EXPECT_EQ(prefix_for_namespace(scope, added, "urn:other", "q"), "t");
  // A namespace without a prefix gets a free one, and the call appends the declaration to added.
  // The caller has to write that list out, or the prefix would stay undeclared.
  EXPECT_EQ(prefix_for_namespace(scope, added, "urn:new", "t"), "t1");
  EXPECT_EQ(added.back(), (NamespaceDecl{"t1", "urn:new"}));
  // The existing prefix r is found, so nothing named rdf is added.
  EXPECT_EQ(rdf_prefix(scope, added, false), "r");

  // RDF as the default namespace serves a shared key's value, never anything else.
  const NamespaceScope by_default = push_scope(nullptr, std::vector<NamespaceDecl>{{"", std::string(xmp_ns::kRdf)}});
  std::vector<NamespaceDecl> none;
  // The empty string is a real answer here: elements without a prefix are in RDF already.
  EXPECT_EQ(rdf_prefix(by_default, none, true), "");
  EXPECT_TRUE(none.empty());
  // An XML attribute without a prefix belongs to no namespace, so markup with rdf:resource or
  // rdf:parseType cannot rely on the default one. The call adds a declaration of rdf instead.
  EXPECT_EQ(rdf_prefix(by_default, none, false), "rdf");
  EXPECT_EQ(namespace_declarations_text(none), " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"");
  // The URI is escaped like other attribute values, and an empty prefix gives a plain xmlns.
  EXPECT_EQ(namespace_declarations_text(std::vector<NamespaceDecl>{{"", "a&\"b"}}), " xmlns=\"a&amp;&quot;b\"");
}

TEST(XmpWriterTest, NewEmptyPacketIsTheFixedText) {
  const ParsedPacket packet = new_empty_packet();
  ASSERT_EQ(packet.blocks.size(), 1u);
  ASSERT_EQ(packet.properties.size(), 1u);
  EXPECT_EQ(packet.properties[0].local_name, "format");
  EXPECT_TRUE(packet.text.starts_with(std::string(kXmpPacketHeader) + "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"));
  EXPECT_NE(packet.text.find("  <rdf:Description rdf:about=\"\"\n    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                             "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                             "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
                             "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">\n"
                             "   <dc:format>application/pdf</dc:format>\n  </rdf:Description>\n </rdf:RDF>\n"
                             "</x:xmpmeta>\n\n"),
            std::string::npos);
  // Pins the layout of the padding: lines of 99 spaces and a line feed, then a shorter last line.
  // With line feeds at positions 1, 101 and so on up to 2001, 2048 characters leave 47 for the
  // last line, which are the 46 spaces and the final line feed.
  EXPECT_TRUE(packet.text.ends_with(std::string(99, ' ') + "\n" + std::string(46, ' ') + "\n<?xpacket end=\"w\"?>"));
  EXPECT_TRUE(expat_accepts(packet.text));
  // The fixed text has to be its own source, so that writing it without edits changes nothing.
  EXPECT_EQ(write_packet(packet).bytes, packet.source);
}

// One case of the splice path: a Description block, the edits, and the block as
// written; the padding takes up the difference, so the length stays.
struct SpliceCase {
  std::string name;
  // Stands between kHead and kTail, so it starts with its own indentation and has no line feed at
  // the end.
  std::string body;
  // Sets edits on the parsed packet; the writer sees them when the test calls it afterwards.
  std::function<void(ParsedPacket&)> edit;
  // Quotes matter: spliced-in markup uses double quotes, while untouched text keeps the
  // apostrophes of the input.
  std::string expected;
};

TEST(XmpWriterTest, SplicesChangeOnlyTheEditedProperties) {
  // A block with dc declared and one property, left open so that the cases can add properties
  // before end.
  const std::string dc_block = "  <rdf:Description rdf:about='' " + std::string(kDc) + ">\n   <dc:format>application/pdf</dc:format>";
  const std::string end = "\n  </rdf:Description>";
  // The first case keeps the attribute's apostrophes, so the new value needs &apos; besides the
  // usual escapes, and its control character is dropped. In the second, en had the same text as
  // the default and follows it, de keeps B, and the item without a language goes. In the third, a
  // language alternative cannot be held by an attribute, so the attribute is cut out with the
  // white space before it and an element is added at the end of the block.
  const std::vector<SpliceCase> cases = {
      {"attribute in apostrophes",
       "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + "\n    pdf:Producer='Old'>" + end,
       [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Producer] = text("It's \"new\"\tnow\x01"); },
       "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + "\n    pdf:Producer='It&apos;s &quot;new&quot;&#x9;now'>" + end},
      {"language alternative keeps its other languages",
       dc_block + "\n   <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>A</rdf:li><rdf:li xml:lang='en'>A</rdf:li>"
                  "<rdf:li xml:lang='de'>B</rdf:li><rdf:li>C</rdf:li></rdf:Alt></dc:title>" + end,
       [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Title] = text("New"); },
       dc_block + "\n   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li><rdf:li xml:lang=\"en\">New</rdf:li>"
                  "<rdf:li xml:lang=\"de\">B</rdf:li></rdf:Alt></dc:title>" + end},
      {"an attribute that needs an element moves to the end of its block",
       "  <rdf:Description rdf:about='' " + std::string(kDc) + "\n    dc:title='Old'>\n   <dc:format>application/pdf</dc:format>" + end,
       [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Title] = text("New"); },
       "  <rdf:Description rdf:about='' " + std::string(kDc) + ">\n   <dc:format>application/pdf</dc:format>"
       "\n   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>" + end},
      {"authors, a removal and a later duplicate",
       dc_block + "\n   <dc:creator>Old</dc:creator>\n   <dc:creator>Older</dc:creator>" + end,
       [](ParsedPacket& p) {
         // The new value takes the place of the first dc:creator, and the second element is cut,
         // as it would otherwise remain as a stale duplicate.
         p.edits.key_edits[MetadataKey::Author] = MetadataValue{MetadataValue::List{{"A", "B & C"}}};
         // The removal also takes the line feed and indentation in front of the element, so no
         // blank line is left behind.
         p.edits.property_edits[{std::string(xmp_ns::kDublinCore), "format"}] = std::nullopt;
       },
       "  <rdf:Description rdf:about='' " + std::string(kDc) + ">"
       "\n   <dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B &amp; C</rdf:li></rdf:Seq></dc:creator>" + end},
      {"a new namespace is declared on the first block",
       dc_block + end,
       [](ParsedPacket& p) { set_property(p, "urn:t", "note", "t", xmp_text("n")); },
       "  <rdf:Description rdf:about='' " + std::string(kDc) + " xmlns:t=\"urn:t\">\n   <dc:format>application/pdf</dc:format>"
       "\n   <t:note>n</t:note>" + end},
      {"a preferred prefix bound elsewhere gets a number",
       "  <rdf:Description rdf:about='' xmlns:t='urn:other'>\n   <t:x>1</t:x>" + end,
       [](ParsedPacket& p) { set_property(p, "urn:t", "note", "t", xmp_text("n")); },
       "  <rdf:Description rdf:about='' xmlns:t='urn:other' xmlns:t1=\"urn:t\">\n   <t:x>1</t:x>\n   <t1:note>n</t1:note>" + end},
      {"a new property goes to the block that declares its namespace",
       dc_block + end + "\n  <rdf:Description rdf:about='' " + std::string(kPdfNs) + " pdf:Producer='x'/>",
       [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Keywords] = text("k"); },
       dc_block + end + "\n  <rdf:Description rdf:about='' " + std::string(kPdfNs) +
           " pdf:Producer='x'>\n   <pdf:Keywords>k</pdf:Keywords>" + end},
      {"values of every kind",
       dc_block + end,
       [](ParsedPacket& p) {
         // The five properties share the namespace urn:t, which is declared once on the block.
         // Array items are written as plain text in rdf:li.
         set_property(p, "urn:t", "a", "t", XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}, XmpValue{std::int64_t{2}}}}});
         // A URI within an array becomes an rdf:resource attribute on an empty rdf:li.
         set_property(p, "urn:t", "b", "t", XmpValue{XmpValue::Bag{{XmpValue{XmpValue::Uri{"urn:1"}}}}});
         // The default language is given second but written first. It is recognised without regard
         // to case and keeps the spelling it was given.
         set_property(p, "urn:t", "c", "t", XmpValue{XmpValue::LangAlt{{{"de", "D"}, {"X-Default", "X"}}}});
         // A URI alone becomes an attribute of the property's own element, and its ampersand is
         // escaped there.
         set_property(p, "urn:t", "d", "t", XmpValue{XmpValue::Uri{"http://e/?a=1&b=2"}});
         set_property(p, "urn:t", "e", "t", XmpValue{0.5});
       },
       "  <rdf:Description rdf:about='' " + std::string(kDc) + " xmlns:t=\"urn:t\">\n   <dc:format>application/pdf</dc:format>"
       "\n   <t:a><rdf:Seq><rdf:li>1</rdf:li><rdf:li>2</rdf:li></rdf:Seq></t:a>"
       "\n   <t:b><rdf:Bag><rdf:li rdf:resource=\"urn:1\"/></rdf:Bag></t:b>"
       "\n   <t:c><rdf:Alt><rdf:li xml:lang=\"X-Default\">X</rdf:li><rdf:li xml:lang=\"de\">D</rdf:li></rdf:Alt></t:c>"
       "\n   <t:d rdf:resource=\"http://e/?a=1&amp;b=2\"/>"
       "\n   <t:e>0.5</t:e>" + end},
      {"an element keeps its own declarations and prefix",
       "  <rdf:Description rdf:about=''>\n   <d:title xmlns:d='http://purl.org/dc/elements/1.1/'>Old</d:title>" + end,
       [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Title] = text("New"); },
       "  <rdf:Description rdf:about=''>\n   <d:title xmlns:d=\"http://purl.org/dc/elements/1.1/\"><rdf:Alt>"
       "<rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></d:title>" + end},
  };
  for (const SpliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = writable_packet(c.body);
    ParsedPacket packet = parsed(input);
    c.edit(packet);
    const WriterReport report = write_packet(packet);
    // The message reads through the optional reason. It is evaluated just when the assertion
    // fails, and a whole rewrite is what sets the reason.
    ASSERT_FALSE(report.rewritten_whole) << static_cast<int>(*report.whole_rewrite_reason);
    const std::string expected_start = kHead + c.expected + kTail;
    // Compares up to the end of kTail, since the padding after that has a length that depends on
    // the edit.
    EXPECT_EQ(report.bytes.substr(0, expected_start.size()), expected_start);
    // The padding makes up for growth and shrinkage alike, so the packet still fits the space it
    // came from.
    EXPECT_EQ(report.bytes.size(), input.size());
    EXPECT_TRUE(report.bytes.ends_with(kTrailer));
    expect_readable(report.bytes);
  }
}

TEST(XmpWriterTest, PaddingAbsorbsTheChangeOrGrows) {
  // Producer is an attribute, so the text grows or shrinks by exactly the difference in length
  // between the old and the new value. That makes the sums below easy to follow.
  const std::string body = "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + " pdf:Producer='Old'/>";
  // Parses afresh on each call, so one case does not see the edit of another.
  auto written = [&](std::string padding, std::string producer) {
    ParsedPacket packet = parsed(writable_packet(body, padding));
    packet.edits.key_edits[MetadataKey::Producer] = text(std::move(producer));
    return write_packet(packet).bytes;
  };
  // Builds the expected bytes from a value and the padding that should be left; header, body and
  // trailer stay as they were.
  auto with = [&](std::string producer, std::string padding) {
    return kHead + "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + " pdf:Producer='" + producer + "'/>" +
           kTail + padding + kTrailer;
  };
  // Five bytes more: the padding's first character and its last 1994.
  EXPECT_EQ(written(kPadding, "Old12345"), with("Old12345", "\n" + std::string(1993, ' ') + "\n"));
  // Three bytes fewer: new padding of positions 1 to 3 in front of the old.
  EXPECT_EQ(written(kPadding, ""), with("", "\n \n" + kPadding));
  // Exactly the padding's length more: no padding left.
  EXPECT_EQ(written("  ", "Old.."), with("Old..", ""));
  // No room: 2048 new padding characters take the old padding's place.
  EXPECT_EQ(written("  ", "Old..."), with("Old...", xmp_padding(1, 2048, 2048)));
  // No padding and no trailer: the text alone.
  ParsedPacket bare = parsed(kHead + body + kTail);
  // With no trailer there is no room to keep, so the text may simply grow and no padding is added.
  bare.edits.key_edits[MetadataKey::Producer] = text("A longer producer");
  EXPECT_EQ(write_packet(bare).bytes,
            kHead + "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + " pdf:Producer='A longer producer'/>" + kTail);
}

TEST(XmpWriterTest, HeaderStatingBytesOrEncodingIsReplaced) {
  const std::string body = "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + " pdf:Producer='Old'/>";
  // A stated byte count or encoding could be wrong after an edit, so such a header gives way to
  // the standard one. A header with neither is kept to the byte, apostrophes included.
  for (const auto& [header, replaced] : {std::pair{"<?xpacket begin='' bytes='900'?>", true},
                                         std::pair{"<?xpacket begin='' encoding='UTF-8'?>", true},
                                         std::pair{"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>", false}}) {
    std::string input = writable_packet(body);
    // Replaces everything in front of the first line feed, which is exactly the header line of
    // kHead.
    input.replace(0, input.find('\n'), header);
    ParsedPacket packet = parsed(input);
    packet.edits.key_edits[MetadataKey::Producer] = text("New");
    const std::string out = write_packet(packet).bytes;
    EXPECT_EQ(out.starts_with(kXmpPacketHeader), replaced) << header;
    EXPECT_EQ(out.starts_with(header), !replaced) << header;
  }
}

TEST(XmpWriterTest, UnchangedPacketsComeBackByteForByte) {
  const std::string body = "  <rdf:Description rdf:about='' " + std::string(kPdfNs) + " pdf:Producer='Old'/>";
  // With an edit, the second and third packets would have to be written whole, being read-only and
  // UTF-16. Without one they come back as they are, and no rewrite is reported.
  for (const std::string& bytes : {writable_packet(body), writable_packet(body, "", "<?xpacket end='r'?>"),
                                   testing::utf16(writable_packet(body), false, true)}) {
    const ParsedPacket packet = parsed(bytes);
    const WriterReport report = write_packet(packet);
    EXPECT_EQ(report.bytes, bytes);
    EXPECT_FALSE(report.rewritten_whole);
    // Lists what was written, so it stays empty when there was nothing to edit.
    EXPECT_TRUE(report.written.empty());
  }
}

TEST(XmpWriterTest, ReadOnlyPacketIsRewrittenWholeKeepingUntouchedProperties) {
  // The input is uneven on purpose of comparison: one block lacks rdf:about, one property is an
  // attribute, a comment stands between the blocks and the second block is on a single line.
  const std::string input =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='T'>\n"
      " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "  <rdf:Description " + std::string(kDc) + " " + std::string(kPdfNs) + " pdf:Producer='P' xml:lang='en'>\n"
      "   <dc:format>application/pdf</dc:format>\n"
      "   <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></dc:title>\n"
      "  </rdf:Description>\n"
      "  <!-- note -->\n"
      "  <rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:CreatorTool>C &amp; D</xmp:CreatorTool></rdf:Description>\n"
      " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='r'?>";
  ParsedPacket packet = parsed(input);
  packet.edits.key_edits[MetadataKey::Title] = text("New");
  // A removal, which drops the attribute from its block but leaves the declaration of pdf in
  // place.
  packet.edits.key_edits[MetadataKey::Producer] = std::nullopt;
  set_property(packet, "urn:t", "note", "t", xmp_text("n"));
  const WriterReport report = write_packet(packet);
  EXPECT_TRUE(report.rewritten_whole);
  EXPECT_EQ(report.whole_rewrite_reason, WholeRewriteReason::ReadOnly);
  // The rewrite rebuilds the frame and keeps the content: rdf:about is added where it was missing,
  // each property gets a line, and the comment moves behind the blocks. Names declared further out
  // are repeated where needed, while source text such as xml:lang='en' and C &amp; D comes over
  // unchanged. The toolkit attribute of x:xmpmeta is not carried over.
  EXPECT_EQ(report.bytes,
            std::string(kXmpPacketHeader) +
                "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                " <rdf:RDF xmlns:x=\"adobe:ns:meta/\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                "  <rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
                " xmlns:t=\"urn:t\" rdf:about=\"\" xml:lang='en'>\n"
                "   <dc:format>application/pdf</dc:format>\n"
                "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New</rdf:li></rdf:Alt></dc:title>\n"
                "   <t:note>n</t:note>\n"
                "  </rdf:Description>\n"
                "  <rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" rdf:about=''>\n"
                "   <xmp:CreatorTool>C &amp; D</xmp:CreatorTool>\n"
                "  </rdf:Description>\n"
                "  <!-- note -->\n"
                " </rdf:RDF>\n</x:xmpmeta>\n" +
                xmp_padding(1, 2048, 2048) + "<?xpacket end=\"w\"?>");
  // Two entries for three edits, because the removed Producer is not counted as written.
  ASSERT_EQ(report.written.size(), 2u);
  // An edit made by key is reported with a pointer to that key's shared entry, so the addresses
  // are compared.
  EXPECT_EQ(report.written[0].edit.key, &metadata_key_info(MetadataKey::Title));
  // A property edit reports the prefix actually used.
  EXPECT_EQ(report.written[1].prefix, "t");
  expect_readable(report.bytes);

  // A packet read from UTF-16 comes out as UTF-8 with the standard header.
  ParsedPacket wide = parsed(testing::utf16(writable_packet("  <rdf:Description rdf:about='' " + std::string(kPdfNs) + "/>"), true, true));
  // The block closes itself and has no property, so the rewrite has to open it to hold the new
  // element.
  wide.edits.key_edits[MetadataKey::Producer] = text("P");
  const WriterReport rewritten = write_packet(wide);
  EXPECT_EQ(rewritten.whole_rewrite_reason, WholeRewriteReason::Utf16Source);
  EXPECT_TRUE(rewritten.bytes.starts_with(kXmpPacketHeader));
  EXPECT_NE(rewritten.bytes.find("   <pdf:Producer>P</pdf:Producer>\n"), std::string::npos);
  expect_readable(rewritten.bytes);
}

TEST(XmpWriterTest, SplicesThatCannotWorkFallBackToTheWholeRewrite) {
  struct Case {
    std::string name;
    std::string body;
    std::function<void(ParsedPacket&)> edit;
    WholeRewriteReason reason;
  };
  // The title begins and ends with a two-byte character, which gives the last case a character to
  // split.
  const std::string block = "  <rdf:Description rdf:about='' " + std::string(kDc) +
                            ">\n   <dc:format>application/pdf</dc:format>\n   <dc:title>\xC3\xA9t\xC3\xA9</dc:title>\n  </rdf:Description>";
  // Captured by reference in some of the cases, so it has to live as long as the list does.
  auto title = [](ParsedPacket& p) { p.edits.key_edits[MetadataKey::Title] = text("New"); };
  // Apart from the empty body and the overlap, the cases alter the parsed packet by hand, so that
  // its offsets or flags no longer fit its text. In the first, properties[1] is dc:title, after
  // dc:format, and is made to point at block 7 although there is one block.
  const std::vector<Case> cases = {
      {"a block index out of range", block, [&](ParsedPacket& p) { p.properties[1].block = 7; title(p); },
       WholeRewriteReason::BlockOutOfRange},
      {"no block for a new property", "", title, WholeRewriteReason::NoBlock},
      {"a self-closing block that does not end in />", block,
       [&](ParsedPacket& p) {
         // Adding to a self-closing block means replacing its final /> with an opened form, but
         // this block really ends in a closing tag.
         p.blocks[0].self_closing = true;
         set_property(p, "urn:t", "note", "t", xmp_text("n"));
       },
       WholeRewriteReason::SelfClosingBlockEnd},
      {"overlapping splices", block,
       [&](ParsedPacket& p) {
         // The key Title and the property dc:title are the same element, so both edits want to
         // replace the same span.
         title(p);
         set_property(p, std::string(xmp_ns::kDublinCore), "title", "dc", xmp_text("other"));
       },
       WholeRewriteReason::OverlappingSplices},
      {"a splice into the padding", block,
       [&](ParsedPacket& p) {
         // Ten bytes in front of the trailer lies within the 2000 bytes of padding, whose length
         // the writer adjusts itself.
         p.blocks[0].insertion_offset = p.text.size() - kTrailer.size() - 10;
         set_property(p, "urn:t", "note", "t", xmp_text("n"));
       },
       WholeRewriteReason::SpliceIntoPadding},
      {"a split character", block,
       [&](ParsedPacket& p) {
         // One byte past the start of the two-byte character is between its two bytes; inserting
         // there would break the UTF-8.
         p.blocks[0].insertion_offset = p.text.find("\xC3\xA9t") + 1;
         set_property(p, "urn:t", "note", "t", xmp_text("n"));
       },
       WholeRewriteReason::SplitCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedPacket packet = parsed(writable_packet(c.body));
    c.edit(packet);
    const WriterReport report = write_packet(packet);
    EXPECT_TRUE(report.rewritten_whole);
    EXPECT_EQ(report.whole_rewrite_reason, c.reason);
    // A fallback still has to give a packet that can be read, whatever the reason for it.
    expect_readable(report.bytes);
    const ParsedPacket again = parsed(report.bytes);
    // The untouched property survives the fallback. The empty body never had one, so there it has
    // to be missing.
    EXPECT_EQ(property_text(again, xmp_ns::kDublinCore, "format"), c.body.empty() ? std::nullopt : std::optional<std::string_view>("application/pdf"));
  }
}

TEST(XmpWriterTest, DescriptionTypesAndExemptions) {
  // An array's name adds the type of its items, as in Seq Integer; an empty one has no item to go
  // by and counts as Text.
  const std::vector<std::pair<XmpValue, std::string>> types = {
      {xmp_text("a"), "Text"},
      {XmpValue{XmpValue::Uri{"u"}}, "URI"},
      {XmpValue{std::int64_t{1}}, "Integer"},
      {XmpValue{1.5}, "Real"},
      {XmpValue{true}, "Boolean"},
      {XmpValue{syntax::PdfDate{}}, "Date"},
      {XmpValue{XmpValue::LangAlt{}}, "Lang Alt"},
      {XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}}}}, "Seq Integer"},
      {XmpValue{XmpValue::Bag{}}, "Bag Text"},
  };
  for (const auto& [value, name] : types) EXPECT_EQ(value_type_name(value), name);

  // Here the types have to be read from markup rather than from typed values, so there is less to
  // go by.
  const ParsedPacket packet = parsed(writable_packet(
      "  <rdf:Description rdf:about='' xmlns:t='urn:t'>\n"
      "   <t:a><rdf:Alt><rdf:li xml:lang='en'>x</rdf:li></rdf:Alt></t:a>\n"
      "   <t:b><rdf:Alt><rdf:li xml:lang='en'>x</rdf:li><rdf:li>y</rdf:li></rdf:Alt></t:b>\n"
      "   <t:c><rdf:Alt/></t:c>\n"
      "   <t:d><rdf:Seq><rdf:li><rdf:Bag/></rdf:li></rdf:Seq></t:d>\n"
      "   <t:e rdf:resource='urn:x'/>\n"
      "   <t:f><rdf:Bag><rdf:li>1</rdf:li></rdf:Bag></t:f>\n"
      "  </rdf:Description>"));
  std::vector<std::optional<std::string>> read;
  for (const PacketProperty& property : packet.properties) read.push_back(property_value_type_name(property.value));
  // An Alt counts as Lang Alt if no item lacks a language, which holds for the empty one too; the
  // item y turns t:b into Alt Text. Nested arrays and rdf:resource have no type name. The 1 in the
  // last Bag is still Text, since the markup does not tell it from a number.
  EXPECT_EQ(read, (std::vector<std::optional<std::string>>{"Lang Alt", "Alt Text", "Lang Alt", std::nullopt,
                                                           std::nullopt, "Bag Text"}));

  std::vector<PropertyDescription> list;
  // Of the four calls one leaves an entry. Dublin Core and the PDF/A identification are exempt,
  // and the last call names the same namespace and property as the third, so the first description
  // stands despite the other prefix and type.
  record_description(packet, list, {std::string(xmp_ns::kDublinCore), "dc", "x", "Text"});
  record_description(packet, list, {std::string(xmp_ns::kPdfaId), "pdfaid", "x", "Text"});
  record_description(packet, list, {"urn:t", "t", "x", "Text"});
  record_description(packet, list, {"urn:t", "u", "x", "Integer"});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].prefix, "t");
}

// A packet that claims PDF/A-2B, with or without an extension schema of urn:t.
std::string pdfa_packet(bool with_schema) {
  // Stays empty without a schema, so both forms share the rest of the packet.
  std::string extension;
  if (with_schema) {
    // The one schema lists a single property, old, and gives neither a prefix nor a value type.
    // Its line feeds and indentation are the model for items inserted later.
    extension =
        "\n   <pdfaExtension:schemas>\n    <rdf:Bag>\n     <rdf:li rdf:parseType='Resource'>\n"
        "      <pdfaSchema:namespaceURI>urn:t</pdfaSchema:namespaceURI>\n      <pdfaSchema:property>\n       <rdf:Seq>\n"
        "        <rdf:li rdf:parseType='Resource'><pdfaProperty:name>old</pdfaProperty:name></rdf:li>\n"
        "       </rdf:Seq>\n      </pdfaSchema:property>\n     </rdf:li>\n    </rdf:Bag>\n   </pdfaExtension:schemas>";
  }
  // The extension prefixes are declared in both forms, so new descriptions need no declarations of
  // their own and the expected text can leave them out.
  return writable_packet(
      "  <rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' " + std::string(kDc) +
      "\n    xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/' xmlns:pdfaSchema='http://www.aiim.org/pdfa/ns/schema#'"
      "\n    xmlns:pdfaProperty='http://www.aiim.org/pdfa/ns/property#'>\n"
      "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>" + extension +
      "\n  </rdf:Description>");
}

TEST(XmpWriterTest, PdfaPacketsDescribeNewPrivateProperties) {
  // Without extension schemas: a new schemas property with one schema.
  ParsedPacket bare = parsed(pdfa_packet(false));
  // Of the three properties, note alone is private. The text expected below closes the Bag after
  // one schema with one property, which shows that dc:source and pdfaid:amd were not described.
  set_property(bare, "urn:my", "note", "my", xmp_text("n"));
  set_property(bare, std::string(xmp_ns::kDublinCore), "source", "dc", xmp_text("s"));
  set_property(bare, std::string(xmp_ns::kPdfaId), "amd", "pdfaid", xmp_text("1"));
  const WriterReport added = write_packet(bare);
  EXPECT_FALSE(added.rewritten_whole);
  EXPECT_NE(added.bytes.find(
                "\n   <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
                "<pdfaSchema:schema>Properties in the my namespace</pdfaSchema:schema>"
                "<pdfaSchema:namespaceURI>urn:my</pdfaSchema:namespaceURI><pdfaSchema:prefix>my</pdfaSchema:prefix>"
                "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>note</pdfaProperty:name>"
                "<pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>"
                "<pdfaProperty:description>my:note</pdfaProperty:description></rdf:li></rdf:Seq></pdfaSchema:property>"
                "</rdf:li></rdf:Bag></pdfaExtension:schemas>\n  </rdf:Description>"),
            std::string::npos)
      << added.bytes;
  expect_readable(added.bytes);
  const ParsedPacket reread = parsed(added.bytes);
  ASSERT_TRUE(reread.extension.has_value());
  ASSERT_EQ(reread.extension->schemas.size(), 1u);
  // Reading the output back shows that the new markup is understood as a schema, not just that it
  // is well formed.
  EXPECT_EQ(reread.extension->schemas[0].property_names, std::vector<std::string>{"note"});

  // With a schema for the namespace: one property item in its Seq, with its indentation;
  // a property it already lists is not described again.
  ParsedPacket listed = parsed(pdfa_packet(true));
  // One item is new to the schema and the other is already listed there. The type is taken from
  // the first item of the value, hence Seq Integer.
  set_property(listed, "urn:t", "new", "t", XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}}}});
  set_property(listed, "urn:t", "old", "t", xmp_text("o"));
  const WriterReport inserted = write_packet(listed);
  // The new item follows old with the same eight spaces of indentation, in front of the Seq's
  // closing tag.
  EXPECT_NE(inserted.bytes.find(
                "<pdfaProperty:name>old</pdfaProperty:name></rdf:li>\n        <rdf:li rdf:parseType=\"Resource\">"
                "<pdfaProperty:name>new</pdfaProperty:name><pdfaProperty:valueType>Seq Integer</pdfaProperty:valueType>"
                "<pdfaProperty:category>external</pdfaProperty:category>"
                "<pdfaProperty:description>t:new</pdfaProperty:description></rdf:li>\n       </rdf:Seq>"),
            std::string::npos)
      << inserted.bytes;
  // The listed item has no valueType after its name, so finding one would mean that old had been
  // described a second time.
  EXPECT_EQ(inserted.bytes.find("<pdfaProperty:name>old</pdfaProperty:name><pdfaProperty:valueType>"), std::string::npos);
  // Both the properties and the description fit into the padding.
  EXPECT_EQ(inserted.bytes.size(), listed.text.size());
  expect_readable(inserted.bytes);

  // A new namespace beside the schema: one schema item at the Bag's insertion point.
  ParsedPacket beside = parsed(pdfa_packet(true));
  // The schema in the packet is for urn:t, so urn:u needs one of its own.
  set_property(beside, "urn:u", "v", "u", xmp_text("v"));
  const WriterReport schema = write_packet(beside);
  EXPECT_NE(schema.bytes.find("</rdf:li>\n     <rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>Properties in the u namespace"),
            std::string::npos);
  expect_readable(schema.bytes);

  // Without a PDF/A claim nothing is described.
  ParsedPacket plain = parsed(writable_packet("  <rdf:Description rdf:about=''/>"));
  set_property(plain, "urn:my", "note", "my", xmp_text("n"));
  EXPECT_EQ(write_packet(plain).bytes.find("pdfaExtension"), std::string::npos);
}

TEST(XmpWriterTest, FullModeDescribesThePacketsOtherProperties) {
  std::string text = pdfa_packet(false);
  // Replacing zero characters inserts the text in front of the block's end. Both properties
  // declare t themselves, so the block has no such declaration.
  text.replace(text.find("\n  </rdf:Description>"), 0,
               "\n   <t:a xmlns:t='urn:t'><rdf:Alt><rdf:li xml:lang='en'>x</rdf:li><rdf:li>y</rdf:li></rdf:Alt></t:a>"
               "\n   <t:b xmlns:t='urn:t'><rdf:Seq><rdf:li><rdf:Bag/></rdf:li></rdf:Seq></t:b>");
  ParsedPacket packet = parsed(text);
  // Without this flag just the edited properties are described; with it, those already in the
  // packet are too, even though nothing is edited here.
  packet.edits.rewrite = true;
  const WriterReport report = write_packet(packet);
  // Despite its name the flag does not force a whole rewrite: the descriptions are spliced in like
  // other changes.
  EXPECT_FALSE(report.rewritten_whole);
  EXPECT_NE(report.bytes.find("<pdfaProperty:name>a</pdfaProperty:name><pdfaProperty:valueType>Alt Text<"),
            std::string::npos);
  // The type of t:b cannot be named, as its items are arrays themselves, so it gets no
  // description.
  EXPECT_EQ(report.bytes.find("<pdfaProperty:name>b</pdfaProperty:name>"), std::string::npos);
  // The property that makes the PDF/A claim is exempt from being described.
  EXPECT_EQ(report.bytes.find("<pdfaProperty:name>part</pdfaProperty:name>"), std::string::npos);
  expect_readable(report.bytes);

  // The whole rewrite places the descriptions too.
  std::string marked_read_only(packet.text);
  // Searches from the end, because the trailer is the last place where the mark can stand.
  marked_read_only.replace(marked_read_only.rfind("'w'"), 3, "'r'");
  const ParsedPacket read_only = [&] {
    ParsedPacket p = parsed(marked_read_only);
    p.edits.rewrite = true;
    return p;
  }();
  const WriterReport whole = write_packet(read_only);
  EXPECT_TRUE(whole.rewritten_whole);
  // The three spaces show that the property was placed on a line of its own in the rebuilt block.
  EXPECT_NE(whole.bytes.find("   <pdfaExtension:schemas><rdf:Bag>"), std::string::npos);
  EXPECT_NE(whole.bytes.find("<pdfaProperty:name>a</pdfaProperty:name>"), std::string::npos);
  expect_readable(whole.bytes);
}

}  // namespace
}  // namespace osmirapdf::model
