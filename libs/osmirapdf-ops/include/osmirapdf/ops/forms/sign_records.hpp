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
#include "osmirapdf/records/signing.hpp"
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

using records::CertifyPermission;
using records::DigestAlgorithm;
using records::LockSpec;
using records::SignLevel;
using records::SignParams;
using records::SubFilter;

}  // namespace osmirapdf::ops

// The plain forms live with the held request; their tables sit in their namespace so
// that lookup finds them. Only the claimed time is required, so a short array stops at
// its place.
namespace osmirapdf::records {
constexpr auto json_record(json::Tag<LockSpec>) {
  return ops::args_record<LockSpec>("LockSpec", json::required<ops::LockActionForm>("action", &LockSpec::action),
                                    json::defaulted("fields", &LockSpec::fields),
                                    json::defaulted("permission", &LockSpec::permission));
}

constexpr auto json_enum(json::Tag<SignLevel>) {
  return json::plain_enum<SignLevel>({{"bb", SignLevel::Bb}, {"none", SignLevel::None}});
}

constexpr auto json_enum(json::Tag<SubFilter>) {
  return json::plain_enum<SubFilter>(
      {{"cadesDetached", SubFilter::CadesDetached}, {"pkcs7Detached", SubFilter::Pkcs7Detached}});
}

constexpr auto json_enum(json::Tag<DigestAlgorithm>) {
  return json::plain_enum<DigestAlgorithm>(
      {{"sha256", DigestAlgorithm::Sha256}, {"sha384", DigestAlgorithm::Sha384}, {"sha512", DigestAlgorithm::Sha512}});
}

constexpr auto json_enum(json::Tag<CertifyPermission>) {
  return json::plain_enum<CertifyPermission>({{"noChanges", CertifyPermission::NoChanges},
                                              {"formFill", CertifyPermission::FormFill},
                                              {"annotate", CertifyPermission::Annotate}});
}

constexpr auto json_record(json::Tag<SignParams>) {
  return ops::args_record<SignParams>(
      "SignParams", json::defaulted("level", &SignParams::level), json::defaulted("subfilter", &SignParams::subfilter),
      json::defaulted("digest", &SignParams::digest), json::defaulted("reason", &SignParams::reason),
      json::defaulted("location", &SignParams::location), json::defaulted("contact", &SignParams::contact),
      json::required<ops::PdfDateForm>("claimedTime", &SignParams::claimed_time),
      json::defaulted("reserve", &SignParams::reserve), json::defaulted("certify", &SignParams::certify),
      json::defaulted("lock", &SignParams::lock));
}
}  // namespace osmirapdf::records

namespace osmirapdf::ops {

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
