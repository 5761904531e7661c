/*
 * Writes a prepared form field with its widgets into the object store. write_new_field drives the
 * order: fonts and parent groups, drawn appearances, the field dictionary, the widgets, then the
 * pages' annotation lists and the fonts the appearances used. The first failing step ends the run
 * with its error, and what earlier steps stored is not undone here. Widgets, drawn appearances,
 * state names and pages are matched by index throughout, so their order must stay the same.
 */
#include <algorithm>
#include <utility>
#include <variant>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/page_annots.hpp"
#include "osmirapdf/ops/forms/button_action.hpp"
#include "osmirapdf/ops/forms/field_links.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"
#include "osmirapdf/ops/forms/new_field.hpp"
#include "osmirapdf/ops/forms/signature_lock.hpp"
#include "osmirapdf/ops/forms/widget_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace new_field_write {

using model::FieldKind;
using syntax::Object;
using syntax::ObjectId;

bool has_states(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::RadioButton; }

// The return after the switch covers a value outside the enumerators, which is treated as text.
std::string_view field_type(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "Tx";
    case FieldKind::CheckBox:
    case FieldKind::RadioButton:
    case FieldKind::PushButton: return "Btn";
    case FieldKind::ComboBox:
    case FieldKind::ListBox: return "Ch";
    case FieldKind::Signature: return "Sig";
  }
  return "Tx";
}

// The standard font the appearances draw with: none for a signature.
std::optional<std::string_view> standard_resource(const PreparedField& field) {
  if (field.kind == FieldKind::Signature) return std::nullopt;
  // This has to agree with default_appearance, which names ZaDb for the same kinds; otherwise DA
  // would refer to a font that was not ensured.
  if (has_states(field.kind)) return "ZaDb";
  return form_font_resource(field.record.appearance.family);
}

// Tells whether a group above the field supplies the key. field_dict then writes an explicit
// value, even a neutral one, to keep the group's value from applying.
bool inherits(const NamePlacement& placement, std::string_view key) {
  return std::ranges::find(placement.inherited_keys, key) != placement.inherited_keys.end();
}

// on_state is set for check boxes and radio buttons alone. appearance stays empty for a signature
// whose rectangle is a point.
struct DrawnWidget {
  std::optional<std::string> on_state;
  std::optional<Object> appearance;
};

// Draws one state of one widget and returns the id of the finished stream. The builder is
// dereferenced without a test, so draw_widgets checks it first.
std::expected<ObjectId, OpError> draw_state(cos::ObjectStore& store, const PreparedField& field,
                                            const AppearanceInputs& inputs, const WidgetSpec& widget,
                                            std::uint8_t state, AppearanceTools tools) {
  OSMIRA_TRY(const build::FinishedCanvas drawn,
             tools.builder->widget_appearance(store, appearance_request(inputs, field, widget, state, tools.fonts)));
  return drawn.id;
}

