#pragma once

// What the upkeep of a field's additional actions reads: an /AA as entries, the
// widget objects of a field, the field's ancestors, the (field, key) pairs written,
// and whether the document claims PDF/A, which keeps scripts out of it.

#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// A copy of the entries of the dictionary the value is or leads to; empty for
// nothing, another kind or a missing object.
[[nodiscard]] std::expected<syntax::Dictionary, OpError> additional_actions_entries(const cos::Reader& reader,
                                                                                   const syntax::Object* value);

// The widgets that are whole indirect objects, in record order.
std::vector<syntax::ObjectId> widget_refs_of_field(std::span<const model::WidgetRecord> widgets);

struct FieldAncestor {
  syntax::ObjectId id;
  syntax::Dictionary entries;
};

// Nearest first, ending quietly at a loop, at the field itself, at a missing object
// and after 64 ancestors.
[[nodiscard]] std::expected<std::vector<FieldAncestor>, OpError> field_ancestors(const cos::Reader& reader,
                                                                                 syntax::ObjectId field);

using NamePair = std::pair<std::string, std::string>;
bool contains_name_pair(std::span<const NamePair> pairs, const NamePair& pair);

// A packet that does not read makes no claim.
[[nodiscard]] std::expected<bool, OpError> claims_pdfa(const cos::Reader& reader);

}  // namespace osmirapdf::ops
