#pragma once

// What one signature value says: its kind, how far into the base file the signed
// bytes reach, and the protections its /Reference array, the catalog's /Perms and
// its field's /Lock put on later changes. The survey reads these per signature; the
// impact of changes and the save plan decide from them.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

using model::LockAction;

struct FieldLock {
  LockAction action = LockAction::All;
  // UTF-8 field names; empty for All.
  std::vector<std::string> fields;
  friend bool operator==(const FieldLock&, const FieldLock&) = default;
};

// A DocMDP access permission: `permission` is the level /P less one.
struct DocMdp {
  std::uint8_t permission = 0;
  // The level was not given in a usable form and level 1 was assumed.
  bool invalid = false;
  friend bool operator==(const DocMdp&, const DocMdp&) = default;
};

struct FieldMdp {
  FieldLock lock;
  friend bool operator==(const FieldMdp&, const FieldMdp&) = default;
};

// The rights a usage-rights signature grants, as small codes.
struct Ur {
  // 1 form fields may be filled in, 2 some annotation right, 3 signatures may be modified.
  std::set<std::uint8_t> capabilities;
  std::set<std::uint8_t> annots;          // 0 Create, 1 Modify, 2 Delete
  std::set<std::uint8_t> embedded_files;  // 0 Create, 1 Modify, 2 Delete
  std::set<std::uint8_t> form;            // 0 Add, 1 Delete
  friend bool operator==(const Ur&, const Ur&) = default;
};

// The variant index is the transform's tag.
using SignatureTransform = std::variant<DocMdp, FieldMdp, Ur>;

// A signature's identity in violations, the save analysis and the plan's lists.
struct SignatureSummary {
  std::optional<std::uint64_t> revision;
  std::optional<std::uint64_t> signed_end;
  std::optional<syntax::ObjectId> value_id;
  records::SignatureKind kind = records::SignatureKind::Approval;
  friend bool operator==(const SignatureSummary&, const SignatureSummary&) = default;
};

struct SignatureInfo {
  // How many cross-reference sections of the base file begin before signed_end.
  std::optional<std::uint64_t> revision;
  // Third plus fourth element of a usable /ByteRange.
  std::optional<std::uint64_t> signed_end;
  // The value's number and generation when it was given as a reference.
  std::optional<syntax::ObjectId> value_id;
  records::SignatureKind kind = records::SignatureKind::Approval;
  std::vector<SignatureTransform> transforms;

  SignatureSummary summary() const { return {revision, signed_end, value_id, kind}; }
  friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
};

// The catalog's /Perms values as written: /DocMDP, and /UR3 or else /UR.
struct PermsValues {
  std::optional<syntax::Object> docmdp;
  std::optional<syntax::Object> ur;
  friend bool operator==(const PermsValues&, const PermsValues&) = default;
};

// `written` is the value where it was found: a reference, or the dictionary itself.
[[nodiscard]] std::expected<SignatureInfo, cos::ReadError> analyse_signature_value(
    const cos::Reader& reader, const syntax::Dictionary& value, const syntax::Object& written,
    const PermsValues& perms);

// The transforms a signature field's /Lock adds; possibly none.
[[nodiscard]] std::expected<std::vector<SignatureTransform>, cos::ReadError> read_field_lock(
    const cos::Reader& reader, const syntax::Dictionary& field);

// The lock of FieldMDP TransformParams or of a /Lock dictionary. Defects of /Action
// or /Fields widen the lock to All; only errors that always reach the caller fail.
[[nodiscard]] std::expected<FieldLock, cos::ReadError> read_lock_fields(
    const cos::Reader& reader, const syntax::Dictionary& lock);

// The DocMDP level of the TransformParams; the preset when there are none.
DocMdp read_docmdp_params(const syntax::Dictionary* params, DocMdp preset);

// False exactly when /Action is Include and /Fields is a direct, empty array.
bool locks_some_field(const syntax::Dictionary& lock);

// Whether the lock covers the fully qualified field name (partial names joined with
// "."); a change to a field with no known name is always covered.
bool lock_covers_field(const FieldLock& lock, std::optional<std::string_view> name);

// /Type Sig or DocTimeStamp, or else a direct /ByteRange array with a direct
// /Contents string.
bool is_signature_value(const syntax::Dictionary& dict);

}  // namespace osmirapdf::save
