/*
 * Turns a request for a new field into a PreparedField and into the requests that draw it.
 * prepare_new_field fills in options, button states and flags first, because convert_field_value
 * then checks the value and the default against them. check_field_appearances gathers the text,
 * options and selection to be shown, has them tested and returns them as AppearanceInputs.
 * appearance_request builds its plan from such inputs through the same field_plan and widget_plan,
 * so what is drawn follows what was checked.
 */
#include <algorithm>
#include <utility>
#include <variant>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/ops/forms/new_field.hpp"
#include "osmirapdf/ops/forms/signature_lock.hpp"
#include "osmirapdf/ops/forms/widget_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace new_field_prep {

using model::FieldKind;
using syntax::Object;

// These bits must agree with the masks in create_field.cpp, which keep callers from passing a
// kind's own bits: a bit added here for a kind belongs in kOwnKindFlags too. 1u << 14 is the
// 0x4000 of the constant with the same name there.
constexpr std::uint32_t kNoToggleToOff = 1u << 14;
constexpr std::uint32_t kRadio = 1u << 15;
constexpr std::uint32_t kPushbutton = 1u << 16;
constexpr std::uint32_t kCombo = 1u << 17;
constexpr std::uint32_t kEdit = 1u << 18;
constexpr std::uint32_t kMultiSelect = 1u << 21;
constexpr std::uint32_t kComb = 1u << 24;

// The reason is a short fixed word, such as kind, count or max-len, rather than a sentence for the
// user.
std::unexpected<OpError> value_refused(std::string_view reason) {
  return std::unexpected(OpError(OpError::Kind::FieldValueInvalid, std::string(reason)));
}

// A radio group yields 0x8000 | 0x4000 = 0xC000, or 0x8000 alone with toggle_off. Check boxes and
// signatures match no branch and reach the final 0.
std::uint32_t kind_bits(const FieldSpec& spec) {
  return std::visit(
      [](const auto& kind) -> std::uint32_t {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::same_as<K, field_spec::Text>) return kind.comb ? kComb : 0;
        if constexpr (std::same_as<K, field_spec::RadioGroup>) return kRadio | (kind.toggle_off ? 0 : kNoToggleToOff);
        if constexpr (std::same_as<K, field_spec::PushButton>) return kPushbutton;
        if constexpr (std::same_as<K, field_spec::ComboBox>) return kCombo | (kind.editable ? kEdit : 0);
        if constexpr (std::same_as<K, field_spec::ListBox>) return kind.multi_select ? kMultiSelect : 0;
        return 0;
      },
      spec);
}

// The on state of every button and the /Opt the exports need when they cannot
// name the states themselves.
std::expected<void, OpError> plan_button_states(PreparedField& field) {
  const std::vector<WidgetSpec>& widgets = field.record.widgets;
  if (field.kind == FieldKind::CheckBox) {
    // The first widget speaks for all of them, because a check box's widgets turn on together;
    // create_field refuses an export on a later one. With none given the export is Yes.
    const std::string first = widgets.front().export_value.value_or("Yes");
    if (is_state_name(first)) {
      field.state_names.assign(widgets.size(), first);
    } else {
      // An export that can't be a state name moves to /Opt and the state is called 0 instead. /Opt
      // goes by widget, so it holds one copy for each of them.
      field.state_names.assign(widgets.size(), "0");
      field.button_opt = syntax::Array(widgets.size(), Object(syntax::pdf_text_string(first)));
    }
    return {};
  }
  if (field.kind != FieldKind::RadioButton) return {};
  // One export that can't be a name moves the whole group to index names. Exports red, none, blue
  // give the states red, 1, blue when all are usable; if blue weren't, the states would be 0, 1, 2
  // and /Opt would hold red, 1, blue.
  const bool plain = std::ranges::all_of(widgets, [](const WidgetSpec& w) {
    return !w.export_value || is_state_name(*w.export_value);
  });
  syntax::Array opt;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const std::string index = std::to_string(i);
    const std::optional<std::string>& exported = widgets[i].export_value;
    field.state_names.push_back(plain && exported ? *exported : index);
    if (!plain) opt.emplace_back(syntax::pdf_text_string(exported.value_or(index)));
  }
  if (!plain) field.button_opt = std::move(opt);
  // Buttons with the same state name would turn on together. An index can collide with an export
  // too: a first button that exports 1 and a second with no export both come out as 1, and the
  // group is refused.
  for (std::size_t i = 1; i < field.state_names.size(); ++i) {
    if (std::find(field.state_names.begin(), field.state_names.begin() + static_cast<std::ptrdiff_t>(i),
                  field.state_names[i]) != field.state_names.begin() + static_cast<std::ptrdiff_t>(i)) {
      return std::unexpected(OpError(OpError::Kind::InvalidOp, "a radio group's buttons need export values that differ"));
    }
  }
  return {};
}

