/*
 * Changes the definition of one existing form field, from its flags, options and default value to
 * a signature field's lock and seed. The request is checked against the field's kind, the stored
 * values are tested against a copy of the definition with the changes applied, and then the
 * entries are written to the object store. The form is read once at the start, so that record
 * keeps describing the field as it was; the redraw at the end reads the form again to see what was
 * written.
 */
#include <cmath>
#include <utility>

#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/button_action.hpp"
#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"
#include "osmirapdf/ops/forms/signature_lock.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;

// A caller may not pass these bits; execute carries them over from the stored flags, so an update
// can't turn a field into another kind.
constexpr std::uint32_t kOwnKindBits = 0x38000;  // Radio, Pushbutton, Combo
// Comb needs a maximum length above 0, either already stored or given in the same request.
constexpr std::uint32_t kCombFlag = 0x1000000;
constexpr std::uint32_t kNotWithComb = 0x103000;  // Multiline, Password, FileSelect

// Gives the whole set of bits a caller may pass for a kind. Check boxes and push buttons fall to
// the default and get the common three only.
std::uint32_t allowed_flags(FieldKind kind) {
  constexpr std::uint32_t common = 0x7;  // ReadOnly, Required, NoExport
  switch (kind) {
    case FieldKind::Text: return common | 0x1000 | 0x2000 | 0x100000 | 0x400000 | 0x800000 | kCombFlag;
    case FieldKind::RadioButton: return common | 0x4000 | 0x2000000;
    case FieldKind::ComboBox: return common | 0x40000 | 0x80000 | 0x400000 | 0x4000000;
    case FieldKind::ListBox: return common | 0x80000 | 0x200000 | 0x4000000;
    default: return common;
  }
}

