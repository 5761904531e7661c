/*
 * Reads values out of a parsed packet and works out where and how new text can be placed in it.
 * Offsets are byte positions in the packet text, the same ones the tree nodes carry, and they are
 * clamped or checked before the text is cut. Insertion points pair an offset with the indentation
 * and the namespace scope that hold there, so that generated XML can pick its prefixes. Lookups by
 * metadata key ask the pending edits first and the parsed properties after that.
 */
#include "osmirapdf/model/xmp_packet.hpp"

#include <algorithm>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

// Only a line feed ends a line here, so a lone carriage return does not start a new one.
std::size_t line_start(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::size_t feed = text.substr(0, offset).rfind('\n');
  return feed == std::string_view::npos ? 0 : feed + 1;
}

const XmlElement* first_child_element(const XmlElement& element) {
  for (const XmlNode& child : element.children) {
    if (const XmlElement* e = child.element()) return e;
  }
  return nullptr;
}

std::string joined_text(const XmlElement& element) {
  std::string out;
  for (const XmlNode& child : element.children) {
    if (const XmlText* t = child.text()) out += t->text;
  }
  return out;
}

}  // namespace

// A UTF-8 continuation byte has the top bits 10, so an offset that points at one splits a
// character: in the two bytes C3 A9, offset 1 is refused. The end of the text is accepted first,
// before a byte is read there.
bool is_character_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

XmlSpan XmlNode::span() const {
  return std::visit(
      [](const auto& node) { return XmlSpan{node.start, node.end}; }, value);
}

std::string element_qname(const XmlElement& element) {
  return qualified_name(element.prefix, element.local_name);
}

// Plain text is returned as it is. An array gives its x-default item, or its first item if there
// is none; when the chosen item is not text the result is nullopt, and no other item is tried.
std::optional<std::string_view> value_text(const PropertyValue& value) {
  if (const auto* text = value.as_text()) return std::string_view(text->value);
  const auto* array = value.as_array();
  if (array == nullptr || array->items.empty()) return std::nullopt;
  const ArrayItem* chosen = &array->items.front();
  for (const ArrayItem& item : array->items) {
    if (item.language && syntax::equals_ignoring_ascii_case(*item.language, "x-default")) {
      chosen = &item;
      break;
    }
  }
  if (const auto* text = chosen->value.as_text()) return std::string_view(text->value);
  return std::nullopt;
}

// The first property with this name decides, even when it has no text and a later duplicate would.
std::optional<std::string_view> property_text(std::span<const PacketProperty> properties,
                                              std::string_view xmp_namespace,
                                              std::string_view name) {
  for (const PacketProperty& property : properties) {
    if (property.namespace_uri == xmp_namespace && property.local_name == name)
      return value_text(property.value);
  }
  return std::nullopt;
}

// The blanks before the offset are copied only if nothing else precedes it on the line. For the
// second element in "  <a/><b/>" this gives a bare line feed, where line_indent_of gives the line
// feed and two spaces.
std::string line_break_and_indent(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::size_t start = line_start(text, offset);
  const std::string_view lead = text.substr(start, offset - start);
  if (lead.find_first_not_of(" \t") != std::string_view::npos) return "\n";
  return "\n" + std::string(lead);
}

std::string line_indent_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::size_t start = line_start(text, offset);
  const std::string_view lead = text.substr(start, offset - start);
  // A line that is blank up to the offset makes the search return npos, which min turns into the
  // whole length.
  return "\n" + std::string(lead.substr(0, std::min(lead.find_first_not_of(" \t"), lead.size())));
}

// The scope passed in is the one outside the element; its own declarations are added here because
// inserted text will stand inside it.
std::optional<InsertionPoint> closing_insertion_point(std::string_view text,
                                                      const XmlElement& element,
                                                      const NamespaceScope& scope) {
  if (element.self_closing) return std::nullopt;
  // The end tag is found by measuring back from the element's end. If it has white space before
  // its ">", it is longer than this, the two bytes at the offset are not "</", and no point is
  // given.
  const std::string end_tag = "</" + element_qname(element) + ">";
  if (element.end > text.size() || element.end < end_tag.size()) return std::nullopt;
  std::size_t offset = element.end - end_tag.size();
  if (text.substr(offset, 2) != "</") return std::nullopt;
  // Stepping back over white space puts new text right behind the last content and leaves the end
  // tag on its own line.
  while (offset > 0 && std::string_view(" \t\n\r").find(text[offset - 1]) != std::string_view::npos)
    --offset;
  const XmlElement* first = first_child_element(element);
  InsertionPoint point;
  point.offset = offset;
  point.indentation = first ? line_indent_of(text, first->start)
                            : line_indent_of(text, element.start) + " ";
  point.scope = push_scope(scope, element.declarations);
  return point;
}

// A structure's fields sit either in the element itself, marked by parseType="Resource", or in a
// nested rdf:Description. The returned scope includes the declarations of each element passed on
// the way.
std::optional<StructContainer> struct_container(const XmlElement& element,
                                                const NamespaceScope& scope) {
  NamespaceScope inner = push_scope(scope, element.declarations);
  for (const XmlAttribute& attribute : element.attributes) {
    if (attribute.namespace_uri == xmp_ns::kRdf && attribute.local_name == "parseType") {
      if (attribute.value == "Resource") return StructContainer{&element, std::move(inner)};
      break;
    }
  }
  for (const XmlNode& child : element.children) {
    const XmlElement* e = child.element();
    if (e && e->is(xmp_ns::kRdf, "Description"))
      return StructContainer{e, push_scope(std::move(inner), e->declarations)};
  }
  return std::nullopt;
}

