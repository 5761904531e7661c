#pragma once

// The conformance claims of two packets compared, for a packet that replaces the
// document's: the identification properties of a parsed packet, and, for a packet
// that cannot be read, the part and conformance its text holds under the prefixes it
// declares for the two identification namespaces.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/model/xmp_packet.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

namespace osmirapdf::ops {

// One property of the PDF/A or PDF/UA identification namespace; a text value trimmed
// of white space at both ends. The value views the packet it was read from.
struct ClaimProperty {
  std::string name;
  std::string namespace_uri;
  model::PropertyValue value;
};

bool is_claim_namespace(std::string_view namespace_uri);

// The packet's identification properties in packet order.
std::vector<ClaimProperty> claim_properties(const model::ParsedPacket& packet);

// Texts and raw sources byte for byte; arrays of one kind item by item, languages
// included.
bool xmp_values_equal(const model::PropertyValue& a, const model::PropertyValue& b);

// The prefix that an `xmlns:` declaration ending just before `position` (past any
// quotes, equals sign and white space) binds to the URI found there; none without one.
std::optional<std::string> declared_prefix_before(std::string_view text, std::size_t position);

// The raw value of `<p:name>` (up to the next "<") or of `p:name="..."` for the first
// prefix that gives one.
std::optional<std::string> claim_value_from_text(std::string_view text, std::span<const std::string> prefixes,
                                                 std::string_view name);

// The first property of the namespace and name when its value is text, trimmed.
std::optional<std::string> claim_value_from_packet(const model::ParsedPacket& packet,
                                                   std::string_view namespace_uri, std::string_view name);

// Whether the replacement claims what the document's packet claims: no packet claims
// nothing, a packet that cannot be read claims what its text shows.
bool claims_match(const model::XmpReading& current, const model::ParsedPacket& replacement);

}  // namespace osmirapdf::ops
