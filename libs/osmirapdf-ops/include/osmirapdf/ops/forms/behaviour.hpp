#pragma once

// A field's behaviours (its display format, the range its number must lie in, the
// calculation that fills it) and the two orders of a form: the calculation order
// and a page's tab order. Behaviours are written as JavaScript actions that each
// call one standard form helper function, because that is what this engine's script
// reader and other viewers understand; the engine never runs them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/forms/value_format.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::cos {
class Reader;
}

namespace osmirapdf::ops {

struct EditContext;
struct OpTarget;

constexpr auto json_enum(json::Tag<SeparatorStyle>) {
  return json::plain_enum<SeparatorStyle>({{"commaDot", SeparatorStyle::CommaDot},
                                           {"dot", SeparatorStyle::Dot},
                                           {"dotComma", SeparatorStyle::DotComma},
                                           {"comma", SeparatorStyle::Comma},
                                           {"apostropheDot", SeparatorStyle::ApostropheDot}});
}

enum class NegativeStyle : std::uint8_t { Minus, Red, Parentheses, RedParentheses };
constexpr auto json_enum(json::Tag<NegativeStyle>) {
  return json::plain_enum<NegativeStyle>({{"minus", NegativeStyle::Minus},
                                          {"red", NegativeStyle::Red},
                                          {"parentheses", NegativeStyle::Parentheses},
                                          {"redParentheses", NegativeStyle::RedParentheses}});
}

constexpr auto json_enum(json::Tag<SpecialKind>) {
  return json::plain_enum<SpecialKind>({{"zip", SpecialKind::Zip},
                                        {"zipPlus4", SpecialKind::ZipPlus4},
                                        {"phone", SpecialKind::Phone},
                                        {"ssn", SpecialKind::Ssn}});
}

enum class CalculateFunction : std::uint8_t { Sum, Average, Product, Minimum, Maximum };
constexpr auto json_enum(json::Tag<CalculateFunction>) {
  return json::plain_enum<CalculateFunction>({{"sum", CalculateFunction::Sum},
                                              {"average", CalculateFunction::Average},
                                              {"product", CalculateFunction::Product},
                                              {"minimum", CalculateFunction::Minimum},
                                              {"maximum", CalculateFunction::Maximum}});
}

// The records check kinds only: how many decimals, how long a pattern and which
// fields a calculation may read is the executor's to say.
namespace format_spec {
struct Number {
  std::uint8_t decimals = 0;
  std::optional<SeparatorStyle> separator;
  std::optional<NegativeStyle> negative;
  std::optional<std::string> currency;
  bool prepend = false;  // the currency goes before the number
  friend bool operator==(const Number&, const Number&) = default;
};
constexpr auto json_record(json::Tag<Number>) {
  return variant_record<Number>("FormatSpec::Number", json::required("decimals", &Number::decimals),
                                json::defaulted("separator", &Number::separator),
                                json::defaulted("negative", &Number::negative),
                                json::defaulted("currency", &Number::currency),
                                json::defaulted("prepend", &Number::prepend));
}
struct Percent {
  std::uint8_t decimals = 0;
  std::optional<SeparatorStyle> separator;
  bool prepend = false;  // the percent sign goes before the number
  friend bool operator==(const Percent&, const Percent&) = default;
};
constexpr auto json_record(json::Tag<Percent>) {
  return variant_record<Percent>("FormatSpec::Percent", json::required("decimals", &Percent::decimals),
                                 json::defaulted("separator", &Percent::separator),
                                 json::defaulted("prepend", &Percent::prepend));
}
struct Date {
  std::string pattern;
  friend bool operator==(const Date&, const Date&) = default;
};
constexpr auto json_record(json::Tag<Date>) {
  return variant_record<Date>("FormatSpec::Date", json::required("pattern", &Date::pattern));
}
struct Time {
  std::string pattern;
  friend bool operator==(const Time&, const Time&) = default;
};
constexpr auto json_record(json::Tag<Time>) {
  return variant_record<Time>("FormatSpec::Time", json::required("pattern", &Time::pattern));
}
struct Special {
  SpecialKind kind = SpecialKind::Zip;
  friend bool operator==(const Special&, const Special&) = default;
};
constexpr auto json_record(json::Tag<Special>) {
  return variant_record<Special>("FormatSpec::Special", json::required("kind", &Special::kind));
}
}  // namespace format_spec

using FormatSpec = std::variant<format_spec::Number, format_spec::Percent, format_spec::Date, format_spec::Time,
                                format_spec::Special>;

namespace format_spec {
constexpr auto json_enum(json::Tag<FormatSpec>) {
  return json::internally_tagged<FormatSpec>("FormatSpec", "type", {"number", "percent", "date", "time", "special"});
}
}  // namespace format_spec

// Either bound may be left out; a least value above the greatest reads.
struct ValidateSpec {
  std::optional<double> min;
  std::optional<double> max;
  friend bool operator==(const ValidateSpec&, const ValidateSpec&) = default;
};
constexpr auto json_record(json::Tag<ValidateSpec>) {
  return args_record<ValidateSpec>("ValidateSpec", json::defaulted("min", &ValidateSpec::min),
                                   json::defaulted("max", &ValidateSpec::max));
}

// The fields by fully qualified name, in the order given, repeats kept.
struct CalculateSpec {
  CalculateFunction function = CalculateFunction::Sum;
  std::vector<std::string> fields;
  friend bool operator==(const CalculateSpec&, const CalculateSpec&) = default;
};
constexpr auto json_record(json::Tag<CalculateSpec>) {
  return args_record<CalculateSpec>("CalculateSpec", json::required("function", &CalculateSpec::function),
                                    json::required("fields", &CalculateSpec::fields));
}

// Each behaviour left out stays as it is, null clears it, a record sets it.
struct SetFieldBehaviour {
  ElementId field;
  syntax::Patch<FormatSpec> format;
  syntax::Patch<ValidateSpec> validate;
  syntax::Patch<CalculateSpec> calculate;
  friend bool operator==(const SetFieldBehaviour&, const SetFieldBehaviour&) = default;
};
constexpr auto json_record(json::Tag<SetFieldBehaviour>) {
  return args_record<SetFieldBehaviour>(
      "SetFieldBehaviour", json::required<FieldIdForm>("field", &SetFieldBehaviour::field),
      json::defaulted("format", &SetFieldBehaviour::format), json::defaulted("validate", &SetFieldBehaviour::validate),
      json::defaulted("calculate", &SetFieldBehaviour::calculate));
}

std::vector<OpTarget> op_targets(const SetFieldBehaviour& args);

// One behaviour as scripts are built from it.
using BehaviourSpec = std::variant<format_spec::Number, format_spec::Percent, format_spec::Date, format_spec::Time,
                                   format_spec::Special, ValidateSpec, CalculateSpec>;

BehaviourSpec behaviour_of(const FormatSpec& format);

struct ScriptItem {
  model::ScriptTrigger slot = model::ScriptTrigger::Keystroke;
  std::string script;
  friend bool operator==(const ScriptItem&, const ScriptItem&) = default;
};

// The helper-call scripts of the behaviour whose slot is wanted, in the order format,
// keystroke (for a format), validate, calculate; invalid-op when the behaviour has
// more than 20 decimals, a pattern of none or more than 128 characters, a bound
// that is not finite, no field to calculate from, or a script over 32,768 bytes,
// none of which reads back.
[[nodiscard]] std::expected<std::vector<ScriptItem>, OpError> build_behaviour_scripts(
    const BehaviourSpec& behaviour, std::span<const model::ScriptTrigger> wanted);

// Whether some name is not a fully qualified field name (empty, a control character,
// an empty part between periods).
bool invalid_calculation_name(std::span<const std::string> fields);
// Whether some name is the field's own or one of a field above it.
bool reads_own_or_ancestor(std::span<const std::string> fields, std::string_view own_name);
// Whether some name is neither a field of the form nor a field above one.
bool reads_unknown_field(std::span<const std::string> fields, std::span<const model::FieldRecord> form_fields);

// The page's /Annots items with the slots that hold its widgets given the widgets in
// the order listed; every other item keeps its place. tab-order-invalid unless the
// list names each widget of the page once, each as a whole object.
[[nodiscard]] std::expected<syntax::Array, OpError> reorder_page_widgets(const cos::Reader& reader,
                                                                         const ElementId& page,
                                                                         syntax::ObjectId page_object,
                                                                         std::span<const ElementId> widgets);

// Writes the behaviours as the field's /AA scripts, takes the same scripts off its
// widgets, keeps /CO in step with its calculation and draws the widgets again for a
// new format; the change record's warnings are the (field, trigger key) pairs whose
// script was not a helper call and was replaced or cleared.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetFieldBehaviour& args);
// Sets /CO to the fields given, in that order, which must be exactly the form's
// calculated fields.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetCalculationOrder& args);
// Sets the page's /Tabs and, for a custom order, the order of its widgets in /Annots.
// A PDF/UA document takes only the structure order.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetTabOrder& args);

}  // namespace osmirapdf::ops
