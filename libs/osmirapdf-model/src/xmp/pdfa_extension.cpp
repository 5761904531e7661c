/*
 * Describes XMP properties in the form of PDF/A extension schemas. Descriptions are first
 * collected without duplicates, then grouped by namespace and either turned into insertions for
 * the packet's existing extension property or handed back as leftovers. A complete new extension
 * property can be written from a list as well. The writers nest, with schemas holding schema items
 * and those holding property items, and each passes down a scope with its own declarations, so
 * that inner elements can use the prefixes already declared around them.
 */
#include "osmirapdf/model/pdfa_extension.hpp"

#include <algorithm>
#include <utility>

namespace osmirapdf::model {

namespace {

// Descriptions of one namespace, in order.
struct NamespaceGroup {
  // Points into the description the group was started from, so the input list must outlive the
  // groups. The descriptions themselves are copies.
  std::string_view namespace_uri;
  std::vector<PropertyDescription> descriptions;
};

// Groups follow the first appearance of their namespace.
std::vector<NamespaceGroup> grouped_by_namespace(std::span<const PropertyDescription> descriptions) {
  std::vector<NamespaceGroup> groups;
  for (const PropertyDescription& description : descriptions) {
    auto group = std::ranges::find(groups, std::string_view(description.namespace_uri), &NamespaceGroup::namespace_uri);
    if (group == groups.end()) {
      groups.push_back({description.namespace_uri, {}});
      // Adding a group may move the vector's storage, so the iterator has to be taken again.
      group = groups.end() - 1;
    }
    group->descriptions.push_back(description);
  }
  return groups;
}

// Only the content is escaped; the prefix and local name are written as given and must already be
// legal names.
void append_field(std::string& out, const std::string& prefix, std::string_view local, std::string_view content) {
  const std::string name = qualified_name(prefix, local);
  out += '<';
  out += name;
  out += '>';
  append_escaped_xml(out, content);
  out += "</";
  out += name;
  out += '>';
}

// The start tag of a structure item, "<rdf:li ... rdf:parseType="Resource">".
std::string resource_item_start(const std::string& rdf, std::span<const NamespaceDecl> declarations) {
  return "<" + qualified_name(rdf, "li") + namespace_declarations_text(declarations) + " " +
         qualified_name(rdf, "parseType") + "=\"Resource\">";
}

// The first item names the type for the whole array, and an empty array counts as Text. A Seq of
// integers gives "Seq Integer". The call back into value_type_name makes nested arrays work, such
// as "Seq Bag Text".
std::string array_name(const char* kind, const std::vector<XmpValue>& items) {
  return std::string(kind) + " " + (items.empty() ? std::string("Text") : value_type_name(items.front()));
}

}  // namespace

std::string value_type_name(const XmpValue& value) {
  struct Visitor {
    std::string operator()(const XmpValue::Text&) const { return "Text"; }
    std::string operator()(const XmpValue::Uri&) const { return "URI"; }
    std::string operator()(std::int64_t) const { return "Integer"; }
    std::string operator()(double) const { return "Real"; }
    std::string operator()(bool) const { return "Boolean"; }
    std::string operator()(const syntax::PdfDate&) const { return "Date"; }
    std::string operator()(const XmpValue::LangAlt&) const { return "Lang Alt"; }
    std::string operator()(const XmpValue::Seq& seq) const { return array_name("Seq", seq.items); }
    std::string operator()(const XmpValue::Bag& bag) const { return array_name("Bag", bag.items); }
  };
  return std::visit(Visitor{}, value.value);
}

// A parsed packet holds only text, so a number or date is reported as Text here, unlike in
// value_type_name. Raw values and arrays with an item that is not text have no name and give
// nullopt.
std::optional<std::string> property_value_type_name(const PropertyValue& value) {
  if (value.as_text() != nullptr) return "Text";
  const auto* array = value.as_array();
  if (array == nullptr) return std::nullopt;
  if (!std::ranges::all_of(array->items, [](const ArrayItem& item) { return item.value.as_text() != nullptr; }))
    return std::nullopt;
  switch (array->kind) {
    case ArrayKind::Seq:
      return "Seq Text";
    case ArrayKind::Bag:
      return "Bag Text";
    case ArrayKind::Alt:
      break;
  }
  // True for an empty array too, so an Alt without items is named "Lang Alt".
  const bool all_languages =
      std::ranges::all_of(array->items, [](const ArrayItem& item) { return item.language.has_value(); });
  return all_languages ? "Lang Alt" : "Alt Text";
}

// Adds a description unless the namespace is exempt, the packet's own extension schemas list the
// property, or the list has it already. The first description of a property therefore stays,
// whatever type a later one gives.
void record_description(const ParsedPacket& packet, std::vector<PropertyDescription>& list,
                        PropertyDescription description) {
  if (std::ranges::find(kExemptNamespaces, description.namespace_uri) != kExemptNamespaces.end()) return;
  if (packet.extension) {
    for (const ExtensionSchema& schema : packet.extension->schemas) {
      if (schema.namespace_uri == description.namespace_uri &&
          std::ranges::find(schema.property_names, description.name) != schema.property_names.end())
        return;
    }
  }
  for (const PropertyDescription& listed : list) {
    if (listed.namespace_uri == description.namespace_uri && listed.name == description.name) return;
  }
  list.push_back(std::move(description));
}

// Written properties come first, so their types take precedence over those guessed from the
// packet. Mode None gives an empty list, and only Full goes on to the properties that were in the
// packet before.
std::vector<PropertyDescription> describe_properties(const ParsedPacket& packet,
                                                     std::span<const PendingEdit> work,
                                                     std::span<const WrittenProperty> written,
                                                     PdfaMode mode) {
  std::vector<PropertyDescription> list;
  if (mode == PdfaMode::None) return list;
  for (const WrittenProperty& property : written) {
    const auto* value = std::get_if<XmpValue>(&property.edit.value);
    // Properties that belong to a metadata key are skipped, and so are edits that carry no
    // XmpValue and thus have no type to name.
    if (property.edit.key != nullptr || value == nullptr) continue;
    record_description(packet, list,
                       {property.edit.namespace_uri, property.prefix, property.edit.name, value_type_name(*value)});
  }
  if (mode != PdfaMode::Full) return list;
  for (const PacketProperty& property : packet.properties) {
    // An edited property is passed over because the packet still shows its old value, whose type
    // may differ from the new one.
    const bool edited = std::ranges::any_of(work, [&](const PendingEdit& edit) {
      return edit.namespace_uri == property.namespace_uri && edit.name == property.local_name;
    });
    if (edited) continue;
    auto type = property_value_type_name(property.value);
    if (!type) continue;
    record_description(packet, list,
                       {std::string(property.namespace_uri), std::string(property.prefix),
                        std::string(property.local_name), std::move(*type)});
  }
  return list;
}

// Each namespace group goes to the first place that can take it: the property list of its own
// schema, then the bag as a new schema item, then the leftovers. Two groups that both go into the
// bag produce two insertions at the same offset, in group order.
ExtensionPlacement place_descriptions(const std::optional<ExtensionSchemas>& extension,
                                      std::span<const PropertyDescription> descriptions) {
  ExtensionPlacement placement;
  for (const NamespaceGroup& group : grouped_by_namespace(descriptions)) {
    const ExtensionSchema* schema = nullptr;
    if (extension) {
      const auto found = std::ranges::find(extension->schemas, group.namespace_uri, &ExtensionSchema::namespace_uri);
      if (found != extension->schemas.end()) schema = &*found;
    }
    if (schema != nullptr && schema->properties_insertion) {
      const InsertionPoint& point = *schema->properties_insertion;
      std::string text;
      for (const PropertyDescription& description : group.descriptions) {
        // The indentation leads each item because the insertion point lies right behind the
        // previous content.
        text += point.indentation;
        text += property_item(description, point.scope);
      }
      placement.insertions.push_back({std::move(text), point.offset});
    } else if (extension && extension->bag_insertion) {
      const InsertionPoint& point = *extension->bag_insertion;
      placement.insertions.push_back({point.indentation + schema_item(group.descriptions, point.scope), point.offset});
    } else {
      placement.leftovers.insert(placement.leftovers.end(), group.descriptions.begin(), group.descriptions.end());
    }
  }
  return placement;
}

// Both prefixes are chosen before the start tag is written, because that tag has to carry whatever
// declarations they needed. The readable description is just the qualified name, such as
// "ex:Color".
std::string property_item(const PropertyDescription& description, const NamespaceScope& scope) {
  std::vector<NamespaceDecl> declarations;
  const std::string rdf = rdf_prefix(scope, declarations, false);
  const std::string property = prefix_for_namespace(scope, declarations, xmp_ns::kPdfaProperty, "pdfaProperty");
  std::string out = resource_item_start(rdf, declarations);
  append_field(out, property, "name", description.name);
  append_field(out, property, "valueType", description.value_type);
  append_field(out, property, "category", "external");
  append_field(out, property, "description", description.prefix + ":" + description.name);
  out += "</" + qualified_name(rdf, "li") + ">";
  return out;
}

// Expects descriptions from a single namespace, since the prefix and URI are taken from the first
// one. An empty list still gives a well-formed item, with both fields blank.
std::string schema_item(std::span<const PropertyDescription> descriptions, const NamespaceScope& scope) {
  std::vector<NamespaceDecl> declarations;
  const std::string rdf = rdf_prefix(scope, declarations, false);
  const std::string schema = prefix_for_namespace(scope, declarations, xmp_ns::kPdfaSchema, "pdfaSchema");
  const std::string prefix = descriptions.empty() ? std::string() : descriptions.front().prefix;
  const std::string namespace_uri = descriptions.empty() ? std::string() : descriptions.front().namespace_uri;
  std::string out = resource_item_start(rdf, declarations);
  append_field(out, schema, "schema", "Properties in the " + prefix + " namespace");
  append_field(out, schema, "namespaceURI", namespace_uri);
  append_field(out, schema, "prefix", prefix);
  const std::string property = qualified_name(schema, "property");
  const std::string seq = qualified_name(rdf, "Seq");
  out += "<" + property + "><" + seq + ">";
  // Built only after the prefixes are settled, so the nested items see this element's
  // declarations.
  const NamespaceScope inner = push_scope(scope, declarations);
  for (const PropertyDescription& description : descriptions) out += property_item(description, inner);
  out += "</" + seq + "></" + property + ">";
  out += "</" + qualified_name(rdf, "li") + ">";
  return out;
}

std::string schemas_property(std::span<const PropertyDescription> descriptions, const NamespaceScope& scope) {
  std::vector<NamespaceDecl> declarations;
  const std::string extension = prefix_for_namespace(scope, declarations, xmp_ns::kPdfaExtension, "pdfaExtension");
  // The scope passed here already holds the extension prefix, so the choice for rdf takes it into
  // account. Both choices collect their declarations in the same vector, which ends up on the
  // outer start tag.
  const std::string rdf = rdf_prefix(push_scope(scope, declarations), declarations, false);
  const NamespaceScope inner = push_scope(scope, declarations);
  const std::string schemas = qualified_name(extension, "schemas");
  const std::string bag = qualified_name(rdf, "Bag");
  std::string out = "<" + schemas + namespace_declarations_text(declarations) + "><" + bag + ">";
  for (const NamespaceGroup& group : grouped_by_namespace(descriptions)) out += schema_item(group.descriptions, inner);
  out += "</" + bag + "></" + schemas + ">";
  return out;
}

}  // namespace osmirapdf::model