// Returns one entry per widget at the widget's own index, including those with nothing to draw,
// because write_new_field looks entries up by that index. Font ids found in the drawn streams are
// gathered in fonts for registration at the end.
std::expected<std::vector<DrawnWidget>, OpError> draw_widgets(cos::ObjectStore& store, const PreparedField& field,
                                                              const AppearanceInputs& inputs, AppearanceTools tools,
                                                              std::vector<ObjectId>& fonts) {
  std::vector<DrawnWidget> drawn;
  const std::vector<WidgetSpec>& widgets = field.record.widgets;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    DrawnWidget entry;
    // Widgets past the end of state_names fall back to "Yes". With names {"A"} and two widgets,
    // the first gets "A" and the second "Yes".
    if (has_states(field.kind)) entry.on_state = i < field.state_names.size() ? field.state_names[i] : "Yes";
    const WidgetSpec& widget = widgets[i];
    // An invisible signature has nothing to draw. Skipping it before the builder test lets such a
    // field be written with no builder at all.
    if (field.kind == FieldKind::Signature &&
        rect_is_point(model::Rect{widget.rect.x0, widget.rect.y0, widget.rect.x1, widget.rect.y1})) {
      drawn.push_back(std::move(entry));
      continue;
    }
    if (tools.builder == nullptr) {
      return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "no appearance builder"));
    }
    syntax::Dictionary appearance;
    if (has_states(field.kind)) {
      OSMIRA_TRY(const ObjectId on, draw_state(store, field, inputs, widget, 1, tools));
      OSMIRA_TRY(const ObjectId off, draw_state(store, field, inputs, widget, 0, tools));
      syntax::Dictionary states;
      // The key has to be the same name that AS later selects, or a viewer would find no stream
      // for the chosen state. Both keys are appended directly, so the on name must differ from
      // "Off".
      states.push_back({syntax::new_name(*entry.on_state), Object(on)});
      states.push_back({syntax::new_name("Off"), Object(off)});
      syntax::dict_set_dict(appearance, "N", std::move(states));
    } else {
      const std::uint8_t state = field.kind == FieldKind::Signature ? 0 : 2;
      OSMIRA_TRY(const ObjectId stream, draw_state(store, field, inputs, widget, state, tools));
      // Fonts are collected from the text-bearing kinds; signature streams and the streams of
      // check boxes and radio buttons are left out.
      if (field.kind != FieldKind::Signature) OSMIRA_TRY_VOID(collect_stream_fonts(store, stream, fonts));
      syntax::dict_set_object(appearance, "N", Object(stream));
    }
    entry.appearance = Object(std::move(appearance));
    drawn.push_back(std::move(entry));
  }
  return drawn;
}

// The field's own entries in the order every reader of the saved bytes sees them.
syntax::Dictionary field_dict(const PreparedField& field, const NamePlacement& placement,
                              const std::optional<ObjectId>& parent) {
  const CreateField& record = field.record;
  syntax::Dictionary dict;
  syntax::dict_set_name(dict, "FT", field_type(field.kind));
  syntax::dict_set_string(dict, "T", syntax::pdf_text_string(placement.terminal_name));
  if (parent) syntax::dict_set_object(dict, "Parent", Object(*parent));
  // Under a parent a field states its flags even when they are 0, or it would take
  // the group's (read-only, multi-line, ...) as its own.
  if (parent || field.ff != 0) syntax::dict_set_int(dict, "Ff", field.ff);
  if (record.tooltip) syntax::dict_set_string(dict, "TU", syntax::pdf_text_string(*record.tooltip));
  // A signature stops here, without text style, options or value. Its own entries, Lock and SV,
  // come from add_signature_entries.
  if (field.kind == FieldKind::Signature) return dict;
  syntax::dict_set_string(dict, "DA",
                          syntax::pdf_text_string(default_appearance(has_states(field.kind), record.appearance)));
  if (field.kind != FieldKind::PushButton) {
    const auto align = static_cast<std::int64_t>(record.appearance.align);
    // Left alignment is 0 and is normally left out as the default. If a group sets Q to 2, the 0
    // must be written, or the field would turn right-aligned.
    if (align != 0 || inherits(placement, "Q")) syntax::dict_set_int(dict, "Q", align);
  }
  if (field.max_len) syntax::dict_set_int(dict, "MaxLen", *field.max_len);
  if (has_states(field.kind) && field.button_opt) syntax::dict_set_object(dict, "Opt", Object(*field.button_opt));
  if (field.kind == FieldKind::ComboBox || field.kind == FieldKind::ListBox) {
    syntax::dict_set_object(dict, "Opt", Object(opt_array(field.options)));
  }
  // A push button keeps no value, so V and DV are not written for it even when a group has them.
  if (field.kind == FieldKind::PushButton) return dict;
  // A present value is cloned, since the prepared field is const and keeps its own. A missing
  // value is left out unless a group supplies the key; then an empty value of the field's kind
  // hides the inherited one.
  const auto value_entry = [&](std::string_view key, const std::optional<Object>& value) {
    if (value) {
      syntax::dict_set_object(dict, key, clone_object(*value));
    } else if (inherits(placement, key)) {
      syntax::dict_set_object(dict, key, empty_field_value(field.kind));
    }
  };
  value_entry("V", field.value);
  value_entry("DV", field.default_value);
  if (field.kind == FieldKind::ListBox && !field.selected_indices.empty()) {
    std::vector<std::size_t> sorted = field.selected_indices;
    std::ranges::sort(sorted);
    const auto [first, last] = std::ranges::unique(sorted);
    sorted.erase(first, last);
    syntax::Array indices;
    for (const std::size_t index : sorted) indices.emplace_back(static_cast<std::int64_t>(index));
    syntax::dict_set_object(dict, "I", Object(std::move(indices)));
  }
  return dict;
}

