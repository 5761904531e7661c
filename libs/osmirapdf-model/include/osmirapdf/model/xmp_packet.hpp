#pragma once

// An XMP packet as read: its text, its XML tree, its rdf:Description blocks, its
// top-level properties with their values, and its PDF/A extension schemas. Every
// offset is a byte offset into the packet's UTF-8 text (a leading byte order mark
// counted), so that an edit can splice new text in and keep every other byte.
// After the read only the packet's edits change; everything else stays as read.
//
// The tree and the properties are views: their names, texts and node lists point
// into the XmlTreeStorage that the packet (or the tree) holds, so they are valid for
// as long as that storage is; a copy of a packet shares it.

#include <cstddef>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::model {

// Bytes [start, end) of the packet text.
struct XmlSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const XmlSpan&, const XmlSpan&) = default;
};

struct XmlAttribute {
  std::string_view prefix;  // as written; empty when the name has none
  std::string_view local_name;
  std::string_view namespace_uri;  // empty for an unprefixed attribute
  std::string_view value;          // normalised, references resolved
  XmlSpan span;                    // from the name to just after the closing quote
};

struct XmlNode;

struct XmlElement {
  std::string_view prefix;
  std::string_view local_name;
  std::string_view namespace_uri;  // empty for no namespace
  std::span<const XmlAttribute> attributes;     // namespace declarations excluded
  std::span<const NamespaceDecl> declarations;  // made on this element
  std::span<const XmlNode> children;
  std::size_t start = 0;           // the "<" of the start tag
  std::size_t end = 0;             // after the end tag (or the empty-element tag)
  std::size_t start_tag_end = 0;   // after the ">" of the start tag
  bool self_closing = false;

  bool is(std::string_view uri, std::string_view local) const {
    return local_name == local && namespace_uri == uri;
  }
};

// Character data with references resolved, CDATA included; adjacent pieces are one.
struct XmlText {
  std::string_view text;
  std::size_t start = 0;
  std::size_t end = 0;
};

// A comment, the XML declaration or a processing instruction.
struct XmlOther {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct XmlNode {
  std::variant<XmlElement, XmlText, XmlOther> value;

  const XmlElement* element() const { return std::get_if<XmlElement>(&value); }
  const XmlText* text() const { return std::get_if<XmlText>(&value); }
  XmlSpan span() const;
};

// The memory a read tree lives in: the UTF-8 text its names and spans point into, one
// arena for its node lists and for the texts that normalising or resolving
// references changed, and every declaration scope opened while reading. Filled once
// by the reader, then shared and never changed.
class XmlTreeStorage {
 public:
  explicit XmlTreeStorage(std::string text);
  XmlTreeStorage(const XmlTreeStorage&) = delete;
  XmlTreeStorage& operator=(const XmlTreeStorage&) = delete;

  std::string_view text() const { return text_; }

  // How many bytes the reader expects to keep, told before it keeps any, so that
  // the arena takes them in one block: the allocator hands one block back to the
  // next parse as it is, where a chain of growing blocks is given back to the
  // system and faulted in again on every parse.
  void expect(std::size_t bytes);

  // A copy in the arena, valid as long as the storage.
  std::string_view keep(std::string_view text);
  template <typename T>
  std::span<const T> keep(std::span<const T> items) {
    static_assert(std::is_trivially_destructible_v<T>, "the arena runs no destructors");
    if (items.empty()) return {};
    T* out = static_cast<T*>(arena().allocate(items.size_bytes(), alignof(T)));
    std::uninitialized_copy(items.begin(), items.end(), out);
    return {out, items.size()};
  }
  void keep(NamespaceScope scope) { scopes_.push_back(std::move(scope)); }

 private:
  std::pmr::monotonic_buffer_resource& arena();

  std::string text_;
  std::size_t first_block_;
  std::optional<std::pmr::monotonic_buffer_resource> arena_;  // made on first use
  std::vector<NamespaceScope> scopes_;
};

enum class ArrayKind : std::uint8_t { Alt, Seq, Bag };

struct ArrayItem;

struct PropertyValue {
  struct Text {
    std::string_view value;
  };
  struct Array {
    ArrayKind kind = ArrayKind::Alt;
    std::vector<ArrayItem> items;
  };
  // The element's whole source text, for every form the reader does not take apart.
  struct Raw {
    std::string_view source;
  };
  std::variant<Text, Array, Raw> value;

  const Text* as_text() const { return std::get_if<Text>(&value); }
  const Array* as_array() const { return std::get_if<Array>(&value); }
  const Raw* as_raw() const { return std::get_if<Raw>(&value); }
};

struct ArrayItem {
  std::optional<std::string> language;  // the li's xml:lang
  PropertyValue value;
};

enum class PropertyForm : std::uint8_t { Attribute, Element };

struct PacketProperty {
  std::string_view namespace_uri;
  std::string_view local_name;
  std::string_view prefix;
  PropertyValue value;
  PropertyForm form = PropertyForm::Element;
  XmlSpan span;
  // Where deleting the property starts, so that the white space before it goes too.
  std::size_t removal_start = 0;
  std::size_t block = 0;  // index into ParsedPacket::blocks
  std::span<const NamespaceDecl> declarations;  // the element's own; none for an attribute
};

struct DescriptionBlock {
  std::string qname;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t start_tag_end = 0;
  bool self_closing = false;
  // Where new property elements go: after the last element child, else after the
  // start tag.
  std::size_t insertion_offset = 0;
  std::string indentation;        // line_break_and_indent at the block's start
  std::string child_indentation;  // at the first element child, else indentation + " "
  bool has_about = false;
  std::vector<XmlSpan> attribute_spans;
  std::vector<XmlSpan> child_spans;
  std::span<const NamespaceDecl> declarations;
  NamespaceScope scope;  // in force inside the block
};

// Where new children of an element go.
struct InsertionPoint {
  std::size_t offset = 0;
  std::string indentation;  // a line feed, then spaces and tabs
  NamespaceScope scope;
};

struct ExtensionSchema {
  std::string namespace_uri;             // trimmed
  std::vector<std::string> property_names;  // each trimmed, in order
  std::optional<InsertionPoint> properties_insertion;  // of the rdf:Seq listing them
};

struct ExtensionSchemas {
  std::vector<ExtensionSchema> schemas;
  std::optional<InsertionPoint> bag_insertion;  // of the rdf:Bag listing the schemas
};

struct PropertyEdit {
  std::string prefix;
  XmpValue value;
};

// The pending changes of a packet, in the two orders the writer applies them. A
// value of none is a removal.
struct PacketEdits {
  std::map<MetadataKey, std::optional<MetadataValue>> key_edits;
  // By (namespace URI, property name), compared as byte strings.
  std::map<std::pair<std::string, std::string>, std::optional<PropertyEdit>> property_edits;
  // The packet is written even when both maps are empty.
  bool rewrite = false;

