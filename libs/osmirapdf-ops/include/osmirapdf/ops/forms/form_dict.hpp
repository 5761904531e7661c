#pragma once

// The form dictionary wherever the catalog keeps it, and the calculation order in
// step with the fields that calculate. Reads are lenient: only the read errors that
// always reach the caller fail; anything else that cannot be followed reads as
// absent.

#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct FormDictSlot {
  // The catalog's /AcroForm as found: a reference or a direct value.
  std::optional<syntax::Object> entry;
  // A copy of the form dictionary's entries (a stream's dictionary counts); absent
  // when the entry leads to nothing usable.
  std::optional<syntax::Dictionary> entries;
};

[[nodiscard]] std::expected<FormDictSlot, OpError> read_form_dict(const cos::Reader& reader);

// Back where `entry` says, always as a plain dictionary: an object of its own stays
// one, anything else becomes the catalog's direct entry.
[[nodiscard]] std::expected<void, OpError> write_form_dict(cos::ObjectStore& store,
                                                           const std::optional<syntax::Object>& entry,
                                                           syntax::Dictionary entries);

// Copies of the items of the array the value resolves to; none for anything else.
[[nodiscard]] std::expected<syntax::Array, OpError> resolve_array_items(const cos::Reader& reader,
                                                                        const syntax::Object* value);

using ReferenceSet = std::set<syntax::ObjectId>;
bool same_reference_set(const ReferenceSet& a, const ReferenceSet& b);

// unknown-field unless the record names a whole indirect object.
[[nodiscard]] std::expected<syntax::ObjectId, OpError> field_reference(const model::FieldRecord& field);

// Without a usable form dictionary both succeed and write nothing; a /CO that is no
// array reads as empty. A write leaves /CO a direct array, or removes it when empty.
[[nodiscard]] std::expected<void, OpError> add_to_calculation_order(cos::ObjectStore& store,
                                                                    syntax::ObjectId field);
[[nodiscard]] std::expected<void, OpError> remove_from_calculation_order(cos::ObjectStore& store,
                                                                         syntax::ObjectId field);

}  // namespace osmirapdf::ops
