#pragma once

// Linking field nodes into the field tree and giving a field what it needs to stand
// in a new place: the group nodes above it, the inheritable entries it would lose by
// leaving its old ancestors, the value a field of its kind starts from, and a new
// widget's first appearance.

#include <expected>
#include <optional>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/field_names.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// A field node's parent; none: the node sits at the form's top level, in /Fields.
using FieldParent = std::optional<syntax::ObjectId>;

// Appends the reference to the parent's /Kids, or without a parent to the form's
// /Fields, where the array lives (in the node, or in the array object it refers to).
// A node is never left unlinked: a missing or unusable array becomes a new direct
// one, and a document without a form gets one holding only /Fields. A parent that
// is missing or no dictionary is left alone.
[[nodiscard]] std::expected<void, OpError> add_field_kid(cos::ObjectStore& store, FieldParent parent,
                                                         syntax::ObjectId kid);

// Makes the groups the placement asks for, outermost first, each linked under the
// one before; answers the parent the field goes under. Groups made before a failure
// stay.
[[nodiscard]] std::expected<FieldParent, OpError> create_group_chain(cos::ObjectStore& store,
                                                                     const NamePlacement& placement);

// Gives the field's dictionary, in place, a deep copy of each of /FT, /DA, /Q,
// /MaxLen, /Opt, /V, /DV and /Ff it lacks and its nearest ancestor holds.
// unknown-field when the field is no object of its own.
[[nodiscard]] std::expected<void, OpError> copy_down_inherited(const cos::Reader& reader,
                                                               const model::FieldRecord& field,
                                                               syntax::Dictionary& dict);

// /Off for buttons with states, [] for list boxes, an empty string for the rest.
syntax::Object empty_field_value(model::FieldKind kind);

// Draws the new widget of the field for the field's current value; a field that is
// gone or a widget with nothing to draw is a success that writes nothing.
[[nodiscard]] std::expected<void, OpError> refresh_new_widget_appearance(cos::ObjectStore& store,
                                                                         const records::ElementId& field,
                                                                         syntax::ObjectId widget,
                                                                         std::optional<std::string> on_state,
                                                                         AppearanceTools tools);

}  // namespace osmirapdf::ops
