#pragma once

// The records of making, redefining, renaming and deleting fields and of adding,
// moving and removing widgets. They check kinds and forms only: whether a name is
// free, a rotation a quarter turn or an address one a form may submit to is the
// executor's to say.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/build/border.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/forms/sign_records.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/links.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

using build::Border;
using build::BorderStyle;
using build::TextAlign;
using content::Colour;

// Null, or one, three or four components from 0 to 1.
using OptionalColourForm = json::NullOr<build::ColourComponentsForm>;

// One widget to make: where it stands and how it looks. The rotation is any u16
// here; print is the one key whose absence means true.
struct WidgetSpec {
  ElementId page;
  WireRect rect;
  std::optional<std::string> export_value;
  std::optional<Border> border;
  std::optional<Colour> border_color;
  std::optional<Colour> background;
  std::uint16_t rotation = 0;
  bool print = true;
  friend bool operator==(const WidgetSpec&, const WidgetSpec&) = default;
};
constexpr auto json_record(json::Tag<WidgetSpec>) {
  return args_record<WidgetSpec>(
      "WidgetSpec", json::required<PageIdForm>("page", &WidgetSpec::page),
      json::required<NormalRectForm>("rect", &WidgetSpec::rect), json::defaulted("export", &WidgetSpec::export_value),
      json::defaulted("border", &WidgetSpec::border),
      json::defaulted<OptionalColourForm>("borderColor", &WidgetSpec::border_color),
      json::defaulted<OptionalColourForm>("background", &WidgetSpec::background),
      json::defaulted("rotation", &WidgetSpec::rotation), json::defaulted("print", &WidgetSpec::print));
}

struct RemoveWidget {
  ElementId widget;
  friend bool operator==(const RemoveWidget&, const RemoveWidget&) = default;
};
constexpr auto json_record(json::Tag<RemoveWidget>) {
  return args_record<RemoveWidget>("RemoveWidget", json::required<AnnotIdForm>("widget", &RemoveWidget::widget));
}

// `tagged` keeps three states apart: not said (absent or null), false and true.
struct AddWidget {
  ElementId field;
  WidgetSpec widget;
  std::optional<bool> tagged;
  friend bool operator==(const AddWidget&, const AddWidget&) = default;
};
constexpr auto json_record(json::Tag<AddWidget>) {
  return args_record<AddWidget>("AddWidget", json::required<FieldIdForm>("field", &AddWidget::field),
                                json::required("widget", &AddWidget::widget),
                                json::defaulted("tagged", &AddWidget::tagged));
}

struct MoveWidget {
  ElementId widget;
  WireRect rect;
  friend bool operator==(const MoveWidget&, const MoveWidget&) = default;
};
constexpr auto json_record(json::Tag<MoveWidget>) {
  return args_record<MoveWidget>("MoveWidget", json::required<AnnotIdForm>("widget", &MoveWidget::widget),
                                 json::required<NormalRectForm>("rect", &MoveWidget::rect));
}

// Any string as the new name; which names a form takes is the executor's to say.
struct RenameField {
  ElementId field;
  std::string name;
  friend bool operator==(const RenameField&, const RenameField&) = default;
};
constexpr auto json_record(json::Tag<RenameField>) {
  return args_record<RenameField>("RenameField", json::required<FieldIdForm>("field", &RenameField::field),
                                  json::required("name", &RenameField::name));
}

struct DeleteField {
  ElementId field;
  friend bool operator==(const DeleteField&, const DeleteField&) = default;
};
constexpr auto json_record(json::Tag<DeleteField>) {
  return args_record<DeleteField>("DeleteField", json::required<FieldIdForm>("field", &DeleteField::field));
}

// An option of a choice field as asked for; without a display text the export
// value is shown.
struct FieldOption {
  std::string export_value;
  std::optional<std::string> display;
  friend bool operator==(const FieldOption&, const FieldOption&) = default;
};
constexpr auto json_record(json::Tag<FieldOption>) {
  return args_record<FieldOption>("FieldOption", json::required("export", &FieldOption::export_value),
                                  json::defaulted("display", &FieldOption::display));
}

enum class FieldFontFamily : std::uint8_t { Helvetica, Times, Courier };
constexpr auto json_enum(json::Tag<FieldFontFamily>) {
  return json::plain_enum<FieldFontFamily>({{"helvetica", FieldFontFamily::Helvetica},
                                            {"times", FieldFontFamily::Times},
                                            {"courier", FieldFontFamily::Courier}});
}

