/*
 * Turns a relationship name into the enum value at the same index, so the name table must keep the
 * enumerators' order, starting at 0.
 */
#include "osmirapdf/ops/records/attachments.hpp"

#include "osmirapdf/json/messages.hpp"

namespace osmirapdf::ops {

std::expected<model::AfRelationship, std::string> af_relationship_from_name(std::string name) {
  for (std::size_t i = 0; i < kAfRelationshipNames.size(); ++i) {
    if (kAfRelationshipNames[i] == name) return static_cast<model::AfRelationship>(i);
  }
  return std::unexpected(json::unknown_variant(name, kAfRelationshipNames));
}

}  // namespace osmirapdf::ops