// Does nothing for other kinds, so the caller need not test. The lock and seed dictionaries are
// stored as objects of their own and referenced from the field, and the form is then marked as
// holding signatures.
std::expected<void, OpError> add_signature_entries(cos::ObjectStore& store, const PreparedField& field,
                                                   syntax::Dictionary& dict) {
  const auto* signature = std::get_if<field_spec::Signature>(&field.record.kind);
  if (signature == nullptr) return {};
  if (signature->lock) {
    OSMIRA_TRY(const ObjectId lock, sig_field_lock_dict(store, ReusableSlots{}, *signature->lock));
    syntax::dict_set_object(dict, "Lock", Object(lock));
  }
  if (signature->seed) {
    OSMIRA_TRY(const ObjectId seed, seed_value_dict(store, ReusableSlots{}, *signature->seed));
    syntax::dict_set_object(dict, "SV", Object(seed));
  }
  return set_sig_flags(store);
}

}  // namespace new_field_write

syntax::Dictionary new_widget_dict(const PreparedField& field, const WidgetSpec& widget,
                                   const std::optional<std::string>& state_name, syntax::ObjectId page,
                                   std::optional<syntax::Object> appearance) {
  const auto* button = std::get_if<field_spec::PushButton>(&field.record.kind);
  const std::optional<std::string> caption = button != nullptr ? std::optional(button->caption) : std::nullopt;
  // AS names a state just for the widget that is selected. With "A" selected and widgets "A" and
  // "B", the first shows A and the second falls back to Off. The leading test keeps an absent name
  // from matching an absent selection.
  const std::optional<std::string> shown =
      state_name && state_name == field.selected_state ? state_name : std::nullopt;
  syntax::Dictionary dict = build_widget_dict(field.kind, widget, caption, shown, page, std::move(appearance));
  if (button != nullptr && button->action) syntax::dict_set_dict(dict, "A", button_action_dict(*button->action));
  return dict;
}

