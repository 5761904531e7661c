#pragma once

// The records of the operations on the document as a whole: the rotation of one
// page, password protection and sanitising. (The document information's record is
// the metadata area's: metadata/execute.hpp.)

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/ops/sanitise/category.hpp"
#include "osmirapdf/records/pending.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::records {

// The printing levels by the names a log gives them.
constexpr auto json_enum(json::Tag<PrintPermission>) {
  return json::plain_enum<PrintPermission>({
      {"none", PrintPermission::None},
      {"lowResolution", PrintPermission::LowResolution},
      {"highResolution", PrintPermission::HighResolution},
  });
}

// Read into permissions that start as the record's default (every permission), so
// a field left out keeps it.
constexpr auto json_record(json::Tag<SecurityPermissions>) {
  return ops::secret_record<SecurityPermissions>(
      "EncryptionPermissions", json::defaulted("print", &SecurityPermissions::print),
      json::defaulted("copy", &SecurityPermissions::copy),
      json::defaulted("fillForms", &SecurityPermissions::fill_forms),
      json::defaulted("comment", &SecurityPermissions::comment),
      json::defaulted("assemble", &SecurityPermissions::assemble));
}

}  // namespace osmirapdf::records

namespace osmirapdf::ops {

// A page rotation: 0, 90, 180 or 270 degrees, clockwise, held as quarter turns.
struct Angle {
  std::uint8_t quarter_turns = 0;
  constexpr std::uint16_t degrees() const { return static_cast<std::uint16_t>(quarter_turns * 90); }
  friend bool operator==(const Angle&, const Angle&) = default;
};

inline constexpr std::string_view kAngleExpected = "0, 90, 180 or 270";
[[nodiscard]] std::expected<Angle, std::string> angle_from_degrees(std::uint16_t degrees);
// Read as a u16 first, so -90 and 90.0 are refused as u16 and 45 as an angle.
using AngleForm = json::Mapped<std::uint16_t, Angle, &angle_from_degrees>;

struct RotatePage {
  ElementId page;
  // Replaces the page's rotation.
  Angle rotate;
  friend bool operator==(const RotatePage&, const RotatePage&) = default;
};
constexpr auto json_record(json::Tag<RotatePage>) {
  return args_record<RotatePage>("RotatePage", json::required<PageIdForm>("page", &RotatePage::page),
                                 json::required<AngleForm>("rotate", &RotatePage::rotate));
}

// A password as the log gives it. A string is the text; null is the empty text
// withheld (the log carries no value for it, and applying refuses); an absent key
// is the empty text, not withheld.
struct PasswordText {
  syntax::SecretBytes text;
  bool withheld = false;
  friend bool operator==(const PasswordText&, const PasswordText&) = default;
};

struct PasswordForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, PasswordText& out) {
    OSMIRA_TRY(const json::Kind kind, source.peek());
    if (kind == json::Kind::null) {
      out = PasswordText{{}, true};
      return source.read_null();
    }
    out.withheld = false;
    return json::Form<syntax::SecretBytes>::read(source, out.text);
  }
};

using records::PrintPermission;

// What a reader who opens with the user password may do: the save's own permission
// set, which a log gives every permission unless it says otherwise.
using EncryptionPermissions = records::SecurityPermissions;
inline constexpr EncryptionPermissions kEveryPermission{PrintPermission::HighResolution, true, true, true, true};

// Read as a secret record: a password in a wrong place is never quoted.
struct SetEncryption {
  PasswordText user;
  PasswordText owner;
  EncryptionPermissions permissions = kEveryPermission;
  bool encrypt_metadata = true;
  friend bool operator==(const SetEncryption&, const SetEncryption&) = default;
};
constexpr auto json_record(json::Tag<SetEncryption>) {
  return secret_record<SetEncryption>("SetEncryption", json::defaulted<PasswordForm>("user", &SetEncryption::user),
                                      json::defaulted<PasswordForm>("owner", &SetEncryption::owner),
                                      json::defaulted("permissions", &SetEncryption::permissions),
                                      json::defaulted("encryptMetadata", &SetEncryption::encrypt_metadata));
}

struct Sanitise {
  // As given, repeats included; the operation takes them as a set.
  std::vector<SanitiseCategory> categories;
  friend bool operator==(const Sanitise&, const Sanitise&) = default;
};
constexpr auto json_record(json::Tag<Sanitise>) {
  return args_record<Sanitise>("Sanitise", json::required("categories", &Sanitise::categories));
}

}  // namespace osmirapdf::ops
