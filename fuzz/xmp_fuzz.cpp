// Drives the XMP packet reader and writer over arbitrary bytes. Besides the sanitizers,
// it traps when a span of the parsed packet leaves its text or runs backwards, when a
// property names a block that does not exist, or when a refusal's position lies outside
// the bytes; it reads every metadata key and the packet's trailer as the writer would.
// Every packet that parses is written back: unchanged without edits, and with a fixed
// set of key edits, property edits, removals and the rewrite flag into a packet that
// our reader takes again, as expat does whenever it took the input.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "fuzz_target.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/model/xmp_writer.hpp"
#include "osmirapdf/testing/xml_check.hpp"

namespace xmp_fuzz {

namespace {

using namespace osmirapdf::model;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void check_span(const XmlSpan& span, std::size_t size) {
  check(span.start <= span.end && span.end <= size);
}

void check_node(const XmlNode& node, std::size_t size, std::size_t depth) {
  check(depth <= kXmpMaxOpenElements);
  check_span(node.span(), size);
  if (const XmlElement* element = node.element()) {
    check(element->start < element->start_tag_end && element->start_tag_end <= element->end);
    check(element->attributes.size() + element->declarations.size() <= kXmpMaxAttributes);
    for (const XmlAttribute& attribute : element->attributes) check_span(attribute.span, size);
    for (const XmlNode& child : element->children) check_node(child, size, depth + 1);
  }
}

// Each edit set once on its own copy of the packet.
void check_writes(const ParsedPacket& packet, std::string_view input) {
  check(write_packet(packet).bytes == input);
  const bool expat_took_input = osmirapdf::testing::expat_accepts(input);
  const std::string test = "http://example.org/osmira-test/";
  for (int set = 0; set < 4; ++set) {
    ParsedPacket edited = packet;
    PacketEdits& edits = edited.edits;
    switch (set) {
      case 0:
        edits.key_edits[MetadataKey::Title] = MetadataValue{std::string("T\x01 & <t>\t")};
        edits.key_edits[MetadataKey::Author] = MetadataValue{MetadataValue::List{{"A", "B'\""}}};
        edits.key_edits[MetadataKey::ModDate] = MetadataValue{osmirapdf::syntax::PdfDate{60, 2024, 2, 29, 1, 2, 3}};
        edits.key_edits[MetadataKey::Keywords] = std::nullopt;
        break;
      case 1:
        edits.property_edits[{test, "note"}] = PropertyEdit{"t", XmpValue{XmpValue::Text{"n'\""}}};
        edits.property_edits[{test, "list"}] =
            PropertyEdit{"rdf", XmpValue{XmpValue::Seq{{XmpValue{std::int64_t{1}}, XmpValue{0.25}}}}};
        edits.property_edits[{test, "link"}] = PropertyEdit{"x", XmpValue{XmpValue::Uri{"urn:&"}}};
        edits.property_edits[{std::string(xmp_ns::kDublinCore), "format"}] = std::nullopt;
        break;
      case 2:
        edits.key_edits[MetadataKey::Producer] = MetadataValue{std::string("P")};
        edits.property_edits[{test, "alt"}] =
            PropertyEdit{"", XmpValue{XmpValue::LangAlt{{{"de", "D"}, {"x-default", "X"}}}}};
        edits.rewrite = true;
        break;
      default:
        edits.rewrite = true;
        break;
    }
    const WriterReport report = write_packet(edited);
    check(parse_xmp_packet(report.bytes).has_value());
    if (expat_took_input) check(osmirapdf::testing::expat_accepts(report.bytes));
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(xmp)(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto packet = parse_xmp_packet(input);
  if (!packet) {
    check(packet.error().position.has_value() == xmp_error_has_position(packet.error().kind));
    if (packet.error().position) check(*packet.error().position <= size);
    return 0;
  }
  const std::size_t text_size = packet->text.size();
  for (const XmlNode& root : packet->roots) check_node(root, text_size, 0);
  for (const DescriptionBlock& block : packet->blocks) {
    check(block.start <= block.insertion_offset && block.insertion_offset <= block.end);
    check(block.end <= text_size);
    for (const XmlSpan& span : block.child_spans) check_span(span, text_size);
  }
  for (const PacketProperty& property : packet->properties) {
    check(property.block < packet->blocks.size());
    check_span(property.span, text_size);
    check(property.removal_start <= property.span.start);
    (void)value_text(property.value);
  }
  for (const XmlSpan& span : packet->other_spans) check_span(span, text_size);
  if (packet->extension && packet->extension->bag_insertion)
    check(packet->extension->bag_insertion->offset <= text_size);
  for (const MetadataKeyInfo& info : kMetadataKeys) (void)key_value_in_packet(*packet, info.key);
  if (const auto trailer = packet_trailer_span(packet->roots, packet->text)) check_span(*trailer, text_size);
  check_writes(*packet, input);
  return 0;
}

}  // namespace xmp_fuzz
