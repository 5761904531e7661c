#pragma once

// Signing a signature field: the request is checked against itself, the document and
// the field, and held for the next save to complete. No signature byte is written
// here; a new field is the only object a signing makes.

#include <expected>
#include <optional>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/sign_records.hpp"
#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct EditContext;

using records::kSignatureFilter;
using records::sub_filter_name;

ExecuteResult execute(EditContext& context, const Sign& args);

// The field's lock and seed values against the request. `unreadable_lock`: the
// field's own object holds a /Lock the form reader could not take.
[[nodiscard]] std::expected<void, OpError> check_field_lock_and_seed(const SignParams& params,
                                                                     const model::FieldRecord& field,
                                                                     bool unreadable_lock);

// No dictionary has none.
bool has_lock_entry(const std::optional<syntax::Dictionary>& dict);

}  // namespace osmirapdf::ops
