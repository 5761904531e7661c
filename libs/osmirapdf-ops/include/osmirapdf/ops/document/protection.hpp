#pragma once

// The executors of setEncryption and removeEncryption. Neither writes an object: each
// checks that the change is allowed and hands it on as the record's protection, which
// the commit makes the document's pending protection for the next save.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/ops/records/no_fields.hpp"

namespace osmirapdf::ops {

struct EditContext;

// In order: secret-missing for a withheld password, owner-password-required while the
// document's restrictions are in force, encryption-no-password when both are empty,
// the XMP reader's error, encryption-pdfa-conflict when the packet claims PDF/A.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetEncryption& args);

// not-encrypted, then owner-password-required.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveEncryption& args);

}  // namespace osmirapdf::ops