// Builds the InvalidOp refusal, for requests that don't suit the field; other error kinds are
// built where they arise.
std::unexpected<OpError> refuse_update(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

// True for a set and for a clear: clearing an entry the kind doesn't have is refused just like
// setting it.
bool patch_given(const auto& patch) { return !patch.is_keep(); }

// The kind checks of a field that is not a signature, before anything is read of
// its dictionary.
std::expected<void, OpError> check_for_kind(const UpdateFieldDef& args, const model::FieldRecord& field, bool pdfa) {
  const FieldKind kind = field.kind;
  if (patch_given(args.lock) || patch_given(args.seed)) return refuse_update("only signature fields have a lock and seed values");
  if (args.options && kind != FieldKind::ComboBox && kind != FieldKind::ListBox)
    return refuse_update("only combo boxes and list boxes have options");
  if (patch_given(args.max_len) && kind != FieldKind::Text) return refuse_update("only text fields have a maximum length");
  if ((patch_given(args.caption) || patch_given(args.action)) && kind != FieldKind::PushButton)
    return refuse_update("only push buttons have a caption and an action");
  if (kind == FieldKind::PushButton && patch_given(args.default_value)) return refuse_update("a push button has no value");
  if (args.text_style) {
    const double size = args.text_style->size;
    // Zero is let through on its own, as PDF uses it for automatic sizing. NaN fails both
    // comparisons and is refused with the negatives and infinity.
    if (!(size == 0 || (std::isfinite(size) && size > 0))) return refuse_update("the text size is out of range");
    if (kind == FieldKind::CheckBox || kind == FieldKind::RadioButton)
      return refuse_update("check boxes and radio buttons have no text style");
  }
  if (args.action.is_set()) {
    OSMIRA_TRY_VOID(check_submit_url(args.action.value()));
    if (pdfa && std::holds_alternative<button_action::ResetForm>(args.action.value()))
      return std::unexpected(OpError(OpError::Kind::PdfaFieldActions, ""));
  }
  // Flags are judged against the length as it will be after this request, so comb and its maximum
  // length can arrive together. A length of 0 counts as none.
  const std::optional<std::uint32_t> max_len_after = args.max_len.applied_to(field.max_len);
  const bool has_length = max_len_after && *max_len_after > 0;
  if (args.flags) {
    const std::uint32_t flags = *args.flags;
    if ((flags & kOwnKindBits) != 0) return refuse_update("the kind's own flags (radio, push button, combo) can't be given");
    if ((flags & ~allowed_flags(kind)) != 0) return refuse_update("the flags include a bit this kind of field doesn't have");
    if ((flags & kCombFlag) != 0 && (flags & kNotWithComb) != 0)
      return refuse_update("a comb field can't be multi-line, a password or a file select");
    if ((flags & kCombFlag) != 0 && !has_length) return refuse_update("a comb field needs a maximum length");
  } else if (args.max_len.is_clear() && (field.flags & kCombFlag) != 0) {
    // Without new flags a stored comb flag stays in force, so the length it depends on can't be
    // cleared.
    return refuse_update("a comb field needs a maximum length");
  }
  return {};
}

// A definition to test values against. The options and length stand beside the record because
// execute updates only field.flags in its changed copy: that copy's field.options and
// field.max_len are still the old ones and must not be used for fitting.
struct Definition {
  model::FieldRecord field;
  std::vector<OptionPair> options;
  std::optional<std::uint32_t> max_len;
};

// A value that fitted the old definition must fit the new one; one that never
// fitted is the file's own business.
std::expected<void, OpError> still_fits(const Definition& before, const Definition& after,
                                        const std::optional<model::FieldValue>& value) {
  if (!value) return {};
  // The old definition is tried first, so a value that was already out of step doesn't block an
  // unrelated change.
  if (!fit_field_value(before.field, before.options, before.max_len, *value)) return {};
  OSMIRA_TRY_VOID(fit_field_value(after.field, after.options, after.max_len, *value));
  return {};
}

// Lists each page once, in the order the widgets first name it; widgets without a page are passed
// over.
std::vector<ElementId> pages_of_widgets(const model::FieldRecord& field) {
  std::vector<ElementId> pages;
  for (const auto& widget : field.widgets) {
    if (widget.page && std::ranges::find(pages, *widget.page) == pages.end()) pages.push_back(*widget.page);
  }
  return pages;
}

// Reads the form afresh, because the caller's record predates the writes, and draws the field's
// current value again. A field without a value is planned as a cleared one.
std::expected<void, OpError> redraw_definition(cos::ObjectStore& store, const ElementId& id, AppearanceTools tools) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* field = model::find_field(form.fields, id);
  if (field == nullptr) return {};
  OSMIRA_TRY(const model::FieldScripts scripts, model::field_scripts(reader, *field));
  OSMIRA_TRY(const auto plan, plan_field_appearances(reader, *field, scripts.format,
                                                     field->value.value_or(model::FieldValue{model::ClearValue{}}),
                                                     AppearancePurpose::Refresh, std::nullopt, tools));
  // Tested before the builder, so a missing builder is an error only when there is something to
  // draw.
  if (!plan) return {};
  if (tools.builder == nullptr) return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "no appearance builder"));
  return write_field_appearances(store, *plan, tools);
}

}  // namespace

