/*
 * Recomputes calculated text fields after an ordinary edit and fills in those whose text changes.
 * The entries of /CO are resolved to fields with their scripts, then worked through in that order
 * over a map from field name to text. Each result is put back into the map, so a later calculation
 * sees it. A gate can hold fields back, such as those locked by a signature; these are recorded in
 * the transaction instead of being filled. Fills go through the normal operation dispatch, and an
 * error there ends the run.
 */
#include "osmirapdf/ops/forms/recalculate.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/ops/change/change_sets.hpp"
#include "osmirapdf/ops/dispatch/apply_op.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/forms/value_checks.hpp"
#include "osmirapdf/ops/forms/value_format.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using model::CalculateOperation;

// Whether the lock's name lock_covers the field: the field itself or one of its kids.
bool lock_covers(std::string_view lock_name, std::string_view field) {
  // Requires a dot after the prefix: "a.b" covers "a.b" and "a.b.c" but not "a.bc". The size test
  // comes first, so the index is valid.
  return field.starts_with(lock_name) && (field.size() == lock_name.size() || field[lock_name.size()] == '.');
}

bool locked_by(const model::LockSpec& lock, std::string_view field) {
  // A lock without an action locks nothing. With an empty list, Include locks nothing and Exclude
  // locks everything.
  if (!lock.action) return false;
  const bool listed = std::ranges::any_of(lock.fields, [field](const std::string& name) { return lock_covers(name, field); });
  switch (*lock.action) {
    case model::LockAction::All:
      return true;
    case model::LockAction::Include:
      return listed;
    case model::LockAction::Exclude:
      return !listed;
  }
  return false;
}

class SignatureLockGate final : public CalculationGate {
 public:
  std::expected<std::set<records::ElementId>, OpError> withheld(
      const Document& document, std::span<const CalculationEntry> entries) const override {
    OSMIRA_TRY(const auto form, model::kept_acroform(document.reader()));
    std::vector<const model::LockSpec*> locks;
    for (const model::FieldRecord& field : form->fields) {
      // An unsigned signature field's lock has no effect yet. The pointers lead into form, which
      // stays held until the end of the call.
      if (field.kind == model::FieldKind::Signature && field.is_signed && field.lock) locks.push_back(&*field.lock);
    }
    std::set<records::ElementId> kept;
    if (locks.empty()) return kept;
    for (const CalculationEntry& entry : entries) {
      const std::string& name = entry.field->name;
      if (std::ranges::any_of(locks, [&name](const model::LockSpec* lock) { return locked_by(*lock, name); }))
        kept.insert(entry.field->id);
    }
    return kept;
  }
};

// A field's value as the calculations read it: a text, a state name or the first
// chosen text.
std::optional<std::string> value_text(const std::optional<model::FieldValue>& value) {
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<model::TextValue>(&*value)) return text->text;
  if (const auto* button = std::get_if<model::ButtonValue>(&*value)) return button->state;
  if (const auto* choice = std::get_if<model::ChoiceValue>(&*value)) {
    if (!choice->items.empty()) return choice->items.front();
  }
  return std::nullopt;
}

using ValueMap = std::map<std::string, std::string, std::less<>>;

// Every value of the field of that name and of the fields below it.
void collect_operands(const ValueMap& values, std::string_view name, std::vector<double>& operands) {
  // The map is sorted, so all names with this prefix lie in one run starting at lower_bound.
  for (auto at = values.lower_bound(name); at != values.end() && at->first.starts_with(name); ++at) {
    // Skips instead of stopping, because '-' sorts before '.': "a-b" lies between "a" and "a.b".
    if (!lock_covers(name, at->first)) continue;
    // A text that is no number counts as 0 and still adds to the divisor of an average: 4 and such
    // a text average to 2. A field without a value is not in the map and does not count at all.
    operands.push_back(parse_field_number(at->second).value_or(0.0));
  }
}

// Six decimals, halves upwards; a magnitude past that precision is whole already.
double round_to_micros(double value) {
  const double scaled = value * 1'000'000.0;
  if (!std::isfinite(scaled)) return value;
  const double floor = std::floor(scaled);
  // Halves go towards positive infinity for both signs: 0.0078125 scales to 7812.5 and gives
  // 0.007813, while -0.0078125 floors to -7813, is exactly half above it, and gives -0.007812.
  return (scaled - floor < 0.5 ? floor : floor + 1.0) / 1'000'000.0;
}

