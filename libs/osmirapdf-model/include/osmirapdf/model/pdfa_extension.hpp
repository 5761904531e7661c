#pragma once

// The PDF/A extension schema descriptions the writer adds to a packet that claims
// PDF/A: every property outside the standard schemas must be described in the
// pdfaExtension:schemas Bag. New property descriptions go into the schema of their
// namespace, new schemas into the Bag, and what finds no place becomes a new schemas
// property. Existing descriptions are never changed or removed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_writer.hpp"

namespace osmirapdf::model {

// What the writer describes: nothing (no PDF/A claim), the properties this write sets,
// or those and every other property of the packet.
enum class PdfaMode : std::uint8_t { None, Added, Full };

struct PropertyDescription {
  std::string namespace_uri;
  std::string prefix;
  std::string name;
  std::string value_type;
  friend bool operator==(const PropertyDescription&, const PropertyDescription&) = default;
};

struct DescriptionInsertion {
  std::string text;
  std::size_t offset = 0;  // into the packet text
};

struct ExtensionPlacement {
  std::vector<DescriptionInsertion> insertions;
  std::vector<PropertyDescription> leftovers;  // for a new schemas property
};

// The schemas whose properties are never described, compared byte for byte.
inline constexpr std::array<std::string_view, 19> kExemptNamespaces = {
    xmp_ns::kDublinCore,
    xmp_ns::kXmpBasic,
    "http://ns.adobe.com/xap/1.0/rights/",
    xmp_ns::kXmpMediaManagement,
    "http://ns.adobe.com/xap/1.0/bj/",
    "http://ns.adobe.com/xap/1.0/t/pg/",
    "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
    xmp_ns::kPdf,
    "http://ns.adobe.com/photoshop/1.0/",
    "http://ns.adobe.com/camera-raw-settings/1.0/",
    "http://ns.adobe.com/tiff/1.0/",
    "http://ns.adobe.com/exif/1.0/",
    "http://ns.adobe.com/exif/1.0/aux/",
    xmp_ns::kPdfaId,
    xmp_ns::kPdfaExtension,
    xmp_ns::kPdfaSchema,
    xmp_ns::kPdfaProperty,
    xmp_ns::kPdfaType,
    xmp_ns::kPdfaField,
};

// "Text", "URI", "Integer", "Real", "Boolean", "Date", "Lang Alt"; "Seq " or "Bag "
// followed by the first item's type ("Text" without items).
std::string value_type_name(const XmpValue& value);

// The type of a property as read, or none when it has no simple one (an array with
// an item that is not text, or a form kept whole).
std::optional<std::string> property_value_type_name(const PropertyValue& value);

// Appends the description unless its namespace is exempt, the packet's schemas
// already list it, or the list already holds its namespace and name.
void record_description(const ParsedPacket& packet, std::vector<PropertyDescription>& list,
                        PropertyDescription description);

// The descriptions a write needs: the property edits it set (never key edits), then
// in full mode every other property of the packet with a simple type.
std::vector<PropertyDescription> describe_properties(const ParsedPacket& packet,
                                                     std::span<const PendingEdit> work,
                                                     std::span<const WrittenProperty> written,
                                                     PdfaMode mode);

// Where the descriptions go, grouped by namespace in order of first appearance: into
// the first schema of the namespace, else into the Bag, else left over.
ExtensionPlacement place_descriptions(const std::optional<ExtensionSchemas>& extension,
                                      std::span<const PropertyDescription> descriptions);

// One rdf:li of a schema's property Seq, and one of the schemas Bag for descriptions
// of one namespace; each on one line, declaring on its rdf:li what the scope lacks.
std::string property_item(const PropertyDescription& description, const NamespaceScope& scope);
std::string schema_item(std::span<const PropertyDescription> descriptions, const NamespaceScope& scope);
// A new pdfaExtension:schemas property element holding the descriptions.
std::string schemas_property(std::span<const PropertyDescription> descriptions, const NamespaceScope& scope);

}  // namespace osmirapdf::model