// A size of 0 asks for text that fits the widget.
struct FieldTextStyle {
  std::optional<FieldFontFamily> family;
  double size = 0;
  std::optional<Colour> color;
  TextAlign align = TextAlign::Left;
  friend bool operator==(const FieldTextStyle&, const FieldTextStyle&) = default;
};
constexpr auto json_record(json::Tag<FieldTextStyle>) {
  return args_record<FieldTextStyle>(
      "FieldTextStyle", json::defaulted("family", &FieldTextStyle::family),
      json::defaulted("size", &FieldTextStyle::size),
      json::defaulted<OptionalColourForm>("color", &FieldTextStyle::color),
      json::defaulted("align", &FieldTextStyle::align));
}

enum class SubmitFormat : std::uint8_t { Fdf, Xfdf, Html, Pdf };
constexpr auto json_enum(json::Tag<SubmitFormat>) {
  return json::plain_enum<SubmitFormat>({{"fdf", SubmitFormat::Fdf},
                                         {"xfdf", SubmitFormat::Xfdf},
                                         {"html", SubmitFormat::Html},
                                         {"pdf", SubmitFormat::Pdf}});
}

// What a push button does. `fields` names fields; `include` false makes them the
// ones the action leaves out.
namespace button_action {
struct ResetForm {
  std::vector<std::string> fields;
  bool include = true;
  friend bool operator==(const ResetForm&, const ResetForm&) = default;
};
constexpr auto json_record(json::Tag<ResetForm>) {
  return variant_record<ResetForm>("ButtonAction::ResetForm", json::defaulted("fields", &ResetForm::fields),
                                   json::defaulted("include", &ResetForm::include));
}
struct SubmitForm {
  std::string url;
  SubmitFormat format = SubmitFormat::Fdf;
  std::vector<std::string> fields;
  bool include = true;
  friend bool operator==(const SubmitForm&, const SubmitForm&) = default;
};
constexpr auto json_record(json::Tag<SubmitForm>) {
  return variant_record<SubmitForm>("ButtonAction::SubmitForm", json::required("url", &SubmitForm::url),
                                    json::defaulted("format", &SubmitForm::format),
                                    json::defaulted("fields", &SubmitForm::fields),
                                    json::defaulted("include", &SubmitForm::include));
}
}  // namespace button_action

using ButtonAction = std::variant<button_action::ResetForm, button_action::SubmitForm>;

namespace button_action {
constexpr auto json_enum(json::Tag<ButtonAction>) {
  return json::internally_tagged<ButtonAction>("ButtonAction", "type", {"resetForm", "submitForm"});
}
}  // namespace button_action

// The kind of a new field with what only that kind has.
namespace field_spec {
struct Text {
  std::optional<std::uint32_t> max_len;
  bool comb = false;
  friend bool operator==(const Text&, const Text&) = default;
};
constexpr auto json_record(json::Tag<Text>) {
  return variant_record<Text>("FieldSpec::Text", json::defaulted("maxLen", &Text::max_len),
                              json::defaulted("comb", &Text::comb));
}
// Takes no keys: those beside its tag are ignored.
struct CheckBox {
  friend bool operator==(const CheckBox&, const CheckBox&) = default;
};
struct RadioGroup {
  bool toggle_off = false;
  friend bool operator==(const RadioGroup&, const RadioGroup&) = default;
};
constexpr auto json_record(json::Tag<RadioGroup>) {
  return variant_record<RadioGroup>("FieldSpec::RadioGroup", json::defaulted("toggleOff", &RadioGroup::toggle_off));
}
struct ComboBox {
  std::vector<FieldOption> options;
  bool editable = false;
  friend bool operator==(const ComboBox&, const ComboBox&) = default;
};
constexpr auto json_record(json::Tag<ComboBox>) {
  return variant_record<ComboBox>("FieldSpec::ComboBox", json::required("options", &ComboBox::options),
                                  json::defaulted("editable", &ComboBox::editable));
}
struct ListBox {
  std::vector<FieldOption> options;
  bool multi_select = false;
  friend bool operator==(const ListBox&, const ListBox&) = default;
};
constexpr auto json_record(json::Tag<ListBox>) {
  return variant_record<ListBox>("FieldSpec::ListBox", json::required("options", &ListBox::options),
                                 json::defaulted("multiSelect", &ListBox::multi_select));
}
struct PushButton {
  std::string caption;
  std::optional<ButtonAction> action;
  friend bool operator==(const PushButton&, const PushButton&) = default;
};
constexpr auto json_record(json::Tag<PushButton>) {
  return variant_record<PushButton>("FieldSpec::PushButton", json::required("caption", &PushButton::caption),
                                    json::defaulted("action", &PushButton::action));
}
struct Signature {
  std::optional<LockSpec> lock;
  std::optional<SeedValue> seed;
  friend bool operator==(const Signature&, const Signature&) = default;
};
constexpr auto json_record(json::Tag<Signature>) {
  return variant_record<Signature>("FieldSpec::Signature", json::defaulted("lock", &Signature::lock),
                                   json::defaulted("seed", &Signature::seed));
}
}  // namespace field_spec