// The calculated fields of /CO, each once, in its order.
std::expected<std::vector<CalculationEntry>, OpError> calculation_entries(const cos::Reader& reader,
                                                                          const model::FormModel& form) {
  std::vector<CalculationEntry> entries;
  OSMIRA_TRY(const FormDictSlot slot, read_form_dict(reader));
  if (!slot.entries) return entries;
  const syntax::Object* order = syntax::dict_get(*slot.entries, "CO");
  if (order == nullptr) return entries;
  OSMIRA_TRY(const syntax::Array items, resolve_array_items(reader, order));
  std::set<syntax::ObjectId> seen;
  for (const syntax::Object& item : items) {
    const syntax::ObjectId* reference = item.as_reference();
    // The first listing of a field decides its place; later repeats and items that are not
    // references are passed over.
    if (reference == nullptr || !seen.insert(*reference).second) continue;
    const model::FieldRecord* field =
        model::find_field(form.fields, records::ElementId::of_object(records::IdKind::Field, *reference));
    // Only a text field takes the text a calculation gives.
    if (field == nullptr || field->kind != model::FieldKind::Text) continue;
    OSMIRA_TRY(model::FieldScripts scripts, model::field_scripts(reader, *field));
    if (!scripts.calculate) continue;
    // The entry points at a record inside form, so the caller must keep form alive as long as the
    // entries.
    entries.push_back({.field = field, .calculation = std::move(*scripts.calculate), .format = std::move(scripts.format)});
  }
  return entries;
}

}  // namespace

std::optional<double> calculate(CalculateOperation operation, std::span<const double> operands) {
  double result = 0.0;
  switch (operation) {
    case CalculateOperation::Sum:
    case CalculateOperation::Average: {
      // Neumaier's compensated sum.
      double sum = 0.0;
      double compensation = 0.0;
      for (const double operand : operands) {
        const double next = sum + operand;
        // Collects the low digits each addition loses, taken from the smaller of the two. For 1,
        // 1e100, 1, -1e100 the plain sum ends at 0 while the compensation holds 2, the true
        // result.
        compensation += std::fabs(sum) >= std::fabs(operand) ? (sum - next) + operand : (operand - next) + sum;
        sum = next;
      }
      result = sum + compensation;
      if (operation == CalculateOperation::Average && !operands.empty())
        result /= static_cast<double>(operands.size());
      break;
    }
    case CalculateOperation::Product:
      result = 1.0;
      for (const double operand : operands) result *= operand;
      break;
    case CalculateOperation::Minimum:
      result = std::numeric_limits<double>::infinity();
      for (const double operand : operands) result = std::min(result, operand);
      break;
    case CalculateOperation::Maximum:
      result = -std::numeric_limits<double>::infinity();
      for (const double operand : operands) result = std::max(result, operand);
      break;
  }
  // Overrides the starting values above, so an empty product is 0 and not 1, and an empty minimum
  // or maximum is not infinite.
  if (operands.empty()) return 0.0;
  // An overflowing result has no text to fill in; the caller leaves the field as it is.
  if (!std::isfinite(result)) return std::nullopt;
  return round_to_micros(result);
}

const CalculationGate& signature_lock_gate() {
  // One stateless instance, built on first use, so the returned reference stays valid for the
  // callers.
  static const SignatureLockGate gate;
  return gate;
}

std::expected<void, OpError> recalculate_fields(EditContext& context) {
  const auto* mark = std::get_if<TagMark>(&context.transaction.tag);
  // Transactions with any other tag are left alone, including those whose tag is not a mark at
  // all.
  if (mark == nullptr || *mark != TagMark::Ordinary) return {};
  const cos::Reader& reader = context.document.reader();
  // Held while the fills below patch the kept form: the entries point into this one.
  OSMIRA_TRY(const auto form, model::kept_acroform(reader));
  OSMIRA_TRY(const std::vector<CalculationEntry> entries, calculation_entries(reader, *form));
  if (entries.empty()) return {};

  // Stays empty without a gate, and then no field is held back.
  std::set<records::ElementId> withheld;
  if (context.calculations != nullptr) {
    OSMIRA_TRY(withheld, context.calculations->withheld(context.document, entries));
  }

  ValueMap values;
  for (const model::FieldRecord& field : form->fields) {
    if (auto text = value_text(field.value)) values.insert_or_assign(field.name, std::move(*text));
  }

  std::vector<double> operands;
  for (const CalculationEntry& entry : entries) {
    operands.clear();
    for (const std::string& name : entry.calculation.field_names) collect_operands(values, name, operands);
    const std::optional<double> result = calculate(entry.calculation.operation, operands);
    if (!result) continue;
    std::string text = js_number_text(*result);
    const std::string& name = entry.field->name;
    // Compares text, not numbers, so a stored "5.0" differs from "5" and is filled again. Standing
    // before the gate check, it also keeps unchanged fields out of the withheld record.
    if (const auto current = values.find(name); current != values.end() && current->second == text) continue;
    // A result the field's format rejects is dropped, and later calculations go on with the old
    // value.
    if (entry.format && !check_field_value(entry.format, text)) continue;
    if (withheld.contains(entry.field->id)) {
      change_sets_of(context.transaction).withheld_calculations.insert(entry.field->id);
      // The map is not updated, so later entries compute from the value the document really keeps.
      continue;
    }
    const OpPtr fill = make_op(SetFieldValueArgs{
        .field = entry.field->id, .value = model::TextValue{text}, .fonts = {}, .calculated = true});
    OSMIRA_TRY_VOID(apply_op(context, *fill));
    // Done after the fill has succeeded. If /CO lists a subtotal before a total, the total now
    // reads the new subtotal; listed the other way round, it would have used the old one.
    values.insert_or_assign(name, std::move(text));
  }
  return {};
}

}  // namespace osmirapdf::ops
