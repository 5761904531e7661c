/*
 * Turns the bytes of an XMP packet into a ParsedPacket. The bytes are decoded to UTF-8, an XML
 * tree is built over that text, and a builder walks the tree to record description blocks, their
 * properties, and the spots where text can be removed or inserted. The order is fixed, because the
 * spans in the packet are offsets into the decoded text and the builder needs both the text and
 * the tree in place. Failures come back as an error kind, with a position in the source bytes if
 * the tree could not be built.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

struct XmpErrorRow {
  XmpErrorKind kind;
  std::string_view name;
  bool has_position;
};

// Rows must stand in the order of the enum values, because xmp_error_row uses the value as an
// index. The kinds marked false are the ones raised through refuse, which has no offset to give.
constexpr std::array<XmpErrorRow, 8> kXmpErrorRows = {{
    {XmpErrorKind::Encoding, "encoding", false},
    {XmpErrorKind::Dtd, "dtd", true},
    {XmpErrorKind::Entity, "entity", true},
    {XmpErrorKind::Prefix, "prefix", true},
    {XmpErrorKind::Depth, "depth", true},
    {XmpErrorKind::Limit, "limit", true},
    {XmpErrorKind::Syntax, "syntax", true},
    {XmpErrorKind::NoRdf, "no-rdf", false},
}};

const XmpErrorRow& xmp_error_row(XmpErrorKind kind) { return kXmpErrorRows[static_cast<std::size_t>(kind)]; }

std::unexpected<XmpParseError> refuse(XmpErrorKind kind) {
  return std::unexpected(XmpParseError{kind, std::nullopt});
}

// UTF-16 from `from` on, as UTF-8; none for an odd length or a lone surrogate.
std::optional<std::string> decode_utf16(syntax::BytesView bytes, std::size_t from, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  // The caller has seen at least two bytes and passes 0 or 2, so this difference can't wrap.
  out.reserve(bytes.size() - from);
  auto unit_at = [&](std::size_t i) {
    const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (std::size_t i = from; i < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    // A low half found here is alone, because the low half of a proper pair is consumed together
    // with its high half below.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    syntax::append_utf8(out, unit);
  }
  return out;
}

// When utf16 is set, offsets in the text differ from those in the source bytes and have to go
// through error_position.
struct DecodedText {
  std::string text;
  bool utf16 = false;
  bool header_repaired = false;
};

// UTF-16 is recognised by a byte order mark, or by a "<" stored as two bytes, one of them zero. A
// mark is skipped and does not reach the text. Everything else has to be UTF-8, apart from the
// packet header.
std::optional<DecodedText> decode_packet(syntax::BytesView bytes) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    std::optional<std::string> text;
    bool utf16 = true;
    if (b0 == 0x00 && b1 == 0x3C) text = decode_utf16(bytes, 0, true);
    else if (b0 == 0x3C && b1 == 0x00) text = decode_utf16(bytes, 0, false);
    else if (b0 == 0xFE && b1 == 0xFF) text = decode_utf16(bytes, 2, true);
    else if (b0 == 0xFF && b1 == 0xFE) text = decode_utf16(bytes, 2, false);
    else utf16 = false;
    if (utf16) {
      // Once the bytes look like UTF-16 there is no second try as UTF-8.
      if (!text) return std::nullopt;
      return DecodedText{std::move(*text), true, false};
    }
  }
  if (syntax::is_valid_utf8(bytes)) return DecodedText{std::string(bytes), false, false};
  // A header written in another encoding: other readers read past it, and so does
  // this one, byte for byte so that every later offset stays.
  const std::size_t header_end = bytes.find("?>");
  // The npos test has to precede the substr call, which would throw on it. What follows the header
  // must be valid UTF-8, so only header bytes are ever replaced.
  if (!bytes.starts_with("<?xpacket") || header_end == syntax::BytesView::npos ||
      !syntax::is_valid_utf8(bytes.substr(header_end)))
    return std::nullopt;
  std::string text(bytes);
  for (std::size_t i = 0; i < header_end;) {
    // Decoding sees only the bytes before "?>", so a sequence cut short at the end of the header
    // can't swallow the terminator.
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(bytes.substr(i, header_end - i));
    if (!unit.valid) std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(i), unit.length, '?');
    i += unit.length;
  }
  return DecodedText{std::move(text), false, true};
}

const XmlElement* first_child(const XmlElement& element, std::string_view uri, std::string_view local) {
  for (const XmlNode& child : element.children) {
    const XmlElement* e = child.element();
    if (e && e->is(uri, local)) return e;
  }
  return nullptr;
}

bool only_white_space(std::string_view text) {
  return syntax::trim_unicode_white_space(text).empty();
}

// Fills in a packet whose text and roots are already set; the text is picked up in the
// constructor. Build is meant for one run, as each run appends to the packet's lists.
class PacketBuilder {
 public:
  PacketBuilder(ParsedPacket& packet, XmlTreeStorage& storage)
      : packet_(packet), storage_(storage), text_(packet.text) {}

  std::expected<void, XmpParseError> build() {
    const XmlElement* rdf = nullptr;
    const XmlElement* meta = nullptr;
    for (const XmlNode& node : packet_.roots) {
      const XmlElement* e = node.element();
      if (e == nullptr) continue;
      if (e->is(xmp_ns::kRdf, "RDF")) {
        rdf = e;
        break;
      }
      // The RDF element may be a root itself or a direct child of the xmpmeta wrapper. A wrapper
      // without one is passed over and the search goes on with the next root.
      if (e->namespace_uri == xmp_ns::kXmpMeta) {
        if (const XmlElement* inner = first_child(*e, xmp_ns::kRdf, "RDF")) {
          meta = e;
          rdf = inner;
          break;
        }
      }
    }
    if (rdf == nullptr) return refuse(XmpErrorKind::NoRdf);
    // Declarations on the wrapper go in first, so those on the RDF element can override them and
    // both are visible to the blocks.
    NamespaceScope scope = meta ? push_scope(nullptr, meta->declarations) : NamespaceScope();
    packet_.rdf_scope = push_scope(std::move(scope), rdf->declarations);

    for (const XmlNode& child : rdf->children) {
      if (child.text()) continue;
      const XmlElement* e = child.element();
      if (e && e->is(xmp_ns::kRdf, "Description")) {
        add_block(*e);
      } else {
        // Other elements, comments and instructions keep their span here; plain text between
        // blocks is not recorded.
        packet_.other_spans.push_back(child.span());
      }
    }
    return {};
  }

 private:
  void add_block(const XmlElement& description) {
    // Properties refer to their block by this index. It is right only because the block is
    // appended at the end of this method and nothing else is added to the list in between.
    const std::size_t index = packet_.blocks.size();
    DescriptionBlock block;
    block.scope = push_scope(packet_.rdf_scope, description.declarations);
    for (const XmlAttribute& attribute : description.attributes) {
      block.attribute_spans.push_back(attribute.span);
      if (attribute.namespace_uri == xmp_ns::kRdf && attribute.local_name == "about")
        block.has_about = true;
      // Attributes without a namespace, or in the rdf or xml namespace, are part of the syntax and
      // not properties, though their spans are recorded above.
      if (attribute.namespace_uri.empty() || attribute.namespace_uri == xmp_ns::kRdf ||
          attribute.namespace_uri == xmp_ns::kXml)
        continue;
      // Removing from here also takes the white space before the attribute, so no gap stays behind
      // in the tag.
      std::size_t removal = attribute.span.start;
      while (removal > 0 && std::string_view(" \t\n\r").find(text_[removal - 1]) != std::string_view::npos)
        --removal;
      packet_.properties.push_back(PacketProperty{attribute.namespace_uri, attribute.local_name,
                                                  attribute.prefix,
                                                  PropertyValue{PropertyValue::Text{attribute.value}},
                                                  PropertyForm::Attribute, attribute.span, removal,
                                                  index, {}});
    }
    std::size_t elements = 0;
    for (const XmlNode& child : description.children) elements += child.element() != nullptr;
    packet_.properties.reserve(packet_.properties.size() + elements);
    block.child_spans.reserve(elements);
    const XmlElement* last_element = nullptr;
    const XmlNode* previous = nullptr;
    for (const XmlNode& child : description.children) {
      const XmlNode* before = previous;
      previous = &child;
      const XmlElement* e = child.element();
      if (e == nullptr) continue;
      if (last_element == nullptr) block.child_indentation = line_break_and_indent(text_, e->start);
      last_element = e;
      std::size_t removal = e->start;
      if (before) {
        // A blank text node right before the element goes with it, so a removal leaves no empty
        // line. Text with other characters is kept, and so is a comment.
        if (const XmlText* t = before->text(); t && only_white_space(t->text)) removal = t->start;
      }
      packet_.properties.push_back(PacketProperty{e->namespace_uri, e->local_name, e->prefix,
                                                  parse_property_value(text_, *e, storage_),
                                                  PropertyForm::Element, XmlSpan{e->start, e->end},
                                                  removal, index, e->declarations});
      block.child_spans.push_back(XmlSpan{e->start, e->end});
      // Only the first schemas property in the packet is read; a later one remains an ordinary
      // property.
      if (e->is(xmp_ns::kPdfaExtension, "schemas") && !packet_.extension)
        packet_.extension = read_extension(*e, push_scope(block.scope, e->declarations));
    }
    block.qname = element_qname(description);
    block.start = description.start;
    block.end = description.end;
    block.start_tag_end = description.start_tag_end;
    block.self_closing = description.self_closing;
    // New properties go behind the last child element, or right behind the start tag if there is
    // none.
    block.insertion_offset = last_element ? last_element->end : description.start_tag_end;
    block.indentation = line_break_and_indent(text_, description.start);
    // Without a child to copy from, the indentation is one space deeper than the block's own,
    // which must be set first.
    if (last_element == nullptr) block.child_indentation = block.indentation + " ";
    block.declarations = description.declarations;
    packet_.blocks.push_back(std::move(block));
  }

  // Collects which properties the packet already describes and where more can be added. Items that
  // are not structures or lack a namespace URI are skipped. Without a Bag the record is empty but
  // still present, so the caller can tell that the property exists.
  ExtensionSchemas read_extension(const XmlElement& schemas, const NamespaceScope& scope) {
    ExtensionSchemas record;
    const XmlElement* bag = first_child(schemas, xmp_ns::kRdf, "Bag");
    if (bag == nullptr) return record;
    for (const XmlNode& node : bag->children) {
      const XmlElement* li = node.element();
      if (li == nullptr || !li->is(xmp_ns::kRdf, "li")) continue;
      const auto container = struct_container(*li, push_scope(scope, bag->declarations));
      if (!container) continue;
      auto uri = struct_field_text(*container->element, xmp_ns::kPdfaSchema, "namespaceURI");
      if (!uri) continue;
      ExtensionSchema schema;
      schema.namespace_uri = std::move(*uri);
      const XmlElement* property = first_child(*container->element, xmp_ns::kPdfaSchema, "property");
      const XmlElement* seq = property ? first_child(*property, xmp_ns::kRdf, "Seq") : nullptr;
      // A schema without a property list is still recorded, with no names and no insertion point.
      if (seq) {
        const NamespaceScope property_scope = push_scope(container->scope, property->declarations);
        for (const XmlNode& item : seq->children) {
          const XmlElement* entry = item.element();
          if (entry == nullptr || !entry->is(xmp_ns::kRdf, "li")) continue;
          const auto fields = struct_container(*entry, push_scope(property_scope, seq->declarations));
          if (!fields) continue;
          if (auto name = struct_field_text(*fields->element, xmp_ns::kPdfaProperty, "name"))
            schema.property_names.push_back(std::move(*name));
        }
        // The scope stops short of the Seq, because closing_insertion_point adds that element's
        // declarations itself. The same holds for the Bag below.
        schema.properties_insertion = closing_insertion_point(text_, *seq, property_scope);
      }
      record.schemas.push_back(std::move(schema));
    }
    record.bag_insertion = closing_insertion_point(text_, *bag, scope);
    return record;
  }

  ParsedPacket& packet_;
  XmlTreeStorage& storage_;
  std::string_view text_;
};

}  // namespace

std::string_view xmp_error_name(XmpErrorKind kind) { return xmp_error_row(kind).name; }

bool xmp_error_has_position(XmpErrorKind kind) { return xmp_error_row(kind).has_position; }

// Gives Text for plain character data, Array for a single rdf container, and Raw for everything
// else. Raw keeps the element's source text, tags included, so content this model can't express is
// still there. Array items go through the same function, so arrays can nest.
PropertyValue parse_property_value(std::string_view text, const XmlElement& element,
                                   XmlTreeStorage& storage) {
  auto raw = [&] {
    // A span that is out of range or cuts a character gives an empty Raw value, since substr would
    // throw or split the character.
    const bool on_boundaries = element.start <= element.end && is_character_boundary(text, element.start) &&
                               is_character_boundary(text, element.end);
    return PropertyValue{PropertyValue::Raw{
        on_boundaries ? text.substr(element.start, element.end - element.start) : std::string_view()}};
  };
  for (const XmlAttribute& attribute : element.attributes) {
    const bool lang = attribute.namespace_uri == xmp_ns::kXml && attribute.local_name == "lang";
    const bool about = attribute.prefix.empty() && attribute.local_name == "about";
    // Any other attribute, such as rdf:parseType, changes what the element means, so it is not
    // read as simple text or an array.
    if (!lang && !about) return raw();
  }
  // Nearly always one piece of character data, or none; a comment or instruction
  // between pieces makes a joined copy.
  const XmlElement* only = nullptr;
  const XmlText* single = nullptr;
  std::size_t elements = 0;
  std::size_t pieces = 0;
  for (const XmlNode& child : element.children) {
    if (const XmlElement* e = child.element()) {
      only = e;
      ++elements;
    } else if (const XmlText* t = child.text()) {
      single = t;
      ++pieces;
    }
  }
  if (elements == 0) {
    if (pieces <= 1) return PropertyValue{PropertyValue::Text{single ? single->text : std::string_view()}};
    std::string joined;
    for (const XmlNode& child : element.children) {
      if (const XmlText* t = child.text()) joined += t->text;
    }
    return PropertyValue{PropertyValue::Text{storage.keep(joined)}};
  }
  // At least one element was found by now, so the pointer is set. Text beside that element does
  // not prevent it from being read as an array.
  if (elements > 1 || only->namespace_uri != xmp_ns::kRdf) return raw();
  PropertyValue::Array array;
  if (only->local_name == "Alt") array.kind = ArrayKind::Alt;
  else if (only->local_name == "Seq") array.kind = ArrayKind::Seq;
  else if (only->local_name == "Bag") array.kind = ArrayKind::Bag;
  else return raw();
  for (const XmlNode& child : only->children) {
    const XmlElement* li = child.element();
    if (li == nullptr) continue;
    // One foreign child turns the whole property into Raw, so no item is lost silently.
    if (!li->is(xmp_ns::kRdf, "li")) return raw();
    ArrayItem item;
    for (const XmlAttribute& attribute : li->attributes) {
      if (attribute.namespace_uri == xmp_ns::kXml && attribute.local_name == "lang") {
        item.language = attribute.value;
        break;
      }
    }
    item.value = parse_property_value(text, *li, storage);
    array.items.push_back(std::move(item));
  }
  return PropertyValue{std::move(array)};
}

// Maps an offset in the decoded text to a byte offset in the source. With a byte order mark,
// offset 3 behind "<é" covers two units and gives 2 + 2 * 2 = 6. For UTF-8 input the offset
// already fits, since header repair keeps the length.
std::size_t error_position(syntax::BytesView bytes, std::string_view text, bool utf16,
                           std::size_t offset) {
  if (!utf16) return offset;
  const bool mark = bytes.size() >= 2 && (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE"));
  std::size_t units = 0;
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  while (!before.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(before);
    // Characters from 0x10000 up take a surrogate pair, so they count as two units.
    units += unit.code_point >= 0x10000 ? 2 : 1;
    before.remove_prefix(unit.length);
  }
  return (mark ? 2 : 0) + 2 * units;
}

std::expected<ParsedPacket, XmpParseError> parse_xmp_packet(syntax::BytesView bytes) {
  auto decoded = decode_packet(bytes);
  if (!decoded) return refuse(XmpErrorKind::Encoding);
  auto storage = std::make_shared<XmlTreeStorage>(std::move(decoded->text));
  auto tree = build_xml_tree(storage);
  if (!tree) {
    // The tree reports offsets in the decoded text, while callers hold the source bytes.
    return std::unexpected(XmpParseError{
        tree.error().kind,
        error_position(bytes, storage->text(), decoded->utf16, tree.error().offset)});
  }
  ParsedPacket packet;
  packet.source = syntax::Bytes(bytes);
  packet.text = storage->text();
  // The packet shares ownership of the storage, which holds the decoded text and the joined
  // property texts.
  packet.storage = storage;
  packet.roots = std::move(tree->roots);
  packet.header_repaired = decoded->header_repaired;
  packet.undeclared_prefix = tree->undeclared_prefix;
  packet.source_was_utf16 = decoded->utf16;
  // Comes last because the builder reads the text and the roots set above.
  if (auto built = PacketBuilder(packet, *storage).build(); !built) return std::unexpected(built.error());
  return packet;
}

}  // namespace osmirapdf::model