std::expected<std::optional<ConvertedValue>, OpError> convert_button(const PreparedField& field,
                                                                     const model::ButtonValue& value) {
  if (field.kind != FieldKind::CheckBox && field.kind != FieldKind::RadioButton) return value_refused("kind");
  // No state means that nothing is on: the value becomes Off, and the empty last member says that
  // no widget's state was chosen.
  if (!value.state) return ConvertedValue{Object(syntax::new_name("Off")), {}, {}, std::nullopt};
  const std::string& state = *value.state;
  std::optional<std::string> chosen;
  if (std::ranges::find(field.state_names, state) != field.state_names.end()) {
    chosen = state;
  } else {
    // An export that had to give way to an index still chooses its widget.
    const std::vector<WidgetSpec>& widgets = field.record.widgets;
    for (std::size_t i = 0; i < widgets.size() && i < field.state_names.size(); ++i) {
      // With states 0 and 1, and a second export that had to go to /Opt, a value equal to that
      // export picks state 1. A widget without an export can't match, as an empty optional never
      // equals a string.
      if (widgets[i].export_value == state) {
        chosen = field.state_names[i];
        break;
      }
    }
  }
  if (!chosen) return value_refused("state");
  return ConvertedValue{Object(syntax::new_name(*chosen)), {}, {}, chosen};
}

std::expected<std::optional<ConvertedValue>, OpError> convert_choice(const PreparedField& field,
                                                                     const model::ChoiceValue& value) {
  if (field.kind != FieldKind::ComboBox && field.kind != FieldKind::ListBox) return value_refused("kind");
  // Both answers come from field.ff, so the flags have to be set before a value is converted.
  const bool multi = field.kind == FieldKind::ListBox && (field.ff & kMultiSelect) != 0;
  const bool editable = field.kind == FieldKind::ComboBox && (field.ff & kEdit) != 0;
  // A list box may have nothing selected, which is returned as no value. A combo box holds one
  // text, so an empty list is refused; model::ClearValue is the way to leave it without a value.
  if (value.items.empty()) {
    if (field.kind == FieldKind::ComboBox) return value_refused("count");
    return std::nullopt;
  }
  if (!multi && value.items.size() > 1) return value_refused("count");
  ConvertedValue converted;
  std::optional<std::size_t> first_match;
  for (const std::string& item : value.items) {
    // Items are matched by export value, not by the text shown. Only an editable combo box may
    // hold a text that isn't among the options, and such a text gets no index.
    const auto option = std::ranges::find(field.options, item, &OptionPair::export_value);
    if (option == field.options.end()) {
      if (!editable) return value_refused("option");
      continue;
    }
    const auto index = static_cast<std::size_t>(option - field.options.begin());
    if (!first_match) first_match = index;
    if (field.kind == FieldKind::ListBox) converted.indices.push_back(index);
  }
  // A multi-select list keeps an array even for one value, so every reader sees
  // the same shape whatever was chosen.
  converted.object = multi ? Object(text_string_array(value.items))
                           : Object(syntax::pdf_text_string(value.items.front()));
  // With the options r shown as Red and g shown as Green, a multi-select value of g, r gives the
  // indices 1, 0 and the display text Green. Text of an editable combo box that matches no option
  // is its own display text.
  converted.display = first_match ? field.options[*first_match].display : value.items.front();
  return converted;
}

// An unset family ends up as Helvetica, like any other that isn't Times or Courier.
FontClass font_class_of(const std::optional<FieldFontFamily>& family) {
  if (family == FieldFontFamily::Times) return FontClass::Times;
  if (family == FieldFontFamily::Courier) return FontClass::Courier;
  return FontClass::Helvetica;
}

