#pragma once

// What a signing aims at and how it signs, and the lock and seed values a signature
// field may carry. The readers check form only: whether the level suits the
// sub-filter, the size of the reserve or the permission's value are the signing's
// to judge when it runs.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/links.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

using model::LockAction;
using model::SeedValue;

// A plain string only: "all", "include" or "exclude".
[[nodiscard]] std::expected<LockAction, std::string> read_lock_action(std::string name);
using LockActionForm = json::Mapped<std::string, LockAction, &read_lock_action>;

// The names of the entries a seed value requires: every element must be a string
// first, then the names are looked up in order, repeats kept.
struct SeedEntryListForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, std::vector<SeedEntry>& out) {
    std::vector<std::string> names;
    OSMIRA_TRY_VOID(json::Form<std::vector<std::string>>::read(source, names));
    out.clear();
    out.reserve(names.size());
    for (std::string& name : names) {
      auto entry = read_seed_entry(std::move(name));
      if (!entry) return std::unexpected(json::ReadError{std::move(entry).error()});
      out.push_back(*entry);
    }
    return {};
  }
};

// A lock as the log asks for it. Unlike a lock read from a file, its action is
// always known.
struct LockSpec {
  LockAction action = LockAction::All;
  std::vector<std::string> fields;  // names, in the order given, repeats kept
  std::optional<std::uint8_t> permission;
  friend bool operator==(const LockSpec&, const LockSpec&) = default;
};
constexpr auto json_record(json::Tag<LockSpec>) {
  return args_record<LockSpec>("LockSpec", json::required<LockActionForm>("action", &LockSpec::action),
                               json::defaulted("fields", &LockSpec::fields),
                               json::defaulted("permission", &LockSpec::permission));
}

enum class SignLevel : std::uint8_t { Bb, None };
constexpr auto json_enum(json::Tag<SignLevel>) {
  return json::plain_enum<SignLevel>({{"bb", SignLevel::Bb}, {"none", SignLevel::None}});
}

enum class SubFilter : std::uint8_t { CadesDetached, Pkcs7Detached };
constexpr auto json_enum(json::Tag<SubFilter>) {
  return json::plain_enum<SubFilter>(
      {{"cadesDetached", SubFilter::CadesDetached}, {"pkcs7Detached", SubFilter::Pkcs7Detached}});
}

enum class DigestAlgorithm : std::uint8_t { Sha256, Sha384, Sha512 };
constexpr auto json_enum(json::Tag<DigestAlgorithm>) {
  return json::plain_enum<DigestAlgorithm>(
      {{"sha256", DigestAlgorithm::Sha256}, {"sha384", DigestAlgorithm::Sha384}, {"sha512", DigestAlgorithm::Sha512}});
}

// The changes a certification still allows.
enum class CertifyPermission : std::uint8_t { NoChanges, FormFill, Annotate };
constexpr auto json_enum(json::Tag<CertifyPermission>) {
  return json::plain_enum<CertifyPermission>({{"noChanges", CertifyPermission::NoChanges},
                                              {"formFill", CertifyPermission::FormFill},
                                              {"annotate", CertifyPermission::Annotate}});
}

// The level keeps three states apart: none asked for, "bb" and "none". Only the
// claimed time is required, so a short array stops at its place.
struct SignParams {
  std::optional<SignLevel> level;
  SubFilter subfilter = SubFilter::CadesDetached;
  DigestAlgorithm digest = DigestAlgorithm::Sha256;
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact;
  syntax::PdfDate claimed_time;
  std::optional<std::uint32_t> reserve;    // bytes for the signature
  std::optional<CertifyPermission> certify;  // none: no certification
  std::optional<LockSpec> lock;
  friend bool operator==(const SignParams&, const SignParams&) = default;
};
constexpr auto json_record(json::Tag<SignParams>) {
  return args_record<SignParams>(
      "SignParams", json::defaulted("level", &SignParams::level), json::defaulted("subfilter", &SignParams::subfilter),
      json::defaulted("digest", &SignParams::digest), json::defaulted("reason", &SignParams::reason),
      json::defaulted("location", &SignParams::location), json::defaulted("contact", &SignParams::contact),
      json::required<PdfDateForm>("claimedTime", &SignParams::claimed_time),
      json::defaulted("reserve", &SignParams::reserve), json::defaulted("certify", &SignParams::certify),
      json::defaulted("lock", &SignParams::lock));
}

namespace sign_target {
// An existing signature field.
struct Field {
  ElementId field;
  friend bool operator==(const Field&, const Field&) = default;
};
constexpr auto json_record(json::Tag<Field>) {
  return variant_record<Field>("SignTarget::Field", json::required<FieldIdForm>("field", &Field::field));
}
// A signature field made for the signing, with one widget on the page.
struct NewField {
  ElementId page;
  WireRect rect;
  std::string name;
  friend bool operator==(const NewField&, const NewField&) = default;
};
constexpr auto json_record(json::Tag<NewField>) {
  return variant_record<NewField>("SignTarget::NewField", json::required<PageIdForm>("page", &NewField::page),
                                  json::required<NormalRectForm>("rect", &NewField::rect),
                                  json::required("name", &NewField::name));
}
}  // namespace sign_target

using SignTarget = std::variant<sign_target::Field, sign_target::NewField>;

namespace sign_target {
constexpr auto json_enum(json::Tag<SignTarget>) {
  return json::internally_tagged<SignTarget>("SignTarget", "kind", {"field", "newField"});
}
}  // namespace sign_target

struct Sign {
  SignTarget target;
  SignParams params;
  friend bool operator==(const Sign&, const Sign&) = default;
};
constexpr auto json_record(json::Tag<Sign>) {
  return args_record<Sign>("Sign", json::required("target", &Sign::target), json::required("params", &Sign::params));
}

}  // namespace osmirapdf::ops

// Every key may be left out, so an empty object and an empty array both read.
namespace osmirapdf::model {
constexpr auto json_record(json::Tag<SeedValue>) {
  return ops::args_record<SeedValue>(
      "SeedValue", json::defaulted("filter", &SeedValue::filter), json::defaulted("subFilters", &SeedValue::sub_filters),
      json::defaulted("reasons", &SeedValue::reasons), json::defaulted("mdp", &SeedValue::mdp),
      json::defaulted<ops::SeedEntryListForm>("required", &SeedValue::required));
}
}  // namespace osmirapdf::model
