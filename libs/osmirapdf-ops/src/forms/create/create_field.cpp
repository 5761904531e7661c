/*
 * Creates a form field with its widgets from one request. create_field first tests the request by
 * itself, then against the open document, and turns it into a PreparedField whose appearances are
 * checked. write_new_field runs after that, so a request these tests refuse hasn't added a field.
 * Tagging needs the widgets the write returns and so follows it. The helpers in
 * create_field_checks lean on this order, since check_kind steps past the first widget and needs a
 * list that isn't empty.
 */
#include "osmirapdf/ops/forms/create_field.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/button_action.hpp"
#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/ops/forms/field_names.hpp"
#include "osmirapdf/ops/forms/new_field.hpp"
#include "osmirapdf/ops/forms/signature_lock.hpp"
#include "osmirapdf/ops/forms/widget_dict.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace create_field_checks {

using model::FieldKind;

// A caller may not pass these bits, because prepare_new_field sets them from the kind. The mask
// has to cover the bits kind_bits can set there, apart from NoToggleToOff: 0x1000000 + 0x200000 +
// 0x40000 + 0x20000 + 0x10000 + 0x8000 = 0x1278000.
constexpr std::uint32_t kOwnKindFlags = 0x1278000;  // Radio, Pushbutton, Combo, Edit, MultiSelect, Comb
constexpr std::uint32_t kTextOnlyFlags = 0x903000;  // Multiline, Password, FileSelect, DoNotScroll
constexpr std::uint32_t kNoToggleToOff = 0x4000;
constexpr std::uint32_t kNotWithComb = 0x103000;  // Multiline, Password, FileSelect

std::unexpected<OpError> refuse(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

constexpr std::string_view kOutOfRange = "a widget's rectangle, border or turn, or the text size, is out of range";

std::expected<void, OpError> check_kind(const CreateField& args, FieldKind kind) {
  if (const auto* signature = std::get_if<field_spec::Signature>(&args.kind)) {
    if (args.widgets.size() != 1) return refuse("a signature field has one widget");
    if (signature->lock) OSMIRA_TRY_VOID(validate_lock(*signature->lock));
    OSMIRA_TRY_VOID(check_signature_seed(*signature));
    if (args.flags != 0) return refuse("a signature field takes no flags here");
  }
  if (kind == FieldKind::CheckBox) {
    // begin() + 1 is valid only because create_field refuses an empty widget list first.
    const bool later_export = std::any_of(args.widgets.begin() + 1, args.widgets.end(),
                                          [](const WidgetSpec& widget) { return widget.export_value.has_value(); });
    if (later_export) return refuse("a check box's widgets share one export value: give it to the first");
  }
  if (const auto* text = std::get_if<field_spec::Text>(&args.kind); text != nullptr && text->comb) {
    // value_or(0) makes a missing maximum and a maximum of 0 fail alike. A comb divides the field
    // into max_len equal cells, so it needs at least one.
    if (text->max_len.value_or(0) == 0) return refuse("a comb field needs a maximum length");
  }
  return {};
}

std::expected<void, OpError> check_flags(const CreateField& args, FieldKind kind) {
  const std::uint32_t flags = args.flags;
  if ((flags & kOwnKindFlags) != 0)
    return refuse("the kind sets its own flags (radio, push button, combo, edit, multi-select, comb): leave them out");
  if ((flags & kTextOnlyFlags) != 0 && kind != FieldKind::Text)
    return refuse("multi-line, password, file select and do-not-scroll are flags of text fields");
  // A radio group gets this bit from its kind unless toggle_off is set, so passing it there is
  // redundant but allowed. With toggle_off the flag would still be ORed in and win, so the pair is
  // refused.
  if ((flags & kNoToggleToOff) != 0) {
    const auto* radio = std::get_if<field_spec::RadioGroup>(&args.kind);
    if (radio != nullptr && radio->toggle_off) return refuse("toggle_off contradicts the NoToggleToOff flag: use one of them");
    if (radio == nullptr) return refuse("NoToggleToOff is a flag of radio groups");
  }
  const auto* text = std::get_if<field_spec::Text>(&args.kind);
  // A text field with Multiline (0x1000) has passed the text-only test above and fails here only
  // if it is a comb field.
  if (text != nullptr && text->comb && (flags & kNotWithComb) != 0)
    return refuse("a comb field can't be multi-line, a password or a file select");
  return {};
}

// Null stands both for another kind of field and for a push button without an action. The pointer
// leads into args and is valid as long as args is.
const ButtonAction* button_action_of(const CreateField& args) {
  const auto* button = std::get_if<field_spec::PushButton>(&args.kind);
  return button != nullptr && button->action ? &*button->action : nullptr;
}

}  // namespace create_field_checks

