// Drives the XMP packet reader over arbitrary bytes. Besides the sanitizers, it traps
// when a span of the parsed packet leaves its text or runs backwards, when a property
// names a block that does not exist, or when a refusal's position lies outside the
// bytes; it reads every metadata key and the packet's trailer as the writer would.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  return 0;
}
