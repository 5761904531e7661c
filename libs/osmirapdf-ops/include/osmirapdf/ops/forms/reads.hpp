#pragma once

// What the form operations name and change, as the fold and the signature checks
// read them before anything runs: the fields they name, whether they change the
// form's structure, their change category where their record decides it, and the
// form elements they affect.

#include <vector>

#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/ops/forms/records.hpp"

namespace osmirapdf::ops {

// The existing fields the operation names: setFieldValue's and setFieldHidden's
// `field`, flattenForm's `fields`.
std::vector<ElementId> fields_named(const SetFieldValueArgs& args);
std::vector<ElementId> fields_named(const SetFieldHiddenArgs& args);
std::vector<ElementId> fields_named(const FlattenFormArgs& args);

// Creating or deleting a field changes the form's structure.
constexpr bool changes_form_structure(const CreateField&) { return true; }
constexpr bool changes_form_structure(const DeleteField&) { return true; }

// Whether a signature field of this name with these widgets is an invisible one.
bool is_invisible_signature(std::string_view name, const std::vector<WidgetSpec>& widgets);

// A new invisible signature field signs; any other new field changes the structure.
ChangeCategory op_category(const CreateField& args);

std::vector<OpTarget> op_targets(const CreateField& args);
std::vector<OpTarget> op_targets(const DeleteField& args);
std::vector<OpTarget> op_targets(const UpdateFieldDef& args);
std::vector<OpTarget> op_targets(const AddWidget& args);
std::vector<OpTarget> op_targets(const RenameField& args);
std::vector<OpTarget> op_targets(const MoveWidget& args);
std::vector<OpTarget> op_targets(const RemoveWidget& args);

}  // namespace osmirapdf::ops
