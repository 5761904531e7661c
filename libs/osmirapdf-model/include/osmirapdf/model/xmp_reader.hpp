#pragma once

// Reading a document's two metadata sources: the XMP packet of the catalog's
// /Metadata stream and the trailer's /Info dictionary.
//
// The packet reader is strict about well-formedness and refuses document type
// declarations, undefined entities, deep nesting and very many attributes or
// declarations, each with its kind and the byte position in the bytes as given. It
// reads past two kinds of damage other readers accept: a packet header that is not
// UTF-8, and prefixes used without a declaration. Limits are refused, never cut.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

enum class XmpErrorKind : std::uint8_t { Encoding, Dtd, Entity, Prefix, Depth, Limit, Syntax, NoRdf };

// "encoding", "dtd", "entity", "prefix", "depth", "limit", "syntax", "no-rdf".
std::string_view xmp_error_name(XmpErrorKind kind);
// Encoding and NoRdf carry no position.
bool xmp_error_has_position(XmpErrorKind kind);

struct XmpParseError {
  XmpErrorKind kind = XmpErrorKind::Syntax;
  // A byte offset into the bytes as given (into the UTF-16 bytes for UTF-16 input).
  std::optional<std::size_t> position;
  friend bool operator==(const XmpParseError&, const XmpParseError&) = default;
};

inline constexpr std::size_t kXmpMaxOpenElements = 64;
inline constexpr std::size_t kXmpMaxAttributes = 256;
inline constexpr std::size_t kXmpMaxDeclarationsInScope = 256;

// The packet, or why it is refused. Touches no document.
[[nodiscard]] std::expected<ParsedPacket, XmpParseError> parse_xmp_packet(syntax::BytesView bytes);

// An error of the tree builder: its kind and its offset into the UTF-8 text.
struct XmlTreeError {
  XmpErrorKind kind = XmpErrorKind::Syntax;
  std::size_t offset = 0;
  friend bool operator==(const XmlTreeError&, const XmlTreeError&) = default;
};

struct XmlTree {
  std::shared_ptr<const XmlTreeStorage> storage;  // what the nodes view
  std::vector<XmlNode> roots;
  bool undeclared_prefix = false;
};

// The XML tree of well-formed UTF-8 text, over a copy of the text that the tree's
// storage owns.
[[nodiscard]] std::expected<XmlTree, XmlTreeError> build_xml_tree(std::string_view text);
// The same over the storage's own text; the tree keeps the storage.
[[nodiscard]] std::expected<XmlTree, XmlTreeError> build_xml_tree(std::shared_ptr<XmlTreeStorage> storage);

// Views into the name, and into the scope or a constant for the namespace.
struct ResolvedName {
  std::string_view prefix;
  std::string_view local_name;
  std::string_view namespace_uri;
  bool undeclared = false;  // the prefix was resolved as a well-known one
};

enum class NameRole : std::uint8_t { Element, Attribute };

// A qualified name in the scope; an unprefixed attribute has no namespace, an
// unprefixed element the default one. Fails with Syntax or Prefix.
[[nodiscard]] std::expected<ResolvedName, XmpErrorKind> resolve_qualified_name(
    std::string_view name, const NamespaceScope& scope, NameRole role);

// The value of a property element: Text, an Array of an rdf:Alt, Seq or Bag of li
// items, or Raw for everything else. Its texts view the element's tree, the text, or
// the storage, which keeps character data that comments split.
PropertyValue parse_property_value(std::string_view text, const XmlElement& element,
                                   XmlTreeStorage& storage);

// An offset into the UTF-8 text as an offset into the given bytes.
std::size_t error_position(syntax::BytesView bytes, std::string_view text, bool utf16,
                           std::size_t offset);

// The decoded bytes of the catalog's /Metadata stream; none without a stream or when
// its filters fail. Errors are the object layer's strict, data-pending and source
// failures, and a catalog that cannot be read.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, cos::ReadError> read_metadata_bytes(
    const cos::Reader& reader);

struct XmpUnreadable {
  XmpErrorKind kind = XmpErrorKind::Syntax;
  std::optional<std::size_t> position;
  syntax::Bytes bytes;
};

// Absent (monostate), the parsed packet, or a packet that was refused.
using XmpReading = std::variant<std::monostate, ParsedPacket, XmpUnreadable>;

// The document's packet. A refused packet warns xmp-invalid and one read past damage
// warns xmp-repaired; in strict mode each warning is the error.
[[nodiscard]] std::expected<XmpReading, cos::ReadError> read_xmp_metadata(const cos::Reader& reader);

struct InfoDict {
  std::shared_ptr<const syntax::Dictionary> dict;
  std::optional<std::uint32_t> number;  // when /Info is a reference
};

// The trailer's /Info dictionary in force; a value of another kind warns
// invalid-entry and reads as none, as does null (without a warning).
[[nodiscard]] std::expected<std::optional<InfoDict>, cos::ReadError> read_info_dict(
    const cos::Reader& reader);

}  // namespace osmirapdf::model
