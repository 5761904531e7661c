/*
 * Works out what a form field's widgets should look like, without writing to the document.
 * plan_field_appearances turns the field, its value and its format script into settings shared by
 * the widgets, adds a plan for each widget that qualifies, and ends by asking the builder whether
 * it can draw them. widget_request turns these plans into the builder's request; both the check
 * here and the later drawing go through it, so what was checked is what gets drawn. An empty
 * optional means there is nothing to draw, which is not an error.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/value_format.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;
using syntax::Object;

// Masks for the PDF field flags. PDF counts bit positions from 1, so its position 13 is 1 << 12
// here.
constexpr std::uint32_t kMultiline = 1u << 12;
constexpr std::uint32_t kPassword = 1u << 13;
constexpr std::uint32_t kFileSelect = 1u << 20;
constexpr std::uint32_t kComb = 1u << 24;

constexpr std::uint32_t kRadioMark = 108;  // ZapfDingbats: a filled circle
constexpr std::uint32_t kCheckMark = 52;   // ZapfDingbats: a tick

// Radio and push buttons are drawn on a refresh only, so a value change yields no plan for them.
// Signature fields are never drawn here.
bool drawn_for(AppearancePurpose purpose, FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
    case FieldKind::CheckBox:
    case FieldKind::ComboBox:
    case FieldKind::ListBox: return true;
    case FieldKind::RadioButton:
    case FieldKind::PushButton: return purpose == AppearancePurpose::Refresh;
    case FieldKind::Signature: return false;
  }
  return false;
}

// A text value gives one item and a choice gives its items. Other values, buttons included, give
// an empty list, which display_text then shows as empty text.
std::vector<std::string> value_texts(const model::FieldValue& value) {
  if (const auto* text = std::get_if<model::TextValue>(&value)) return {text->text};
  if (const auto* choice = std::get_if<model::ChoiceValue>(&value)) return choice->items;
  return {};
}

// None both for a value that isn't a button's and for a button value without a state.
std::optional<std::string> button_state(const model::FieldValue& value) {
  const auto* button = std::get_if<model::ButtonValue>(&value);
  return button != nullptr ? button->state : std::nullopt;
}

// The value as the field shows it, and whether its number format shows it in red.
FormattedValue display_text(const model::FieldRecord& field, const std::optional<model::FormScript>& format,
                            const std::vector<std::string>& texts) {
  std::string text = texts.empty() ? std::string() : texts.front();
  if (field.kind == FieldKind::ComboBox && !texts.empty()) {
    // A combo box holds the export value but shows the option's display text. A value that matches
    // no option, such as one typed by hand, is shown as it stands.
    const auto option = std::ranges::find(field.options, texts.front(), &model::FieldOption::export_value);
    if (option != field.options.end()) text = option->display;
  }
  // Format scripts apply to text fields and combo boxes only; for other kinds the script is
  // ignored and nothing turns red.
  if (field.kind == FieldKind::Text || field.kind == FieldKind::ComboBox) return format_field_value(format, text);
  return {std::move(text), false};
}

// A missing dictionary or entry gives none. A failed read gives none as well but fills error, so
// the caller has to look at error to tell the two apart.
std::optional<content::Colour> colour_entry(const cos::Reader& reader, const syntax::Dictionary* mk,
                                            std::string_view key, std::optional<cos::ReadError>& error) {
  if (mk == nullptr) return std::nullopt;
  auto array = model::entry_array(reader, *mk, key);
  if (!array) {
    error = std::move(array.error());
    return std::nullopt;
  }
  if (!*array) return std::nullopt;
  std::vector<double> components;
  // Items that are neither integer nor real are dropped, so colour_from_components judges the
  // array by the numbers that are left.
  for (const Object& item : ***array) {
    if (const auto* i = item.as_integer()) components.push_back(static_cast<double>(*i));
    if (const auto* r = item.as_real()) components.push_back(*r);
  }
  auto colour = build::colour_from_components(std::move(components));
  return colour ? std::optional(*colour) : std::nullopt;
}

// Quarter turns only: an integer taken modulo 360 and rounded down to a multiple of 90.
std::int16_t rotation_of(const Object* value) {
  const auto* turn = value != nullptr ? value->as_integer() : nullptr;
  if (turn == nullptr) return 0;
  // Adding 360 and taking the remainder again brings negative angles into 0 to 359: -90 becomes
  // 270, and 450 becomes 90. The integer division then rounds down, so 100 gives 90.
  const std::int64_t degrees = ((*turn % 360) + 360) % 360;
  return static_cast<std::int16_t>(degrees / 90 * 90);
}

// None for a widget left out: no rectangle, no object of its own, or gone.
std::expected<std::optional<WidgetAppearancePlan>, OpError> plan_widget(const cos::Reader& reader,
                                                                       const model::WidgetRecord& record) {
  const auto object = record.id.whole_object();
  if (!record.rect || !object) return std::nullopt;
  OSMIRA_TRY(const auto dict, model::load_object_dict(reader, *object));
  if (!dict) return std::nullopt;
  WidgetAppearancePlan plan;
  plan.widget = *object;
  plan.rect = *record.rect;
  plan.on_state = record.on_state;

  // Without an /MK dictionary the rotation, caption, glyph and both colours keep their defaults,
  // since colour_entry accepts a null mk.
  OSMIRA_TRY(const auto mk_held, model::entry_dict(reader, *dict, "MK"));
  const syntax::Dictionary* mk = mk_held ? mk_held->dict : nullptr;
  if (mk != nullptr) {
    OSMIRA_TRY(const auto turn, model::entry_value(reader, *mk, "R"));
    plan.rotation = rotation_of(turn ? &**turn : nullptr);
    OSMIRA_TRY(plan.caption, model::entry_text(reader, *mk, "CA"));
    // Only the first character of the caption becomes the glyph, which widget_request uses as the
    // mark of a check box or radio button. An empty caption leaves the glyph unset, so the default
    // mark is used.
    if (plan.caption && !plan.caption->empty()) plan.glyph = syntax::utf8_decode_unit(*plan.caption).code_point;
  }
  OSMIRA_TRY(const auto own_da, model::entry_text(reader, *dict, "DA"));
  // The style stays unset for a widget without its own /DA, and widget_request then takes the
  // field's style.
  if (own_da) {
    OSMIRA_TRY(plan.style, resolve_text_style(reader, *own_da));
  }
  std::optional<cos::ReadError> error;
  plan.background = colour_entry(reader, mk, "BG", error);
  // Both reads share one error slot, so the second is skipped once the first has failed and the
  // first error is the one returned.
  if (!error) plan.border_colour = colour_entry(reader, mk, "BC", error);
  if (error) return std::unexpected(std::move(*error));
  OSMIRA_TRY(plan.border, read_border_style(reader, *dict, false));
  return plan;
}

// /TI is the first option a list box shows. A missing dictionary or entry, a non-integer or a
// negative number counts as 0. Numbers above UINT32_MAX are cut to it, so the cast can't wrap.
std::expected<std::uint32_t, OpError> top_index_of(const cos::Reader& reader, syntax::ObjectId field) {
  OSMIRA_TRY(const auto dict, model::load_object_dict(reader, field));
  if (!dict) return 0u;
  OSMIRA_TRY(const auto value, model::entry_value(reader, *dict, "TI"));
  const auto* index = value ? (**value).as_integer() : nullptr;
  if (index == nullptr || *index < 0) return 0u;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(*index, UINT32_MAX));
}

// None when the metadata reading holds no parsed packet, so only a failed read stops the plan.
std::expected<std::optional<std::uint8_t>, OpError> pdfa_part_of(const cos::Reader& reader) {
  OSMIRA_TRY(const model::XmpReading reading, model::read_xmp_metadata(reader));
  const auto* packet = std::get_if<model::ParsedPacket>(&reading);
  if (packet == nullptr) return std::nullopt;
  return model::read_pdfa_part(packet->properties);
}

// Fonts outside the three families are drawn in Helvetica.
build::StandardFont family_of(FontClass font_class) {
  switch (font_class) {
    case FontClass::Times: return build::StandardFont::Times;
    case FontClass::Courier: return build::StandardFont::Courier;
    case FontClass::Helvetica:
    case FontClass::Other: break;
  }
  return build::StandardFont::Helvetica;
}

// Quadding 1 is centred and 2 is right. Any other number, even one PDF doesn't define, aligns
// left.
build::TextAlign align_of(std::uint8_t quadding) {
  return quadding == 1 ? build::TextAlign::Center : quadding == 2 ? build::TextAlign::Right : build::TextAlign::Left;
}

// The builder's refusals in its order, each with what the user is told.
constexpr std::array<std::string_view, build::kAppearanceProblemCount> kRefusalMessages{
    "the field's text needs the font it was sent with, which a widget cannot be drawn in",
    "the field's text has a character the standard fonts lack",
    "the field's font cannot be used",
    "the field's widget cannot be drawn",
    "the field's widget image cannot be read",
    "the field's font cannot be used",
};

// The problem's number is the index into kRefusalMessages, so the messages must keep the order of
// the enum. A problem added to the count without a message here would compile and give an empty
// text.
OpError builder_refusal(build::AppearanceProblem problem) {
  return OpError(build::annotation_problem_error(problem),
                 std::string(kRefusalMessages[static_cast<std::size_t>(problem)]));
}

}  // namespace

build::ColourModel colour_model_of(model::ContentColourTarget target) {
  switch (target) {
    case model::ContentColourTarget::Rgb: return build::ColourModel::Rgb;
    case model::ContentColourTarget::Cmyk: return build::ColourModel::Cmyk;
    case model::ContentColourTarget::Unconstrained: return build::ColourModel::Keep;
  }
  return build::ColourModel::Keep;
}

// Combines the field's plan with one widget's. A widget's own style replaces the field's as a
// whole, not entry by entry, so a widget style without a colour doesn't borrow the field's. The on
// argument matters for check boxes and radio buttons only.
build::WidgetAppearanceRequest widget_request(const FieldAppearancePlan& plan, const WidgetAppearancePlan& widget,
                                              bool on, std::span<const BlobId> fonts) {
  build::WidgetAppearanceRequest r;
  const TextStyle& style = widget.style ? *widget.style : plan.style;
  // Size 0 in a /DA asks for automatic sizing, so font_size is then left at the request's default.
  if (style.size > 0) r.font_size = style.size;
  // Red for a negative number wins over the colour of either style.
  r.text_colour = plan.negative_red ? std::optional<content::Colour>(content::colour::Rgb{1, 0, 0}) : style.colour;
  r.background = widget.background;
  r.border_colour = widget.border_colour;
  switch (plan.kind) {
    case FieldKind::ListBox:
      r.content = build::WidgetContent::List;
      r.options = plan.options;
      r.selected = plan.selected;
      r.top_index = plan.top_index;
      break;
    case FieldKind::CheckBox:
    case FieldKind::RadioButton:
      r.content = build::WidgetContent::Check;
      // For a check, multiline carries the on or off state and has nothing to do with line breaks.
      // It is the only thing that differs between the two requests of a widget.
      r.multiline = on;
      r.check_char = widget.glyph ? static_cast<std::uint32_t>(*widget.glyph)
                                  : plan.kind == FieldKind::RadioButton ? kRadioMark : kCheckMark;
      break;
    case FieldKind::PushButton:
      // The widget's caption is used even when it is empty; the field's text steps in only when
      // there is no caption at all.
      r.text = widget.caption.value_or(plan.text);
      break;
    case FieldKind::Text: {
      r.text = plan.text;
      r.multiline = (plan.flags & kMultiline) != 0;
      r.password = (plan.flags & kPassword) != 0;
      // A comb divides the field into max_len cells, so it needs a positive max_len, and PDF
      // allows it only without the multiline, password and file select flags. If a condition
      // fails, the text is still drawn, just without cells.
      const bool comb = (plan.flags & kComb) != 0 && (plan.flags & (kMultiline | kPassword | kFileSelect)) == 0 &&
                        plan.max_len.value_or(0) > 0;
      if (comb) {
        r.comb = true;
        r.max_len = *plan.max_len;
      }
      break;
    }
    case FieldKind::ComboBox:
    case FieldKind::Signature: r.text = plan.text; break;
  }
  r.rect = {widget.rect.x1, widget.rect.y1, widget.rect.x2, widget.rect.y2};
  r.border_width = widget.border.width;
  // Only a dashed border passes on its pattern; for the other styles the request carries no more
  // than the width.
  if (const auto* dashed = std::get_if<build::border::Dashed>(&widget.border.style)) r.border_dash = dashed->pattern;
  r.rotation = widget.rotation;
  r.font_family = family_of(style.font_class);
  // A push button's caption is centred whatever the field's quadding says.
  r.align = align_of(plan.kind == FieldKind::PushButton ? 1 : plan.quadding);
  r.colour_model = plan.colour_model;
  if (!fonts.empty()) r.font_entry = build::blob_id_hex(fonts.front());
  return r;
}

// Stops at the first request the builder refuses and reports it in the user's words. It draws
// nothing itself.
std::expected<void, OpError> check_field_appearances(const FieldAppearancePlan& plan, AppearanceTools tools) {
  if (tools.builder == nullptr) return std::unexpected(OpError(OpError::Kind::AppearanceUnavailable, "no appearance builder"));
  for (const WidgetAppearancePlan& widget : plan.widgets) {
    // Two-state buttons are checked both on and off because write_field_appearances draws both;
    // other fields have a single drawing.
    for (const bool on : plan.two_state ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
      if (const auto problem = tools.builder->check_widget_appearance(widget_request(plan, widget, on, tools.fonts))) {
        return std::unexpected(builder_refusal(*problem));
      }
    }
  }
  return {};
}

// Gives none for a kind that isn't drawn for this purpose and when no widget is left to draw. With
// a filter, only the widget it names is planned. The value is passed apart from the field, so a
// plan can be made for a value the field doesn't hold yet.
std::expected<std::optional<FieldAppearancePlan>, OpError> plan_field_appearances(
    const cos::Reader& reader, const model::FieldRecord& field, const std::optional<model::FormScript>& format,
    const model::FieldValue& value, AppearancePurpose purpose, const std::optional<WidgetFilter>& filter,
    AppearanceTools tools) {
  if (!drawn_for(purpose, field.kind)) return std::nullopt;
  FieldAppearancePlan plan;
  plan.kind = field.kind;
  const std::vector<std::string> texts = value_texts(value);
  FormattedValue shown = display_text(field, format, texts);
  plan.text = std::move(shown.text);
  plan.negative_red = shown.negative_red;
  for (std::size_t i = 0; i < field.options.size(); ++i) {
    plan.options.push_back(field.options[i].display);
    // Texts are matched by export value and stored as option indexes, in option order: with
    // options a, b, c and the value c, a, selected becomes 0, 2. Options that share an export
    // value are all marked.
    if (std::ranges::find(texts, field.options[i].export_value) != texts.end()) {
      plan.selected.push_back(static_cast<std::uint32_t>(i));
    }
  }
  OSMIRA_TRY(const syntax::ObjectId field_object, field_reference(field));
  OSMIRA_TRY(plan.top_index, top_index_of(reader, field_object));
  OSMIRA_TRY(plan.style, resolve_text_style(reader, field.da));
  plan.quadding = field.quadding;
  plan.flags = field.flags;
  plan.max_len = field.max_len;
  plan.two_state = field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton;

  for (const model::WidgetRecord& record : field.widgets) {
    if (filter && record.id.whole_object() != filter->widget) continue;
    OSMIRA_TRY(auto widget, plan_widget(reader, record));
    if (!widget) continue;
    // The filter's on state has to be set before the two-state step below, which keeps or drops a
    // widget by whether it has one.
    if (filter && filter->on_state) widget->on_state = filter->on_state;
    plan.widgets.push_back(std::move(*widget));
  }
  if (plan.two_state) {
    // A new value leaves a check box's drawn states alone; a refresh has nothing to
    // draw for a button without an on state.
    const bool drop_drawn = purpose == AppearancePurpose::ValueChange;
    // On a value change drop_drawn is true, so widgets with an on state go and those without stay.
    // On a refresh it is false and the reverse holds.
    std::erase_if(plan.widgets, [&](const WidgetAppearancePlan& w) { return w.on_state.has_value() == drop_drawn; });
    // The widgets kept on a value change have no on state of their own, so the new value's state
    // names their drawing, or Yes when the value has none.
    if (drop_drawn) plan.on_name = button_state(value).value_or("Yes");
  }
  if (plan.widgets.empty()) return std::nullopt;

  OSMIRA_TRY(const model::ContentColourTarget target, model::read_conformance_context(reader));
  plan.colour_model = colour_model_of(target);
  OSMIRA_TRY(plan.pdfa_part, pdfa_part_of(reader));
  // Runs last because the requests it checks are built from the finished plan, colour model
  // included.
  OSMIRA_TRY_VOID(check_field_appearances(plan, tools));
  return plan;
}

}  // namespace osmirapdf::ops
