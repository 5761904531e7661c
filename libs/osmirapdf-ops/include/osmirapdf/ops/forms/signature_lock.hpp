#pragma once

// A signature field's lock and seed values: the checks an operation's lock and seed
// pass, whether a document is certified or signed already, and their dictionaries
// written in objects of their own, reused only when nothing else refers to them.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

[[nodiscard]] std::expected<void, OpError> validate_lock(const LockSpec& lock);
[[nodiscard]] std::expected<void, OpError> check_seed_value(const model::SeedValue& seed);

// A catalog /Perms with DocMDP, UR3 or UR, or a signed field among the form's; when
// the store asks for it, also a signature dictionary among the document's objects,
// the edited ones first. For every caller that must not certify a file twice: a
// definition's seed values and a signing alike.
[[nodiscard]] std::expected<bool, OpError> is_certified_or_signed(const cos::ObjectStore& store,
                                                                  std::span<const model::FieldRecord> fields);

// A seed asking for a certification, in a document certified or signed already, is
// refused.
[[nodiscard]] std::expected<void, OpError> check_certification_seed(const cos::ObjectStore& store,
                                                                    std::span<const model::FieldRecord> fields,
                                                                    const std::optional<model::SeedValue>& seed);

struct Referrer {
  std::uint32_t object = 0;  // 0: the trailer
  std::string path;          // "/Key" and "[i]" steps
  friend bool operator==(const Referrer&, const Referrer&) = default;
};

// Every reference to the object number among the document's objects in use and the
// trailer; an object that does not read is passed over unless the caller must hear.
[[nodiscard]] std::expected<std::vector<Referrer>, OpError> find_referrers(const cos::ObjectStore& store,
                                                                           std::uint32_t number);

// The old object of each, when only this field's own entry refers to it.
struct ReusableSlots {
  std::optional<syntax::ObjectId> lock;
  std::optional<syntax::ObjectId> seed;
};

enum class SignatureDictKind : std::uint8_t { Lock, Seed };

[[nodiscard]] std::expected<syntax::ObjectId, OpError> store_signature_dict(cos::ObjectStore& store,
                                                                            const ReusableSlots& slots,
                                                                            SignatureDictKind kind,
                                                                            syntax::Dictionary dict);
[[nodiscard]] std::expected<syntax::ObjectId, OpError> sig_field_lock_dict(cos::ObjectStore& store,
                                                                           const ReusableSlots& slots,
                                                                           const LockSpec& lock);
[[nodiscard]] std::expected<syntax::ObjectId, OpError> seed_value_dict(cos::ObjectStore& store,
                                                                       const ReusableSlots& slots,
                                                                       const model::SeedValue& seed);

// The record's lock and seed set, replaced or removed on the field.
[[nodiscard]] std::expected<void, OpError> write_lock_and_seed(cos::ObjectStore& store, const UpdateFieldDef& change,
                                                               syntax::ObjectId field);

}  // namespace osmirapdf::ops
