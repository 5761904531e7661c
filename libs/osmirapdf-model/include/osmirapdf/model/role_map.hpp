#pragma once

// The standard structure type that a document's own type stands for.

#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::model {

// Follows the role map from `type` to the end of its chain. A cycle stops after as
// many steps as the map has entries.
syntax::Bytes follow_renames(const StructTree& tree, syntax::BytesView type);

}  // namespace osmirapdf::model
