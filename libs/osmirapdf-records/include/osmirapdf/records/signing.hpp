#pragma once

// A signing the document holds until the next save completes it: the signature
// field and how to sign it. An edit leaves it and the saving code writes it, so its
// plain form lives below both.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::records {

// Which fields a signature locks.
enum class LockAction : std::uint8_t {
  All,      // every field
  Include,  // the listed fields
  Exclude,  // every field but the listed ones
};

enum class SignLevel : std::uint8_t { Bb, None };
enum class SubFilter : std::uint8_t { CadesDetached, Pkcs7Detached };
enum class DigestAlgorithm : std::uint8_t { Sha256, Sha384, Sha512 };
// The changes a certification still allows.
enum class CertifyPermission : std::uint8_t { NoChanges, FormFill, Annotate };

// A lock as an edit asks for it. Unlike a lock read from a file, its action is
// always known.
struct LockSpec {
  LockAction action = LockAction::All;
  std::vector<std::string> fields;  // names, in the order given, repeats kept
  std::optional<std::uint8_t> permission;
  friend bool operator==(const LockSpec&, const LockSpec&) = default;
};

// The level keeps three states apart: none asked for, "bb" and "none".
struct SignParams {
  std::optional<SignLevel> level;
  SubFilter subfilter = SubFilter::CadesDetached;
  DigestAlgorithm digest = DigestAlgorithm::Sha256;
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact;
  syntax::PdfDate claimed_time;
  std::optional<std::uint32_t> reserve;      // bytes for the signature
  std::optional<CertifyPermission> certify;  // none: no certification
  std::optional<LockSpec> lock;
  friend bool operator==(const SignParams&, const SignParams&) = default;
};

// The field to sign, by the identifier the signing named it with, and a whole copy
// of how.
struct PendingSignature {
  ElementId field;
  SignParams params;
  friend bool operator==(const PendingSignature&, const PendingSignature&) = default;
};

// The filter the save writes a signature under.
inline constexpr std::string_view kSignatureFilter = "Adobe.PPKLite";

// The PDF name of a sub-filter.
constexpr std::string_view sub_filter_name(SubFilter sub_filter) {
  return sub_filter == SubFilter::CadesDetached ? "ETSI.CAdES.detached" : "adbe.pkcs7.detached";
}

// The DocMDP permission level a certification writes: 1, 2 or 3.
constexpr std::uint8_t docmdp_level(CertifyPermission permission) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(permission) + 1);
}

}  // namespace osmirapdf::records