// The landed request builder fills the builder's request from a plan; the plan
// here is made from what was asked for rather than read back from the file.
FieldAppearancePlan field_plan(const AppearanceInputs& inputs, const PreparedField& field) {
  FieldAppearancePlan plan;
  plan.kind = field.kind;
  plan.text = inputs.text;
  plan.options = inputs.options;
  for (const std::size_t index : inputs.selected) plan.selected.push_back(static_cast<std::uint32_t>(index));
  // std::ranges::unique drops only neighbouring repeats, so the sort has to come first: 2, 0, 2
  // becomes 0, 2, 2 and then 0, 2. This works on the plan's copy; inputs.selected keeps the order
  // of the value.
  std::ranges::sort(plan.selected);
  const auto [first, last] = std::ranges::unique(plan.selected);
  plan.selected.erase(first, last);
  const FieldTextStyle& style = field.record.appearance;
  plan.style.font_name = std::string(form_font_resource(style.family));
  plan.style.font_class = font_class_of(style.family);
  plan.style.size = style.size > 0 ? style.size : 0;
  // Text with no colour of its own is drawn in gray 0, which is black.
  plan.style.colour = style.color ? style.color : std::optional<content::Colour>(content::colour::Gray{0});
  plan.quadding = static_cast<std::uint8_t>(style.align);
  plan.flags = field.ff;
  plan.max_len = field.max_len;
  plan.two_state = field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton;
  plan.colour_model = field.colour_model;
  return plan;
}

WidgetAppearancePlan widget_plan(const PreparedField& field, const WidgetSpec& widget) {
  const WidgetColours colours = widget_colours(field.kind, widget);
  WidgetAppearancePlan plan;
  plan.rect = {widget.rect.x0, widget.rect.y0, widget.rect.x1, widget.rect.y1};
  plan.background = colours.background;
  plan.border_colour = colours.border_colour;
  if (const auto* button = std::get_if<field_spec::PushButton>(&field.record.kind)) plan.caption = button->caption;
  plan.border.width = colours.border_width;
  // Only a dashed style is copied over. With another style the plan keeps its default, and the
  // width still comes from widget_colours.
  if (widget.border && std::holds_alternative<build::border::Dashed>(widget.border->style)) {
    plan.border.style = widget.border->style;
  }
  plan.rotation = static_cast<std::int16_t>(widget.rotation);
  return plan;
}

bool all_points(const std::vector<WidgetSpec>& widgets) {
  return std::ranges::all_of(widgets, [](const WidgetSpec& w) {
    return rect_is_point(model::Rect{w.rect.x0, w.rect.y0, w.rect.x1, w.rect.y1});
  });
}

}  // namespace new_field_prep

model::FieldKind kind_of(const FieldSpec& spec) {
  // The table is indexed by the position of the alternative in FieldSpec, so it must list the
  // kinds in the variant's order. Changing the variant without it gives a wrong kind or reads past
  // the end.
  static constexpr model::FieldKind kKinds[] = {
      model::FieldKind::Text,     model::FieldKind::CheckBox, model::FieldKind::RadioButton,
      model::FieldKind::ComboBox, model::FieldKind::ListBox,  model::FieldKind::PushButton,
      model::FieldKind::Signature};
  return kKinds[spec.index()];
}

std::expected<PreparedField, OpError> prepare_new_field(const CreateField& record, const cos::Reader& reader,
                                                        bool pdfa) {
  PreparedField field;
  field.record = record;
  field.kind = kind_of(record.kind);
  if (const auto* combo = std::get_if<field_spec::ComboBox>(&record.kind)) {
    field.options = option_pairs_from_spec(combo->options);
  } else if (const auto* list = std::get_if<field_spec::ListBox>(&record.kind)) {
    field.options = option_pairs_from_spec(list->options);
  } else if (const auto* text = std::get_if<field_spec::Text>(&record.kind)) {
    field.max_len = text->max_len;
  }
  // plan_button_states reads widgets.front(), so the list can't be empty past this point, even for
  // a caller that hasn't made create_field's own test.
  if (record.widgets.empty()) return std::unexpected(OpError(OpError::Kind::InvalidOp, "a field needs a widget"));
  OSMIRA_TRY_VOID(new_field_prep::plan_button_states(field));
  // Flags that went through check_flags hold none of the kind's own bits, so this OR can't turn a
  // plain text field into a comb field.
  field.ff = new_field_prep::kind_bits(record.kind) | record.flags;
  field.pdfa = pdfa;
  OSMIRA_TRY(const model::ContentColourTarget target, model::read_conformance_context(reader));
  field.colour_model = colour_model_of(target);
  if (record.value) {
    OSMIRA_TRY(auto converted, convert_field_value(field, *record.value));
    // An empty result isn't an error. It means no value, from a clear or from a list box with
    // nothing selected, and the four members stay as they were initialised.
    if (converted) {
      field.value = std::move(converted->object);
      field.value_display = std::move(converted->display);
      field.selected_indices = std::move(converted->indices);
      field.selected_state = std::move(converted->state);
    }
  }
  if (record.default_value) {
    OSMIRA_TRY(auto converted, convert_field_value(field, *record.default_value));
    // Only the object is kept, because the display text, indices and state describe what the field
    // shows, and that is its current value.
    if (converted) field.default_value = std::move(converted->object);
  }
  return field;
}

