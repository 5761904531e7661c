#pragma once

// Small readers over a field as the form model gives it, shared by the operations
// that fill fields and those that take fields and widgets away. None writes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct WidgetStateChange {
  records::ElementId widget;
  std::string state;
  friend bool operator==(const WidgetStateChange&, const WidgetStateChange&) = default;
};

// The /AS each widget of a check box or radio group takes for the chosen state (none:
// Off everywhere), in widget order; empty for every other kind. Outside unison only
// the first matching radio widget turns on.
std::vector<WidgetStateChange> widget_states_for_value(const model::FieldRecord& field,
                                                       const std::optional<std::string>& state);

// The option positions in [first, last) whose export value is among the chosen
// texts, ascending; positions past the options are skipped.
std::vector<std::uint32_t> matching_option_indices(const model::FieldRecord& field,
                                                   std::span<const std::string> chosen, std::size_t first,
                                                   std::size_t last);

// Integers in the given order, each clamped to the largest a PDF integer holds.
syntax::Array index_array(std::span<const std::uint64_t> indices);

// Both present, of one form and equal; an absent current value never equals.
bool same_field_value(const std::optional<model::FieldValue>& current, const model::FieldValue& next);

// The objects the IDs name whole (held by an object, no path), the first one first.
std::vector<syntax::ObjectId> direct_object_ids(const std::optional<records::ElementId>& first,
                                                std::span<const records::ElementId> ids);

}  // namespace osmirapdf::ops