  bool empty() const { return key_edits.empty() && property_edits.empty() && !rewrite; }
};

struct ParsedPacket {
  syntax::Bytes source;  // exactly as read
  // Owns the text and everything the tree and the properties view.
  std::shared_ptr<const XmlTreeStorage> storage;
  std::string_view text;  // as UTF-8, the storage's
  std::vector<XmlNode> roots;
  std::vector<DescriptionBlock> blocks;
  std::vector<PacketProperty> properties;  // block by block: attributes, then elements
  // Children of rdf:RDF that are neither rdf:Description nor character data.
  std::vector<XmlSpan> other_spans;
  std::optional<ExtensionSchemas> extension;
  NamespaceScope rdf_scope;
  PacketEdits edits;
  bool header_repaired = false;
  bool undeclared_prefix = false;
  bool source_was_utf16 = false;
};

// Whether an offset lies within the text and not inside a UTF-8 sequence.
bool is_character_boundary(std::string_view text, std::size_t offset);

// The prefix, a colon and the local name; the local name alone without a prefix.
std::string element_qname(const XmlElement& element);

// The text of one value: a Text's string; for an Array, the item marked "x-default"
// (any ASCII case), else the first item, when it is Text; none otherwise.
std::optional<std::string_view> value_text(const PropertyValue& value);

// value_text of the first property with this namespace and local name, or none.
std::optional<std::string_view> property_text(std::span<const PacketProperty> properties,
                                              std::string_view xmp_namespace,
                                              std::string_view name);
inline std::optional<std::string_view> property_text(const ParsedPacket& packet,
                                                     std::string_view xmp_namespace,
                                                     std::string_view name) {
  return property_text(std::span<const PacketProperty>(packet.properties), xmp_namespace, name);
}

// A line feed followed by the spaces and tabs in front of the offset on its line when
// nothing else is; a lone line feed otherwise.
std::string line_break_and_indent(std::string_view text, std::size_t offset);
// A line feed followed by the run of spaces and tabs that begins the offset's line.
std::string line_indent_of(std::string_view text, std::size_t offset);

// Where new children of the element go: before its end tag, past the white space in
// front of it. None for a self-closing element or an end tag not written as
// "</qname>".
std::optional<InsertionPoint> closing_insertion_point(std::string_view text,
                                                      const XmlElement& element,
                                                      const NamespaceScope& scope);

// The element that holds a structure's fields (the element itself with
// rdf:parseType="Resource", else its first rdf:Description child) and the scope
// inside it.
struct StructContainer {
  const XmlElement* element = nullptr;
  NamespaceScope scope;
};
std::optional<StructContainer> struct_container(const XmlElement& element,
                                                const NamespaceScope& scope);

// A field of a structure, from its first child element or else its first attribute
// of that name, trimmed of Unicode white space.
std::optional<std::string> struct_field_text(const XmlElement& element,
                                             std::string_view xmp_namespace,
                                             std::string_view name);

// The closing "<?xpacket end" instruction: the last top-level Other node, searching
// backwards, that lies within the text on character boundaries, is at least 13 bytes
// long and begins with those bytes.
std::optional<XmlSpan> packet_trailer_span(const std::vector<XmlNode>& roots,
                                           std::string_view text);

// The packet's white-space padding for positions first to last inclusive: a line
// feed at newline_at and where the position leaves 1 divided by 100, else a space.
std::string xmp_padding(std::size_t first, std::size_t last, std::size_t newline_at);

// The padding of a new packet: positions 1 to 2048, the last a line feed.
inline std::string xmp_empty_packet_padding() { return xmp_padding(1, 2048, 2048); }

// One item of a language alternative as the writer sees it.
struct LanguageAlternativeEntry {
  std::optional<std::string_view> language;
  std::optional<std::string_view> text;  // none for a value that is not plain text
};

// The (language, text) pairs to write after a new default text, in entry order:
// entries without a language, with a value that is not text, or for "x-default" (any
// ASCII case) are dropped; an entry whose text was the old default takes the new one.
std::vector<std::pair<std::string, std::string>> carry_language_alternatives(
    const std::vector<LanguageAlternativeEntry>& entries,
    std::optional<std::string_view> old_default, std::string_view new_default);

// The key's value as the packet's properties hold it (the first property of its
// namespace and name), or none.
std::optional<MetadataValue> key_value_in_packet(const ParsedPacket& packet, MetadataKey key);
// The key's value once the packet's pending key edits are applied.
std::optional<MetadataValue> key_value_from_packet(const ParsedPacket& packet, MetadataKey key);

}  // namespace osmirapdf::model
