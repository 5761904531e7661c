#pragma once

// What the form operations name and change, as the signature checks read them
// before anything runs. While a kind's record is still to come, its overload reads
// the arguments as the log gave them; the overload changes here when the record
// lands.

#include <optional>
#include <vector>

#include "osmirapdf/ops/op_kinds.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/records/captured.hpp"
#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {

// The existing fields the operation names: setFieldValue's and setFieldHidden's
// `field`, flattenForm's `fields`.
std::vector<ElementId> fields_named(const SetFieldValueArgs& args);
std::vector<ElementId> fields_named(const SetFieldHiddenArgs& args);
std::vector<ElementId> fields_named(const FlattenFormArgs& args);

// Creating or deleting a field changes the form's structure.
constexpr bool changes_form_structure(const CapturedOf<OpKind::CreateField>&) { return true; }
constexpr bool changes_form_structure(const CapturedOf<OpKind::DeleteField>&) { return true; }

// The field id a text names, if it is one.
std::optional<ElementId> field_id_argument(const json::Value* value);

}  // namespace osmirapdf::ops
