/*
 * Decides whether a replacement XMP packet carries the same PDF/A and PDF/UA identification as the
 * one the document holds. claims_match picks the comparison by the current reading: two parsed
 * packets are compared property by property, an unreadable one is searched as raw text, and for
 * any other reading the replacement must hold no claim at all. The raw search first collects the
 * prefixes declared for a namespace and then looks for an element or attribute under each of them.
 */
#include "osmirapdf/ops/metadata/claims.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

using model::PropertyValue;

constexpr std::array<std::string_view, 2> kClaimNamespaces = {model::xmp_ns::kPdfaId, model::xmp_ns::kPdfuaId};
constexpr std::array<std::string_view, 2> kClaimNames = {"part", "conformance"};

struct NamedValue {
  std::string name;
  std::string value;
  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// The characters that may stand between a declared prefix and its URI, as in xmlns:p = "uri";
// declared_prefix_before steps back over them.
bool is_gap(char c) { return c == '"' || c == '\'' || c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The prefixes an unreadable packet's text declares for the namespace, one for each
// place the URI occurs.
std::vector<std::string> declared_prefixes(std::string_view text, std::string_view namespace_uri) {
  std::vector<std::string> prefixes;
  for (std::size_t at = text.find(namespace_uri); at != std::string_view::npos;
       at = text.find(namespace_uri, at + 1))
    if (auto prefix = declared_prefix_before(text, at)) prefixes.push_back(std::move(*prefix));
  return prefixes;
}

// Namespaces form the outer loop and names the inner one, the same order as in packet_claims.
// claims_match compares the two vectors position by position, so a change of order in one must be
// made in the other.
std::vector<NamedValue> text_claims(std::string_view text) {
  std::vector<NamedValue> claims;
  for (const std::string_view namespace_uri : kClaimNamespaces) {
    const std::vector<std::string> prefixes = declared_prefixes(text, namespace_uri);
    for (const std::string_view name : kClaimNames)
      if (auto value = claim_value_from_text(text, prefixes, name)) claims.push_back({std::string(name), std::move(*value)});
  }
  return claims;
}

std::vector<NamedValue> packet_claims(const model::ParsedPacket& packet) {
  std::vector<NamedValue> claims;
  for (const std::string_view namespace_uri : kClaimNamespaces)
    for (const std::string_view name : kClaimNames)
      if (auto value = claim_value_from_packet(packet, namespace_uri, name))
        claims.push_back({std::string(name), std::move(*value)});
  return claims;
}

// Order counts: the same claims listed in another order are unequal.
bool parsed_claims_equal(const model::ParsedPacket& a, const model::ParsedPacket& b) {
  const std::vector<ClaimProperty> first = claim_properties(a);
  const std::vector<ClaimProperty> second = claim_properties(b);
  return std::ranges::equal(first, second, [](const ClaimProperty& x, const ClaimProperty& y) {
    return x.name == y.name && x.namespace_uri == y.namespace_uri && xmp_values_equal(x.value, y.value);
  });
}

}  // namespace

bool is_claim_namespace(std::string_view namespace_uri) {
  return std::ranges::find(kClaimNamespaces, namespace_uri) != kClaimNamespaces.end();
}

std::vector<ClaimProperty> claim_properties(const model::ParsedPacket& packet) {
  std::vector<ClaimProperty> claims;
  for (const model::PacketProperty& property : packet.properties) {
    if (!is_claim_namespace(property.namespace_uri)) continue;
    // The value is copied so that trimming leaves the packet as it was. Only a plain text is
    // trimmed, which makes " 2 " and "2" equal; texts inside arrays are compared as stored.
    PropertyValue value = property.value;
    if (auto* text = std::get_if<PropertyValue::Text>(&value.value))
      text->value = syntax::trim_unicode_white_space(text->value);
    claims.push_back({std::string(property.local_name), std::string(property.namespace_uri), std::move(value)});
  }
  return claims;
}

bool xmp_values_equal(const PropertyValue& a, const PropertyValue& b) {
  // Past this test both values hold the same alternative, which is what allows b to be
  // dereferenced below without a check of its own.
  if (a.value.index() != b.value.index()) return false;
  if (const auto* text = a.as_text()) return text->value == b.as_text()->value;
  if (const auto* raw = a.as_raw()) return raw->source == b.as_raw()->source;
  const PropertyValue::Array& first = *a.as_array();
  const PropertyValue::Array& second = *b.as_array();
  return first.kind == second.kind &&
         std::ranges::equal(first.items, second.items, [](const model::ArrayItem& x, const model::ArrayItem& y) {
           return x.language == y.language && xmp_values_equal(x.value, y.value);
         });
}

// Steps back from the URI to the prefix. In xmlns:p="uri" with position at the u, end moves over
// the quote and the equals sign to just after p, the search backwards finds xmlns:, and the text
// between is p. The position is clamped to the text's size, and no xmlns: before it gives no
// prefix.
std::optional<std::string> declared_prefix_before(std::string_view text, std::size_t position) {
  std::size_t end = std::min(position, text.size());
  while (end > 0 && is_gap(text[end - 1])) --end;
  constexpr std::string_view kDeclaration = "xmlns:";
  const std::size_t found = text.substr(0, end).rfind(kDeclaration);
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t start = found + kDeclaration.size();
  return std::string(text.substr(start, end - start));
}

// Returns the first complete value found, trying the prefixes in order and, for each, the element
// form before the attribute form. With prefix p and name part, both <p:part>2</p:part> and
// p:part="2" give 2. A value that is never closed moves the search on to the next prefix.
std::optional<std::string> claim_value_from_text(std::string_view text, std::span<const std::string> prefixes,
                                                 std::string_view name) {
  for (const std::string& prefix : prefixes) {
    const std::string qualified = prefix + ":" + std::string(name);
    const std::string element = "<" + qualified + ">";
    if (const std::size_t at = text.find(element); at != std::string_view::npos) {
      const std::size_t start = at + element.size();
      const std::size_t stop = text.find('<', start);
      if (stop == std::string_view::npos) continue;
      return std::string(text.substr(start, stop - start));
    }
    const std::string attribute = qualified + "=";
    const std::size_t at = text.find(attribute);
    if (at == std::string_view::npos) continue;
    const std::size_t quote_at = at + attribute.size();
    if (quote_at >= text.size() || (text[quote_at] != '"' && text[quote_at] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so a double-quoted value may
    // contain a single quote.
    const std::size_t stop = text.find(text[quote_at], quote_at + 1);
    if (stop == std::string_view::npos) continue;
    return std::string(text.substr(quote_at + 1, stop - quote_at - 1));
  }
  return std::nullopt;
}

std::optional<std::string> claim_value_from_packet(const model::ParsedPacket& packet, std::string_view namespace_uri,
                                                   std::string_view name) {
  const auto property = std::ranges::find_if(packet.properties, [&](const model::PacketProperty& p) {
    return p.namespace_uri == namespace_uri && p.local_name == name;
  });
  if (property == packet.properties.end()) return std::nullopt;
  const auto* text = property->value.as_text();
  // A claim held as an array or as raw source counts as absent here, unlike in claim_properties,
  // which keeps it.
  if (text == nullptr) return std::nullopt;
  return std::string(syntax::trim_unicode_white_space(text->value));
}

bool claims_match(const model::XmpReading& current, const model::ParsedPacket& replacement) {
  if (const auto* parsed = std::get_if<model::ParsedPacket>(&current)) return parsed_claims_equal(*parsed, replacement);
  if (const auto* unreadable = std::get_if<model::XmpUnreadable>(&current))
    return text_claims(unreadable->bytes) == packet_claims(replacement);
  // claim_properties takes in every property of the two namespaces, so one other than part and
  // conformance is also enough to make the packets differ.
  return claim_properties(replacement).empty();
}

}  // namespace osmirapdf::ops