std::expected<NewField, OpError> write_new_field(const PreparedField& field, cos::ObjectStore& store,
                                                 const NamePlacement& placement,
                                                 std::span<const syntax::ObjectId> pages,
                                                 const AppearanceInputs& inputs, AppearanceTools tools) {
  using syntax::Object;
  const std::vector<WidgetSpec>& widgets = field.record.widgets;
  // The single-widget path below takes the front of both lists, which needs at least one element.
  if (widgets.empty()) return std::unexpected(OpError(OpError::Kind::InvalidOp, "a field needs a widget"));
  OSMIRA_TRY_VOID(ensure_form_fonts(store, new_field_write::standard_resource(field)));
  OSMIRA_TRY(const FieldParent parent, create_group_chain(store, placement));
  std::vector<syntax::ObjectId> fonts;
  OSMIRA_TRY(std::vector<new_field_write::DrawnWidget> drawn,
             new_field_write::draw_widgets(store, field, inputs, tools, fonts));
  syntax::Dictionary dict = new_field_write::field_dict(field, placement, parent);
  OSMIRA_TRY_VOID(new_field_write::add_signature_entries(store, field, dict));

  NewField made;
  // A widget with no matching page gets a default id, and the loop that fills the page annotation
  // lists stops at the same bound.
  const auto page_of = [&](std::size_t i) { return i < pages.size() ? pages[i] : syntax::ObjectId{}; };
  // A lone widget is merged into the field, so one object serves as both. A radio button keeps
  // separate widgets even when it has just one, so its field has Kids in either case.
  if (widgets.size() == 1 && field.kind != model::FieldKind::RadioButton) {
    const syntax::Dictionary widget =
        new_widget_dict(field, widgets.front(), drawn.front().on_state, page_of(0), std::move(drawn.front().appearance));
    // The two dictionaries share no keys: new_widget_dict writes no Parent, so the field's link to
    // its group survives the merge.
    for (const syntax::DictEntry& entry : widget.entries()) {
      syntax::dict_set_object(dict, entry.key.bytes(), entry.value);
    }
    OSMIRA_TRY(made.field, store.add_object(Object(std::move(dict))));
    OSMIRA_TRY_VOID(add_field_kid(store, parent, made.field));
    made.widgets.push_back(made.field);
  } else {
    // The widgets need the field's id for their Parent, and the field needs theirs for its Kids.
    // The field is therefore stored first without Kids, as a copy, and replaced once the widget
    // ids are known.
    OSMIRA_TRY(made.field, store.add_object(Object(dict)));
    OSMIRA_TRY_VOID(add_field_kid(store, parent, made.field));
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      syntax::Dictionary widget =
          new_widget_dict(field, widgets[i], drawn[i].on_state, page_of(i), std::move(drawn[i].appearance));
      syntax::dict_set_object(widget, "Parent", Object(made.field));
      OSMIRA_TRY(const syntax::ObjectId id, store.add_object(Object(std::move(widget))));
      made.widgets.push_back(id);
    }
    syntax::dict_set_object(dict, "Kids", Object(reference_array(made.widgets)));
    OSMIRA_TRY_VOID(store.put_object(made.field, Object(std::move(dict))));
  }
  for (std::size_t i = 0; i < made.widgets.size() && i < pages.size(); ++i) {
    OSMIRA_TRY_VOID(append_to_page_annots(store, pages[i], made.widgets[i]));
  }
  if (!fonts.empty()) OSMIRA_TRY_VOID(register_form_fonts(store, fonts));
  return made;
}

// Sets the lowest SigFlags bit, which says that the document has signature fields. Without a form
// dictionary there is nothing to mark, and the call succeeds.
std::expected<void, OpError> set_sig_flags(cos::ObjectStore& store) {
  OSMIRA_TRY(FormDictSlot form, read_form_dict(store.reader()));
  if (!form.entries) return {};
  std::int64_t flags = 0;
  auto current = model::entry_value(store.reader(), *form.entries, "SigFlags");
  if (!current) {
    // Errors that must reach the caller are passed on. Others, like a missing or non-integer
    // entry, count as flags of 0.
    if (current.error().always_reaches_caller()) return std::unexpected(OpError(std::move(current.error())));
  } else if (*current) {
    if (const auto* value = (*current)->get().as_integer()) flags = *value;
  }
  // A set bit ends the call without a write. Past this point the bit is clear, so adding 1 sets it
  // and leaves the others alone: 2 becomes 3.
  if ((flags & 1) != 0) return {};
  syntax::dict_set_int(*form.entries, "SigFlags", flags + 1);
  return write_form_dict(store, form.entry, std::move(*form.entries));
}

syntax::Array reference_array(std::span<const syntax::ObjectId> references) {
  syntax::Array array;
  array.reserve(references.size());
  for (const syntax::ObjectId reference : references) array.emplace_back(reference);
  return array;
}

// Gives one annotation id per reference in the same order, so positions still match the field's
// widgets.
std::vector<records::ElementId> widget_element_ids(std::span<const syntax::ObjectId> references) {
  std::vector<records::ElementId> ids;
  ids.reserve(references.size());
  for (const syntax::ObjectId reference : references) {
    ids.push_back(records::ElementId::of_object(model::IdKind::Annot, reference));
  }
  return ids;
}

}  // namespace osmirapdf::ops