// Serves the value and the default alike and leaves the field unchanged. A value whose type
// doesn't suit the kind is refused, so a push button or signature accepts nothing but a clear.
// Length is counted in code points: "été" takes 5 bytes in UTF-8 but fits a max_len of 3.
std::expected<std::optional<ConvertedValue>, OpError> convert_field_value(const PreparedField& field,
                                                                          const model::FieldValue& value) {
  return std::visit(
      [&](const auto& v) -> std::expected<std::optional<ConvertedValue>, OpError> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::same_as<V, model::ClearValue>) {
          return std::nullopt;
        } else if constexpr (std::same_as<V, model::TextValue>) {
          if (field.kind != model::FieldKind::Text) return new_field_prep::value_refused("kind");
          // Characters, not bytes, as a viewer counts what the user types.
          if (field.max_len && syntax::utf8_to_code_points(v.text).size() > *field.max_len)
            return new_field_prep::value_refused("max-len");
          return ConvertedValue{syntax::Object(syntax::pdf_text_string(v.text)), v.text, {}, std::nullopt};
        } else if constexpr (std::same_as<V, model::ButtonValue>) {
          return new_field_prep::convert_button(field, v);
        } else {
          return new_field_prep::convert_choice(field, v);
        }
      },
      value);
}

// Overloads the function it calls at the end, which tests a finished FieldAppearancePlan. That
// call gets the fonts of the field's own record, while only the builder is taken from tools.
std::expected<AppearanceInputs, OpError> check_field_appearances(const PreparedField& field, AppearanceTools tools) {
  AppearanceInputs inputs;
  if (const auto* button = std::get_if<field_spec::PushButton>(&field.record.kind)) {
    // A push button has a caption and no value, so the caption is the text to draw.
    inputs.text = button->caption;
  } else {
    inputs.text = field.value_display;
  }
  for (const OptionPair& option : field.options) inputs.options.push_back(option.display);
  inputs.selected = field.selected_indices;
  // A signature whose rectangles are all points shows nothing on the page, so there is no
  // appearance to test. The inputs are still returned for the writer.
  if (field.kind == model::FieldKind::Signature && new_field_prep::all_points(field.record.widgets)) return inputs;
  FieldAppearancePlan plan = new_field_prep::field_plan(inputs, field);
  for (std::size_t i = 0; i < field.record.widgets.size(); ++i) {
    WidgetAppearancePlan widget = new_field_prep::widget_plan(field, field.record.widgets[i]);
    // state_names has an entry for each widget of a check box or radio group and is empty for
    // other kinds, whose widgets then get no on state.
    if (i < field.state_names.size()) widget.on_state = field.state_names[i];
    plan.widgets.push_back(std::move(widget));
  }
  OSMIRA_TRY_VOID(check_field_appearances(plan, AppearanceTools{tools.builder, field.record.fonts}));
  return inputs;
}

// Makes the request for one look of one widget; any state other than 0 asks for the on look. The
// plan's own widget list stays empty here, because the widget's plan is passed beside it.
build::WidgetAppearanceRequest appearance_request(const AppearanceInputs& inputs, const PreparedField& field,
                                                  const WidgetSpec& widget, std::uint8_t state,
                                                  std::span<const BlobId> fonts) {
  const FieldAppearancePlan plan = new_field_prep::field_plan(inputs, field);
  return widget_request(plan, new_field_prep::widget_plan(field, widget), state != 0, fonts);
}

// Keys are compared without their leading slash.
bool ancestor_sets_max_len(std::span<const std::string> inherited_keys) {
  return std::ranges::find(inherited_keys, "MaxLen") != inherited_keys.end();
}

std::expected<void, OpError> check_signature_seed(const field_spec::Signature& signature) {
  // The seed value is optional, so a signature field without one passes.
  if (!signature.seed) return {};
  return check_seed_value(*signature.seed);
}

}  // namespace osmirapdf::ops
