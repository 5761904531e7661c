#pragma once

// The last step of a structure carry: the IDs the copied elements carry and the
// roles, classes and namespaces the plan adds, written into the target's root.

#include <expected>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/ops/pages/tags/copy_elements.hpp"
#include "osmirapdf/ops/pages/tags/merge_plan.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// IDTree is rewritten only when IDs were copied; RoleMap and ClassMap become direct
// dictionaries only when something is added to them; Namespaces is appended to. A
// root that is no dictionary is left as it is.
[[nodiscard]] std::expected<void, cos::ReadError> merge_struct_root_entries(const StructMergePlan& plan,
                                                                           cos::ObjectStore& target,
                                                                           syntax::ObjectId root,
                                                                           const StructIdMap& ids);

// A copy of the dictionary (or stream dictionary) the value resolves to; empty for
// no value or another kind.
[[nodiscard]] std::expected<syntax::Dictionary, cos::ReadError> dictionary_or_empty(const cos::Reader& reader,
                                                                                  const syntax::Object* value);

}  // namespace osmirapdf::ops