// Child elements win over attributes. A field that is there but blank gives an empty string, not
// nullopt.
std::optional<std::string> struct_field_text(const XmlElement& element,
                                             std::string_view xmp_namespace,
                                             std::string_view name) {
  for (const XmlNode& child : element.children) {
    const XmlElement* e = child.element();
    if (e && e->is(xmp_namespace, name))
      return std::string(syntax::trim_unicode_white_space(joined_text(*e)));
  }
  for (const XmlAttribute& attribute : element.attributes) {
    if (attribute.namespace_uri == xmp_namespace && attribute.local_name == name)
      return std::string(syntax::trim_unicode_white_space(attribute.value));
  }
  return std::nullopt;
}

// Searches from the back, so the last matching node is taken. The range is checked before the text
// is touched, and the length test keeps a match from running past the node's end.
std::optional<XmlSpan> packet_trailer_span(const std::vector<XmlNode>& roots,
                                           std::string_view text) {
  static constexpr std::string_view kEnd = "<?xpacket end";
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    const auto* other = std::get_if<XmlOther>(&it->value);
    if (other == nullptr) continue;
    const XmlSpan span{other->start, other->end};
    if (span.start > span.end || span.end > text.size()) continue;
    if (!is_character_boundary(text, span.start) || !is_character_boundary(text, span.end))
      continue;
    if (span.end - span.start < kEnd.size()) continue;
    if (text.substr(span.start, kEnd.size()) != kEnd) continue;
    return span;
  }
  return std::nullopt;
}

std::string xmp_padding(std::size_t first, std::size_t last, std::size_t newline_at) {
  // Must come before the count, since the unsigned subtraction would wrap.
  if (last < first) return {};
  const std::size_t count = last - first + 1;
  std::string out(count, ' ');
  // The first position at or after `first` that leaves 1 divided by 100, then every hundredth.
  for (std::size_t i = (101 - first % 100) % 100; i < count; i += 100) out[i] = '\n';
  if (newline_at >= first && newline_at <= last) out[newline_at - first] = '\n';
  return out;
}

// A translation that repeated the old default follows the new one. With default "Old", en "Old"
// and de "Alt", a new default "New" gives en "New" and de "Alt". The x-default entry is left out
// of the result, and entries without a language or a text are dropped.
std::vector<std::pair<std::string, std::string>> carry_language_alternatives(
    const std::vector<LanguageAlternativeEntry>& entries,
    std::optional<std::string_view> old_default, std::string_view new_default) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LanguageAlternativeEntry& entry : entries) {
    if (!entry.language || !entry.text) continue;
    if (syntax::equals_ignoring_ascii_case(*entry.language, "x-default")) continue;
    const bool was_default = old_default && *entry.text == *old_default;
    out.emplace_back(std::string(*entry.language),
                     std::string(was_default ? new_default : *entry.text));
  }
  return out;
}

std::optional<MetadataValue> key_value_in_packet(const ParsedPacket& packet, MetadataKey key) {
  const MetadataKeyInfo& info = metadata_key_info(key);
  const auto found = std::ranges::find_if(packet.properties, [&](const PacketProperty& p) {
    return p.namespace_uri == info.xmp_namespace && p.local_name == info.xmp_name;
  });
  if (found == packet.properties.end()) return std::nullopt;
  const PropertyValue& value = found->value;
  switch (info.form) {
    case XmpForm::OrderedList: {
      // A plain text value counts as a list of one.
      if (const auto* text = value.as_text()) return MetadataValue{MetadataValue::List{{std::string(text->value)}}};
      const auto* array = value.as_array();
      if (array == nullptr) return std::nullopt;
      MetadataValue::List list;
      for (const ArrayItem& item : array->items) {
        if (const auto* text = item.value.as_text()) list.items.emplace_back(text->value);
      }
      // An array without a single text item is reported as no value, not as an empty list.
      if (list.items.empty()) return std::nullopt;
      return MetadataValue{std::move(list)};
    }
    case XmpForm::Date: {
      const auto text = value_text(value);
      if (!text) return std::nullopt;
      const auto date = parse_xmp_date(*text);
      if (!date) return std::nullopt;
      return MetadataValue{*date};
    }
    case XmpForm::LanguageAlternative:
    case XmpForm::Text:
      break;
  }
  const auto text = value_text(value);
  if (!text) return std::nullopt;
  return MetadataValue{std::string(*text)};
}

std::optional<MetadataValue> key_value_from_packet(const ParsedPacket& packet, MetadataKey key) {
  // An entry in the edits settles the answer, and the parsed property is then not looked at.
  if (const auto edit = packet.edits.key_edits.find(key); edit != packet.edits.key_edits.end())
    return edit->second;
  return key_value_in_packet(packet, key);
}

}  // namespace osmirapdf::model