// Runs the update in a fixed order: find the field, check the request, fit the values, write the
// entries, then redraw. The refusals about kind, values and inheritance come before the first
// write.
ExecuteResult execute(EditContext& context, const UpdateFieldDef& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* found = model::find_field(form.fields, args.field);
  if (found == nullptr) return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));
  const model::FieldRecord& field = *found;
  OSMIRA_TRY(const bool pdfa, claims_pdfa(reader));

  FieldAttributeChanges changes;
  changes.tooltip = args.tooltip;
  const bool signature = field.kind == FieldKind::Signature;
  if (signature) {
    // Of the request's parts, a signature field takes the tooltip, the lock and the seed.
    if (args.flags || args.text_style || args.options || patch_given(args.max_len) || patch_given(args.default_value) ||
        patch_given(args.caption) || patch_given(args.action))
      return std::unexpected(OpError(OpError::Kind::FieldIsSignature, "a signature field's definition is its own", field.id));
    if (args.lock.is_set()) OSMIRA_TRY_VOID(validate_lock(args.lock.value()));
    if (args.seed.is_set()) OSMIRA_TRY_VOID(check_seed_value(args.seed.value()));
    // Runs for signature fields even when the seed isn't being set; a kept or cleared seed is
    // passed as none.
    OSMIRA_TRY_VOID(check_certification_seed(store, form.fields,
                                             args.seed.is_set() ? std::optional(args.seed.value()) : std::nullopt));
  } else {
    OSMIRA_TRY_VOID(check_for_kind(args, field, pdfa));
  }

  OSMIRA_TRY(const syntax::ObjectId object, field_reference(field));
  const std::vector<syntax::ObjectId> widgets = widget_refs_of_field(field.widgets);

  if (!signature) {
    const Definition before{field, copy_option_pairs(field.options), field.max_len};
    Definition after = before;
    if (args.options) after.options = option_pairs_from_spec(*args.options);
    after.max_len = args.max_len.applied_to(field.max_len);
    // Given flags replace the old ones instead of adding to them, apart from the kind's own bits.
    // Stored 0x20002 with 0x1 given becomes 0x20001.
    if (args.flags) after.field.flags = (field.flags & kOwnKindBits) | *args.flags;
    // The current value and the stored default are tested only when something that decides what
    // fits has changed.
    if (args.options || patch_given(args.max_len) || args.flags) {
      OSMIRA_TRY_VOID(still_fits(before, after, field.value));
      OSMIRA_TRY_VOID(still_fits(before, after, field.default_value));
    }
    if (args.default_value.is_set()) {
      // The new default is fitted to the changed definition, so it may name an option added by the
      // same request. A fit that yields no value clears the entry.
      OSMIRA_TRY(FittedValue fitted, fit_field_value(after.field, after.options, after.max_len, args.default_value.value()));
      changes.default_value = fitted.value ? syntax::Patch<syntax::Object>::set(std::move(*fitted.value))
                                           : syntax::Patch<syntax::Object>::clear();
    } else if (args.default_value.is_clear()) {
      changes.default_value = syntax::Patch<syntax::Object>::clear();
    }
    // Removing the field's own entry would let an ancestor's entry show through, and the field
    // would still have a length. Such a clear is refused; the default value below follows the same
    // rule.
    if (args.max_len.is_clear()) {
      OSMIRA_TRY(const bool above, inherited_entry_above(reader, object, "MaxLen"));
      if (above) return refuse_update("a field above this one sets the entry, which the field would inherit: set it here instead");
    }
    if (args.default_value.is_clear()) {
      OSMIRA_TRY(const bool above, inherited_entry_above(reader, object, "DV"));
      if (above) return refuse_update("a field above this one sets the entry, which the field would inherit: set it here instead");
    }

    // Writes the merged flags, since the given ones lack the kind's bits.
    if (args.flags) changes.flags = after.field.flags;
    changes.text_style = args.text_style;
    if (args.options) changes.options = after.options;
    changes.max_len = args.max_len;
    // Selected indices refer to positions in the option list, so new options or flags call for
    // working them out again from the value. If the value doesn't fit, the indices are left out of
    // the changes.
    if (field.kind == FieldKind::ListBox && (args.options || args.flags) && field.value) {
      if (auto fitted = fit_field_value(after.field, after.options, after.max_len, *field.value)) {
        changes.indices = std::move(fitted->indices);
      }
    }
    // Done before the attributes are written, so the form has the font that the new text style
    // refers to.
    if (args.text_style) OSMIRA_TRY_VOID(ensure_form_fonts(store, form_font_resource(args.text_style->family)));
  }

  OSMIRA_TRY_VOID(write_field_attributes(store, object, field.kind, changes));
  OSMIRA_TRY_VOID(write_lock_and_seed(store, args, object));
  if (args.text_style) {
    // The widgets follow the field's new look only once their own /DA is gone.
    for (const syntax::ObjectId widget : widgets) {
      // A field and its only widget can be one object. Its /DA was written just above and must
      // stay.
      if (widget != object) OSMIRA_TRY_VOID(remove_widget_da(store, widget));
    }
  }
  OSMIRA_TRY_VOID(write_button_caption_and_action(store, args, widgets));

  // Leaves out changes that don't alter the drawing, such as the tooltip, the default value or the
  // action.
  if (args.options || patch_given(args.max_len) || args.text_style || patch_given(args.caption) || args.flags) {
    OSMIRA_TRY_VOID(redraw_definition(store, field.id, AppearanceTools{context.appearance, {}}));
  }

  OpChangeRecord record;
  // Uses the record read at the start; the redraw covers the same widgets, so their pages are the
  // ones reported.
  record.touched = pages_of_widgets(field);
  return record;
}

}  // namespace osmirapdf::ops
