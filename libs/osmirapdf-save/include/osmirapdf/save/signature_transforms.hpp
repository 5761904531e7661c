#pragma once

// What a certification and a field lock put into the revision their signature signs:
// the transforms in the signature's /Reference, the catalog's /Perms naming a
// certification, and the ReadOnly flag of the fields the lock covers. They are written
// with the signature, in the transaction that stages it, and the signature analysis
// reads them back from the signed file like any other signature's.

#include <expected>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/save/signature_value.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

// The lock a signing writes: the request's own, else the one the signed field holds.
// A held lock whose action could not be read locks every field, as the analysis of
// later saves reads it. A lock's permission stays out: it certifies nothing.
std::optional<FieldLock> signing_lock(const records::PendingSignature& request,
                                      const model::FieldRecord* signed_field);

// Adds the request's transforms to the /Reference of `signature`, the signature value
// the caller is about to store as `signature_id`; for a certification, points the
// catalog's /Perms /DocMDP at it; and sets ReadOnly on every field of `form` the lock
// covers except the signed field. Names the form lacks lock nothing here and are
// written as given. A field that is no object of its own keeps its flags. Only
// read and store errors fail, and an earlier certification that /Perms still names.
[[nodiscard]] std::expected<void, SaveError> stage_signature_transforms(
    cos::ObjectStore& store, syntax::Dictionary& signature, syntax::ObjectId signature_id,
    const records::PendingSignature& request, const model::FormModel& form);

}  // namespace osmirapdf::save
