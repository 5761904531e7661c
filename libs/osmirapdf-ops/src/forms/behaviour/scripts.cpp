/*
 * Turns a field's format, validation or calculation settings into calls of the AF helper functions
 * of form JavaScript. build_behaviour_scripts picks the scripts_of overload that fits the setting
 * and keeps the scripts for the triggers asked for. Settings that can't be written as such a call
 * are refused with one shared error. The checks on the names a calculation reads stand apart at
 * the end: the building doesn't run them, so a caller has to.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/forms/behaviour.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using model::ScriptTrigger;

constexpr unsigned kMostDecimals = 20;
constexpr std::size_t kMostScriptBytes = 32768;

// The position is the index AFTime_Format takes, from 0 for HH:MM to 3 for h:MM:ss tt, so the
// order must not change.
constexpr std::array<std::string_view, 4> kStandardTimes = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};
// Indexed by the number of calculate.function, so the order has to match that enum.
constexpr std::array<std::string_view, 5> kFunctionCodes = {"SUM", "AVG", "PRD", "MIN", "MAX"};

std::unexpected<OpError> unwritable_behaviour() {
  return std::unexpected(OpError(OpError::Kind::InvalidOp,
                                 "the behaviour can't be written as a helper call that reads back: at most 20 "
                                 "decimals, a pattern of 1 to 128 characters, finite bounds"));
}

// Writes a number or an enumerator as decimal digits, so the numbering of the enums ends up in the
// scripts.
std::string code(auto value) { return std::to_string(static_cast<unsigned>(value)); }

template <class E>
std::string code(const std::optional<E>& value) {
  // An option that isn't set is written as 0.
  return code(value.value_or(E{}));
}

std::string_view truth(bool value) { return value ? "true" : "false"; }

using Items = std::vector<ScriptItem>;

std::expected<Items, OpError> scripts_of(const format_spec::Number& number) {
  if (number.decimals > kMostDecimals) return unwritable_behaviour();
  // Both calls get the same arguments, so typing and display follow the same rules. The fourth,
  // the helper's currency style, is fixed at 0: two decimals with codes 1 and 0 begin as 2, 1, 0,
  // 0.
  const std::string args = code(number.decimals) + ", " + code(number.separator) + ", " + code(number.negative) +
                           ", 0, " + model::script_string_literal(number.currency.value_or("")) + ", " +
                           std::string(truth(number.prepend));
  return Items{{ScriptTrigger::Format, "AFNumber_Format(" + args + ");"},
               {ScriptTrigger::Keystroke, "AFNumber_Keystroke(" + args + ");"}};
}

std::expected<Items, OpError> scripts_of(const format_spec::Percent& percent) {
  if (percent.decimals > kMostDecimals) return unwritable_behaviour();
  const std::string args = code(percent.decimals) + ", " + code(percent.separator);
  // The extra argument goes to the format call only, and only when it is true.
  return Items{{ScriptTrigger::Format, "AFPercent_Format(" + args + (percent.prepend ? ", true" : "") + ");"},
               {ScriptTrigger::Keystroke, "AFPercent_Keystroke(" + args + ");"}};
}

std::expected<Items, OpError> pattern_scripts(std::string_view format, std::string_view keystroke,
                                              std::string_view pattern) {
  const auto literal = model::script_string_argument(pattern);
  if (!literal) return unwritable_behaviour();
  return Items{{ScriptTrigger::Format, std::string(format) + "(" + *literal + ");"},
               {ScriptTrigger::Keystroke, std::string(keystroke) + "(" + *literal + ");"}};
}

std::expected<Items, OpError> scripts_of(const format_spec::Date& date) {
  return pattern_scripts("AFDate_FormatEx", "AFDate_KeystrokeEx", date.pattern);
}

std::expected<Items, OpError> scripts_of(const format_spec::Time& time) {
  // The pattern must match a standard one exactly, capitals included. HH:MM:ss is at position 2
  // and becomes AFTime_Format(2), while other patterns are passed as text to the Ex helpers.
  const auto standard = std::ranges::find(kStandardTimes, std::string_view(time.pattern));
  if (standard == kStandardTimes.end()) return pattern_scripts("AFTime_FormatEx", "AFTime_KeystrokeEx", time.pattern);
  const std::string index = std::to_string(standard - kStandardTimes.begin());
  return Items{{ScriptTrigger::Format, "AFTime_Format(" + index + ");"},
               {ScriptTrigger::Keystroke, "AFTime_Keystroke(" + index + ");"}};
}

std::expected<Items, OpError> scripts_of(const format_spec::Special& special) {
  return Items{{ScriptTrigger::Format, "AFSpecial_Format(" + code(special.kind) + ");"},
               {ScriptTrigger::Keystroke, "AFSpecial_Keystroke(" + code(special.kind) + ");"}};
}

std::expected<Items, OpError> scripts_of(const ValidateSpec& validate) {
  const auto lower = model::range_bound_argument(validate.min);
  const auto upper = model::range_bound_argument(validate.max);
  // One bound that can't be written refuses the whole range, so it isn't quietly left open on that
  // side.
  if (!lower || !upper) return unwritable_behaviour();
  return Items{{ScriptTrigger::Validate, "AFRange_Validate(" + *lower + ", " + *upper + ");"}};
}

std::expected<Items, OpError> scripts_of(const CalculateSpec& calculate) {
  if (calculate.fields.empty()) return unwritable_behaviour();
  std::string script = "AFSimple_Calculate(\"";
  script += kFunctionCodes[static_cast<std::size_t>(calculate.function)];
  script += "\", new Array (";
  for (std::size_t i = 0; i < calculate.fields.size(); ++i) {
    if (i > 0) script += ", ";
    script += model::script_string_literal(calculate.fields[i]);
    // Tested inside the loop so that a long list stops soon after passing the limit. The closing
    // characters are added later and are covered by the size test in build_behaviour_scripts.
    if (script.size() > kMostScriptBytes) return unwritable_behaviour();
  }
  script += "));";
  return Items{{ScriptTrigger::Calculate, std::move(script)}};
}

// Each part between dots needs at least one character: a.b passes, while .a, a. and a..b don't.
// Control characters are refused as well.
bool is_qualified_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) {
    return false;
  }
  for (std::size_t pos = 0; pos < name.size();) {
    // Whole characters are decoded because the later bytes of a UTF-8 sequence can lie between
    // 0x80 and 0x9F, which would look like control characters if bytes were tested.
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(name.substr(pos));
    const char32_t c = unit.code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    pos += unit.length;
  }
  return true;
}

// The dot keeps order from passing as an ancestor of orders.total, while it is one of order.total.
// The size test has to come first, so that the index stays inside name. Equal names give false.
bool is_ancestor_name(std::string_view above, std::string_view name) {
  return name.size() > above.size() && name.starts_with(above) && name[above.size()] == '.';
}

}  // namespace

std::vector<OpTarget> op_targets(const SetFieldBehaviour& args) { return {{.field = args.field}}; }

// Each alternative of FormatSpec must also convert to BehaviourSpec, or this doesn't compile.
BehaviourSpec behaviour_of(const FormatSpec& format) {
  return std::visit([](const auto& variant) { return BehaviourSpec(variant); }, format);
}

std::expected<std::vector<ScriptItem>, OpError> build_behaviour_scripts(const BehaviourSpec& behaviour,
                                                                        std::span<const ScriptTrigger> wanted) {
  auto built = std::visit([](const auto& variant) { return scripts_of(variant); }, behaviour);
  if (!built) return built;
  Items kept;
  for (ScriptItem& item : *built) {
    // The limit applies to every script built, so an overlong one refuses the setting even if its
    // trigger isn't wanted. If no trigger matches, the result is an empty list and not an error.
    if (item.script.size() > kMostScriptBytes) return unwritable_behaviour();
    if (std::ranges::find(wanted, item.slot) != wanted.end()) kept.push_back(std::move(item));
  }
  return kept;
}

// An empty list gives false here; it is scripts_of that refuses a calculation without fields.
bool invalid_calculation_name(std::span<const std::string> fields) {
  return std::ranges::any_of(fields, [](const std::string& name) { return !is_qualified_name(name); });
}

// A calculation that names its own field, or a group above it, would read its own result. For
// order.total both order.total and order are hits, but order.tax isn't.
bool reads_own_or_ancestor(std::span<const std::string> fields, std::string_view own_name) {
  return std::ranges::any_of(fields, [&](const std::string& name) {
    return name == own_name || is_ancestor_name(name, own_name);
  });
}

bool reads_unknown_field(std::span<const std::string> fields, std::span<const model::FieldRecord> form_fields) {
  return std::ranges::any_of(fields, [&](const std::string& name) {
    return std::ranges::none_of(form_fields, [&](const model::FieldRecord& field) {
      return field.name == name || is_ancestor_name(name, field.name);
    });
  });
}

}  // namespace osmirapdf::ops
