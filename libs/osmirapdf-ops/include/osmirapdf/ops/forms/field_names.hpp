#pragma once

// Where a fully qualified field name goes in the form's field tree, checked before a
// field is made or renamed under it. Nothing here writes.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct NamePlacement {
  // The partial names of the groups still to be made below `parent`, outermost first.
  std::vector<std::string> groups_to_create;
  // The field's own /T.
  std::string terminal_name;
  // Of Q, MaxLen, V, DV, Ff and DA, those the form or the groups met set, each once,
  // in the order met from the top.
  std::vector<std::string> inherited_keys;
  bool found_group = false;
  // The deepest group met; meaningful only with `found_group`.
  syntax::ObjectId parent;
  friend bool operator==(const NamePlacement&, const NamePlacement&) = default;
};

// field-name-invalid ("the name is empty", "the name holds a control character",
// "a partial name between periods is empty", "the name is below a field that has
// widgets") or field-name-taken carrying the name in its message.
[[nodiscard]] std::expected<NamePlacement, OpError> place_field_name(const cos::Reader& reader,
                                                                     std::span<const model::FieldRecord> fields,
                                                                     std::string_view name);

// The groups of the old name that are no groups of the new one, outermost first.
std::vector<std::string> groups_left_by_rename(std::string_view old_name, std::string_view new_name);

bool list_contains_text(std::span<const std::string> texts, std::string_view text);

}  // namespace osmirapdf::ops