using FieldSpec = std::variant<field_spec::Text, field_spec::CheckBox, field_spec::RadioGroup, field_spec::ComboBox,
                               field_spec::ListBox, field_spec::PushButton, field_spec::Signature>;

namespace field_spec {
constexpr auto json_enum(json::Tag<FieldSpec>) {
  return json::internally_tagged<FieldSpec>(
      "FieldSpec", "type", {"text", "checkBox", "radioGroup", "comboBox", "listBox", "pushButton", "signature"});
}
}  // namespace field_spec

// An absent appearance is the style an empty object gives, so that both read alike.
struct CreateField {
  std::string name;
  FieldSpec kind;
  std::vector<WidgetSpec> widgets;
  std::optional<std::string> tooltip;
  std::uint32_t flags = 0;
  FieldTextStyle appearance;
  std::optional<FieldValue> default_value;
  std::optional<FieldValue> value;
  std::optional<bool> tagged;
  std::vector<BlobId> fonts;
  friend bool operator==(const CreateField&, const CreateField&) = default;
};
constexpr auto json_record(json::Tag<CreateField>) {
  return args_record<CreateField>(
      "CreateField", json::required("name", &CreateField::name), json::required("kind", &CreateField::kind),
      json::required("widgets", &CreateField::widgets), json::defaulted("tooltip", &CreateField::tooltip),
      json::defaulted("flags", &CreateField::flags), json::defaulted("appearance", &CreateField::appearance),
      json::defaulted("defaultValue", &CreateField::default_value), json::defaulted("value", &CreateField::value),
      json::defaulted("tagged", &CreateField::tagged),
      json::defaulted<json::SequenceOf<build::BlobIdForm>>("fonts", &CreateField::fonts));
}

// A change of a field's definition: every key but `field` is a change, and a key
// left out changes nothing. The patches tell a key left out from a null, which
// removes the property; for flags, text style and options null changes nothing.
struct UpdateFieldDef {
  ElementId field;
  syntax::Patch<std::string> tooltip;
  std::optional<std::uint32_t> flags;
  std::optional<FieldTextStyle> text_style;
  std::optional<std::vector<FieldOption>> options;
  syntax::Patch<std::uint32_t> max_len;
  syntax::Patch<FieldValue> default_value;
  syntax::Patch<std::string> caption;
  syntax::Patch<ButtonAction> action;
  syntax::Patch<LockSpec> lock;
  syntax::Patch<SeedValue> seed;
  friend bool operator==(const UpdateFieldDef&, const UpdateFieldDef&) = default;
};
constexpr auto json_record(json::Tag<UpdateFieldDef>) {
  return args_record<UpdateFieldDef>(
      "UpdateFieldDef", json::required<FieldIdForm>("field", &UpdateFieldDef::field),
      json::defaulted("tooltip", &UpdateFieldDef::tooltip), json::defaulted("flags", &UpdateFieldDef::flags),
      json::defaulted("textStyle", &UpdateFieldDef::text_style), json::defaulted("options", &UpdateFieldDef::options),
      json::defaulted("maxLen", &UpdateFieldDef::max_len),
      json::defaulted("defaultValue", &UpdateFieldDef::default_value),
      json::defaulted("caption", &UpdateFieldDef::caption), json::defaulted("action", &UpdateFieldDef::action),
      json::defaulted("lock", &UpdateFieldDef::lock), json::defaulted("seed", &UpdateFieldDef::seed));
}

}  // namespace osmirapdf::ops