ExecuteResult create_field(EditContext& context, const CreateField& args) {
  using namespace create_field_checks;
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  const FieldKind kind = kind_of(args.kind);

  if (args.widgets.empty()) return refuse("a field needs a widget");
  for (const WidgetSpec& widget : args.widgets) {
    if (!widget_spec_in_range(widget, kind == FieldKind::Signature)) return refuse(kOutOfRange);
  }
  const double size = args.appearance.size;
  // Size 0 is allowed and reaches the appearance plan as 0. NaN equals nothing and isn't finite,
  // so it fails both halves of the test.
  if (!(size == 0 || (std::isfinite(size) && size > 0))) return refuse(kOutOfRange);
  OSMIRA_TRY_VOID(check_kind(args, kind));
  OSMIRA_TRY_VOID(check_flags(args, kind));
  for (const BlobId& font : args.fonts) {
    if (!context.blobs.contains(font)) {
      return std::unexpected(OpError(OpError::Kind::UnknownBlob, "no blob of this edit is the font", font));
    }
  }
  const ButtonAction* action = button_action_of(args);
  if (action != nullptr) OSMIRA_TRY_VOID(check_submit_url(*action));
  OSMIRA_TRY(const bool pdfa, claims_pdfa(reader));
  // Only a reset action is refused for PDF/A here; a submit action goes on.
  if (pdfa && action != nullptr && std::holds_alternative<button_action::ResetForm>(*action)) {
    return std::unexpected(OpError(OpError::Kind::PdfaFieldActions, ""));
  }

  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  if (const auto* signature = std::get_if<field_spec::Signature>(&args.kind)) {
    OSMIRA_TRY_VOID(check_certification_seed(store, form.fields, signature->seed));
  }
  OSMIRA_TRY(const NamePlacement placement, place_field_name(reader, form.fields, args.name));
  // A max_len of the field's own would override an inherited one, so only a text field that gives
  // none needs the test.
  if (const auto* text = std::get_if<field_spec::Text>(&args.kind);
      text != nullptr && !text->max_len && ancestor_sets_max_len(placement.inherited_keys)) {
    return refuse("a field above this one sets /MaxLen, which the new field would inherit: give it a max_len of its own");
  }

  OpChangeRecord record;
  std::vector<syntax::ObjectId> pages;
  for (const WidgetSpec& widget : args.widgets) {
    OSMIRA_TRY(const syntax::ObjectId page, page_ref_by_id(reader, widget.page));
    // pages keeps one entry for each widget, in the same order and with repeats, while touched
    // lists a page once: widgets on pages 3, 3 and 5 give three references and two ids.
    pages.push_back(page);
    if (std::ranges::find(record.touched, widget.page) == record.touched.end()) record.touched.push_back(widget.page);
  }
  OSMIRA_TRY(const PreparedField prepared, prepare_new_field(args, reader, pdfa));
  const AppearanceTools tools{context.appearance, args.fonts};
  // The inputs returned by this check are the ones handed to the writer, so the text and selection
  // that were tested are those that get drawn.
  OSMIRA_TRY(const AppearanceInputs inputs, check_field_appearances(prepared, tools));

  OSMIRA_TRY(const NewField made, write_new_field(prepared, store, placement, pages, inputs, tools));
  // Only an explicit false skips the tagging.
  if (args.tagged != false) {
    auto tagged = tag_widgets(store, pages, made.widgets);
    if (!tagged) return std::unexpected(OpError(std::move(tagged.error())));
  }
  record.created_annotations = widget_element_ids(made.widgets);
  record.created.push_back(records::ElementId::of_object(model::IdKind::Field, made.field));
  return record;
}

ExecuteResult execute(EditContext& context, const CreateField& args) { return create_field(context, args); }

}  // namespace osmirapdf::ops
