/*
 * Changes the scripts behind a form field's format, validation and calculation, each of which a
 * request may keep, clear or set. execute looks the field up, checks the request against its kind
 * and the form's other fields, and turns it into a list of slot changes through script_changes. It
 * then reads which scripts the field object and its separate widgets hold; check_changes uses that
 * to decide when a clear has to look at the fields above and to collect warnings. write_scripts
 * comes after those checks, so a request they refuse leaves the scripts as they were. The
 * calculation order and the appearances are brought into line last.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/behaviour.hpp"
#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;
using model::ScriptTrigger;

std::unexpected<OpError> refuse_behaviour(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

// A part left at keep is not tested, so a request that keeps all three passes for any kind. A list
// box can be calculated but has no format or validation: clearing either on it is refused just as
// setting it is, since both count as not keeping.
std::expected<void, OpError> check_kinds(const SetFieldBehaviour& args, FieldKind kind) {
  const bool text_or_combo = kind == FieldKind::Text || kind == FieldKind::ComboBox;
  if ((!args.format.is_keep() || !args.validate.is_keep()) && !text_or_combo) {
    return refuse_behaviour("only text fields and combo boxes have a format or validation");
  }
  if (!args.calculate.is_keep() && !text_or_combo && kind != FieldKind::ListBox) {
    return refuse_behaviour("only text fields, combo boxes and list boxes are calculated");
  }
  return {};
}

// Both bounds are optional and equal bounds pass: 5 to 5 is accepted, 10 to 5 is refused. NaN and
// infinity fail the finite test first, which matters because a comparison with NaN is false and
// would let it through.
std::expected<void, OpError> check_bounds(const ValidateSpec& validate) {
  const auto finite = [](const std::optional<double>& bound) { return !bound || std::isfinite(*bound); };
  if (!finite(validate.min) || !finite(validate.max) || (validate.min && validate.max && *validate.min > *validate.max)) {
    return refuse_behaviour("a validation's least value must be a number no greater than its greatest");
  }
  return {};
}

// form_fields has to be the whole form's list, as the names are looked up in it. A calculation
// that read its own field would depend on its own result, hence the test against field.name.
std::expected<void, OpError> check_calculation(const CalculateSpec& calculate, const model::FieldRecord& field,
                                               std::span<const model::FieldRecord> form_fields) {
  if (calculate.fields.empty()) return refuse_behaviour("a calculation reads at least one field");
  if (invalid_calculation_name(calculate.fields)) {
    return refuse_behaviour("a calculation names its fields by fully qualified name");
  }
  if (reads_own_or_ancestor(calculate.fields, field.name)) {
    return refuse_behaviour("a calculation can't read its own field, or a field above it");
  }
  if (reads_unknown_field(calculate.fields, form_fields)) {
    return refuse_behaviour("a calculation can only read fields the form has");
  }
  return {};
}

// Sets a behaviour's scripts, or clears its slots (the keystroke of a cleared format
// only where it is the engine's own helper call, since a custom keystroke script
// may filter typing for reasons of its own).
std::expected<void, OpError> add_changes(std::vector<ScriptChange>& changes, const BehaviourSpec& behaviour,
                                         std::span<const ScriptTrigger> slots) {
  OSMIRA_TRY(std::vector<ScriptItem> items, build_behaviour_scripts(behaviour, slots));
  // Each built item becomes a Set for the slot the item itself names, so one behaviour can yield
  // several changes.
  for (ScriptItem& item : items) changes.push_back({item.slot, ScriptChange::Set{std::move(item.script)}});
  return {};
}

// Changes are listed in the order format, validate, calculate, and a kept part adds none. Clearing
// the format while setting a calculation gives Remove for Format, RemoveRecognised for Keystroke,
// then the Sets built for the calculation.
std::expected<std::vector<ScriptChange>, OpError> script_changes(const SetFieldBehaviour& args) {
  std::vector<ScriptChange> changes;
  static constexpr ScriptTrigger kFormatSlots[] = {ScriptTrigger::Format, ScriptTrigger::Keystroke};
  static constexpr ScriptTrigger kValidateSlot[] = {ScriptTrigger::Validate};
  static constexpr ScriptTrigger kCalculateSlot[] = {ScriptTrigger::Calculate};
  if (args.format.is_clear()) {
    changes.push_back({ScriptTrigger::Format, ScriptChange::Remove{}});
    changes.push_back({ScriptTrigger::Keystroke, ScriptChange::RemoveRecognised{}});
  } else if (args.format.is_set()) {
    OSMIRA_TRY_VOID(add_changes(changes, behaviour_of(args.format.value()), kFormatSlots));
  }
  if (args.validate.is_clear()) {
    changes.push_back({ScriptTrigger::Validate, ScriptChange::Remove{}});
  } else if (args.validate.is_set()) {
    OSMIRA_TRY_VOID(add_changes(changes, args.validate.value(), kValidateSlot));
  }
  if (args.calculate.is_clear()) {
    changes.push_back({ScriptTrigger::Calculate, ScriptChange::Remove{}});
  } else if (args.calculate.is_set()) {
    OSMIRA_TRY_VOID(add_changes(changes, args.calculate.value(), kCalculateSlot));
  }
  return changes;
}

// One object that can carry an /AA dictionary for the field, with the scripts read from it. The
// first holder in a list is the field's own object; check_changes and write_scripts rely on that
// through holders.front(), so the list can't be empty.
struct ScriptHolder {
  syntax::ObjectId id;
  std::vector<model::ScriptSupport> scripts;
};

const model::ScriptSupport* support_for(const ScriptHolder& holder, ScriptTrigger slot) {
  const auto found = std::ranges::find(holder.scripts, slot, &model::ScriptSupport::first);
  return found == holder.scripts.end() ? nullptr : &*found;
}

// A clear that finds nothing on the field's own objects would leave the script the
// field inherits in force, which is not what clearing means to the user.
std::expected<void, OpError> check_not_inherited(const cos::Reader& reader, syntax::ObjectId field,
                                                 ScriptTrigger slot) {
  OSMIRA_TRY(const std::vector<FieldAncestor> ancestors, field_ancestors(reader, field));
  for (const FieldAncestor& ancestor : ancestors) {
    // An ancestor with no /AA entry has no script to pass down, so the costlier read of its
    // scripts is skipped.
    if (syntax::dict_get(ancestor.entries, "AA") == nullptr) continue;
    auto scripts = model::field_script_support(reader, ancestor.id);
    if (!scripts) return std::unexpected(OpError(std::move(scripts.error())));
    const auto found = std::ranges::find(*scripts, slot, &model::ScriptSupport::first);
    if (found != scripts->end() && found->second) {
      return refuse_behaviour("a field above this one holds the script, which the field would inherit: change it there");
    }
  }
  return {};
}

// Returns the warnings: a pair of field name and trigger key for a slot whose unrecognised script
// is about to be replaced or removed. The field's object and several widgets can hold such a
// script in the same slot and still give one pair.
std::expected<std::vector<TextPair>, OpError> check_changes(const cos::Reader& reader,
                                                            std::span<const ScriptChange> changes,
                                                            std::span<const ScriptHolder> holders,
                                                            const model::FieldRecord& field) {
  std::vector<TextPair> replaced;
  for (const ScriptChange& change : changes) {
    const bool clears = !std::holds_alternative<ScriptChange::Set>(change.action);
    const bool held = std::ranges::any_of(holders, [&](const ScriptHolder& h) { return support_for(h, change.slot); });
    // Anything but a Set counts as a clear here, so RemoveRecognised goes through the inheritance
    // check too. The check is only needed when neither the field nor its widgets hold a script in
    // the slot.
    if (clears && !held) OSMIRA_TRY_VOID(check_not_inherited(reader, holders.front().id, change.slot));
    // This action leaves unrecognised scripts in place, so there is no loss to warn about.
    if (std::holds_alternative<ScriptChange::RemoveRecognised>(change.action)) continue;
    const bool foreign = std::ranges::any_of(holders, [&](const ScriptHolder& h) {
      const model::ScriptSupport* support = support_for(h, change.slot);
      return support != nullptr && !support->second;
    });
    TextPair pair{field.name, std::string(model::script_trigger_key(change.slot))};
    if (foreign && std::ranges::find(replaced, pair) == replaced.end()) replaced.push_back(std::move(pair));
  }
  return replaced;
}

std::expected<void, OpError> write_scripts(cos::ObjectStore& store, std::span<const ScriptChange> changes,
                                           std::span<const ScriptHolder> holders) {
  const syntax::ObjectId field = holders.front().id;
  for (const ScriptHolder& holder : holders) {
    OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), holder.id.number, holder.id.generation));
    if (!dict) continue;
    const syntax::Object* aa = syntax::dict_get(*dict, "AA");
    // A widget without /AA has nothing to remove and isn't given new scripts. The field's own
    // object goes on even without one, because that is where a new /AA is created.
    if (aa == nullptr && holder.id != field) continue;
    OSMIRA_TRY(const syntax::Dictionary before, additional_actions_entries(store.reader(), aa));
    syntax::Dictionary after = before;
    apply_script_changes(changes, holder.scripts, holder.id, field, after);
    // Comparing whole dictionaries keeps an object out of the edit when nothing in it changed,
    // such as after clearing a slot that was empty.
    if (after == before) continue;
    OSMIRA_TRY_VOID(edit_dictionary_object(store, holder.id, [&](syntax::Dictionary& entries) {
      // The result is stored as a direct dictionary in the holder, even if /AA was a reference
      // before. When the last entry is gone no value is passed, rather than an empty dictionary.
      model::apply_entry(entries, "AA",
                         after.empty() ? std::nullopt : std::optional(syntax::Object(std::move(after))));
    }));
  }
  return {};
}

// Pages come in the order the widgets first name them, without repeats: widgets on pages 2, 5 and
// 2 give 2, 5. Widgets without a page are skipped, so the list can be empty.
std::vector<ElementId> behaviour_touched_pages(const model::FieldRecord& field) {
  std::vector<ElementId> pages;
  for (const auto& widget : field.widgets) {
    if (widget.page && std::ranges::find(pages, *widget.page) == pages.end()) pages.push_back(*widget.page);
  }
  return pages;
}

}  // namespace

ExecuteResult execute(EditContext& context, const SetFieldBehaviour& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* found = model::find_field(form.fields, args.field);
  if (found == nullptr) {
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));
  }
  // This refers into form, which therefore has to stay alive and unchanged for the rest of the
  // function.
  const model::FieldRecord& field = *found;
  if (field.kind == FieldKind::Signature) {
    return std::unexpected(OpError(OpError::Kind::FieldIsSignature, "a signature field's scripts are its own", field.id));
  }
  OSMIRA_TRY_VOID(check_kinds(args, field.kind));
  // Only setting a script is refused for a document that claims PDF/A. A request that just clears
  // or keeps goes on, so scripts can still be taken out of such a document.
  if (args.format.is_set() || args.validate.is_set() || args.calculate.is_set()) {
    OSMIRA_TRY(const bool pdfa, claims_pdfa(reader));
    if (pdfa) return std::unexpected(OpError(OpError::Kind::PdfaFieldActions, ""));
  }
  if (args.validate.is_set()) OSMIRA_TRY_VOID(check_bounds(args.validate.value()));
  if (args.calculate.is_set()) OSMIRA_TRY_VOID(check_calculation(args.calculate.value(), field, form.fields));
  OSMIRA_TRY(const std::vector<ScriptChange> changes, script_changes(args));

  OSMIRA_TRY(const syntax::ObjectId object, field_reference(field));
  // The field's object goes first, as check_changes and write_scripts expect. When field and
  // widget are one merged object, the widget's reference equals it and is skipped, so the same
  // scripts aren't read and changed twice.
  std::vector<ScriptHolder> holders{{object, {}}};
  for (const syntax::ObjectId widget : widget_refs_of_field(field.widgets)) {
    if (widget != object) holders.push_back({widget, {}});
  }
  for (ScriptHolder& holder : holders) {
    auto scripts = model::field_script_support(reader, holder.id);
    if (!scripts) return std::unexpected(OpError(std::move(scripts.error())));
    holder.scripts = std::move(*scripts);
  }
  OSMIRA_TRY(std::vector<TextPair> replaced, check_changes(reader, changes, holders, field));

  OSMIRA_TRY_VOID(write_scripts(store, changes, holders));
  // The form's calculation order lists the fields that have a calculate script, so it has to
  // change together with the script.
  if (args.calculate.is_clear()) OSMIRA_TRY_VOID(remove_from_calculation_order(store, object));
  if (args.calculate.is_set()) OSMIRA_TRY_VOID(add_to_calculation_order(store, object));
  // The format shapes the text shown, so clearing it calls for a redraw as much as setting it
  // does. Changes to validation or calculation alone leave the appearance as it is.
  if (!args.format.is_keep()) {
    OSMIRA_TRY_VOID(refresh_field_appearances(store, field.id, AppearanceTools{context.appearance, {}}));
  }

  OpChangeRecord record;
  record.touched = behaviour_touched_pages(field);
  record.warnings = std::move(replaced);
  return record;
}

}  // namespace osmirapdf::ops
