/*
 * Follows a structure type from name to name through the role map until one has no mapping, taking
 * no more steps than the map has entries, so a cycle ends.
 */
#include "osmirapdf/model/role_map.hpp"

namespace osmirapdf::model {

syntax::Bytes follow_renames(const StructTree& tree, syntax::BytesView type) {
  syntax::Bytes current(type);
  for (std::size_t steps = tree.role_map.size(); steps > 0; --steps) {
    const auto found = tree.role_map.find(current);
    if (found == tree.role_map.end()) break;
    current = found->second;
  }
  return current;
}

}  // namespace osmirapdf::model
