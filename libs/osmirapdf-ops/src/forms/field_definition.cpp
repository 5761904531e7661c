/*
 * Checks field values and writes changes to a field's definition. fit_field_value tests a value
 * against the field's kind, options and length limit, and returns the object to store plus the
 * chosen option positions, or a FieldValueInvalid error. write_field_attributes edits a copy of
 * the stored dictionary and puts it back if something changed. The option, font and default
 * appearance helpers also serve the creation of new fields, so a change to them affects both.
 */
#include "osmirapdf/ops/forms/field_definition.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;
using syntax::Object;

// Field flags count bits from 1, so Edit, bit 19, is a shift of 18, and MultiSelect, bit 22, is a
// shift of 21.
constexpr std::uint32_t kFieldEdit = 1u << 18;
constexpr std::uint32_t kFieldMultiSelect = 1u << 21;

// The reason is a short fixed word, such as "kind", "count" or "state", that tells which test
// refused the value.
std::unexpected<OpError> does_not_fit(std::string_view reason) {
  return std::unexpected(OpError(OpError::Kind::FieldValueInvalid, std::string(reason)));
}

Object definition_text(std::string_view text) { return Object(syntax::pdf_text_string(text)); }

// Widgets' on-state names in widget order, each once.
std::vector<std::string_view> widget_on_states(const model::FieldRecord& field) {
  // The views borrow their text from the field record, which must outlive them.
  std::vector<std::string_view> names;
  for (const auto& widget : field.widgets) {
    if (widget.on_state && std::ranges::find(names, *widget.on_state) == names.end()) names.push_back(*widget.on_state);
  }
  return names;
}

std::expected<FittedValue, OpError> fit_button(const model::FieldRecord& field, const model::ButtonValue& value) {
  if (field.kind != FieldKind::CheckBox && field.kind != FieldKind::RadioButton) return does_not_fit("kind");
  // No state means the button is switched off, which is stored as the name Off and not as a
  // missing value.
  if (!value.state) return FittedValue{Object(syntax::new_name("Off")), {}};
  const std::string& state = *value.state;
  const auto names = widget_on_states(field);
  // State names are tried before export texts, so a text that is both selects the state of that
  // name.
  if (std::ranges::find(names, state) != names.end()) return FittedValue{Object(syntax::new_name(state)), {}};
  // An export text of /Opt names the on state of the widget at its position.
  const auto option = std::ranges::find(field.options, state, &model::FieldOption::export_value);
  if (option == field.options.end()) return does_not_fit("state");
  const auto position = static_cast<std::size_t>(option - field.options.begin());
  // With export texts "Small" and "Large" and widget states "0" and "1", "Large" is at position 1
  // and gives the state "1". The list may be longer than the widgets, and a widget may have no on
  // state; both are refused.
  if (position >= field.widgets.size() || !field.widgets[position].on_state) return does_not_fit("state");
  return FittedValue{Object(syntax::new_name(*field.widgets[position].on_state)), {}};
}

std::expected<FittedValue, OpError> fit_choice(const model::FieldRecord& field, std::span<const OptionPair> options,
                                               const model::ChoiceValue& value) {
  if (field.kind != FieldKind::ComboBox && field.kind != FieldKind::ListBox) return does_not_fit("kind");
  // Several items are allowed just for a list box with the multi-select flag. A combo box stays
  // single even if that bit is set.
  const bool single = !(field.kind == FieldKind::ListBox && (field.flags & kFieldMultiSelect) != 0);
  // An empty selection clears a list box, shown by a result with no value. A combo box refuses it.
  if (value.items.empty()) {
    if (field.kind == FieldKind::ComboBox) return does_not_fit("count");
    return FittedValue{};
  }
  if (single && value.items.size() > 1) return does_not_fit("count");
  const bool editable = field.kind == FieldKind::ComboBox && (field.flags & kFieldEdit) != 0;
  FittedValue fitted;
  for (const std::string& item : value.items) {
    const auto option = std::ranges::find(options, item, &OptionPair::export_value);
    if (option != options.end()) {
      // Positions are kept in the order of the items, not of the options. Free text in an editable
      // combo box adds none, so there can be fewer positions than items.
      fitted.indices.push_back(static_cast<std::size_t>(option - options.begin()));
    } else if (!editable) {
      return does_not_fit("option");
    }
  }
  // The flag decides the form, not the count: a multi-select list box with one chosen item still
  // gets an array of one string.
  fitted.value = single ? definition_text(value.items.front()) : Object(text_string_array(value.items));
  return fitted;
}

void append_number(std::string& out, double value) {
  // A number that cannot be written becomes 0, because a missing operand would shift the meaning
  // of the rest of the appearance string.
  if (!syntax::append_shortest_decimal(out, value)) out += '0';
}

// Writes the fill colour as PDF operators, with black in grey as the default. Red in RGB gives "1
// 0 0 rg".
void append_colour(std::string& out, const std::optional<content::Colour>& colour) {
  if (!colour) {
    out += "0 g";
    return;
  }
  const auto components = std::visit(
      [](const auto& c) -> std::vector<double> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::same_as<C, content::colour::Gray>)
          return {c.gray};
        else if constexpr (std::same_as<C, content::colour::Rgb>)
          return {c.r, c.g, c.b};
        else
          return {c.c, c.m, c.y, c.k};
      },
      *colour);
  for (const double component : components) {
    append_number(out, component);
    out += ' ';
  }
  // The number of components picks the operator: one is grey, three RGB and four CMYK. Each number
  // already ends in a space, which separates the last one from the operator.
  out += components.size() == 1 ? "g" : components.size() == 3 ? "rg" : "k";
}

// A patch has three states: clear removes the key, set writes the converted value, and neither
// leaves the entry as it is.
template <class T, class Make>
void apply_patch(syntax::Dictionary& dict, std::string_view key, const syntax::Patch<T>& patch, Make make) {
  if (patch.is_clear()) syntax::dict_remove(dict, key);
  if (patch.is_set()) syntax::dict_set_object(dict, key, make(patch.value()));
}

// Missing and empty lists both remove I. Otherwise the positions are written in ascending order,
// so 2, 0 becomes 0, 2.
void write_indices(syntax::Dictionary& dict, const std::optional<std::vector<std::size_t>>& indices) {
  if (!indices || indices->empty()) {
    syntax::dict_remove(dict, "I");
    return;
  }
  std::vector<std::size_t> sorted = *indices;
  std::ranges::stable_sort(sorted);
  syntax::Array array;
  for (const std::size_t index : sorted) array.emplace_back(static_cast<std::int64_t>(index));
  syntax::dict_set_object(dict, "I", Object(std::move(array)));
}

}  // namespace

std::expected<FittedValue, OpError> fit_field_value(const model::FieldRecord& field,
                                                    std::span<const OptionPair> options,
                                                    std::optional<std::uint32_t> max_len,
                                                    const model::FieldValue& value) {
  return std::visit(
      [&](const auto& v) -> std::expected<FittedValue, OpError> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::same_as<V, model::TextValue>) {
          if (field.kind != FieldKind::Text) return does_not_fit("kind");
          // Characters, not bytes: a limit of 10 takes ten accented letters.
          if (max_len && syntax::utf8_to_code_points(v.text).size() > *max_len) return does_not_fit("max-len");
          return FittedValue{definition_text(v.text), {}};
        } else if constexpr (std::same_as<V, model::ButtonValue>) {
          return fit_button(field, v);
        } else if constexpr (std::same_as<V, model::ChoiceValue>) {
          return fit_choice(field, options, v);
        } else {
          // The remaining kinds of value give an empty result without an error, and the field's
          // kind is not looked at.
          return FittedValue{};
        }
      },
      value);
}

std::vector<OptionPair> copy_option_pairs(std::span<const model::FieldOption> options) {
  std::vector<OptionPair> pairs;
  pairs.reserve(options.size());
  for (const auto& option : options) pairs.push_back({option.export_value, option.display});
  return pairs;
}

std::vector<OptionPair> option_pairs_from_spec(std::span<const FieldOption> options) {
  std::vector<OptionPair> pairs;
  pairs.reserve(options.size());
  // An option with no display text shows its export text, and opt_array then writes the pair as a
  // single string.
  for (const auto& option : options) pairs.push_back({option.export_value, option.display.value_or(option.export_value)});
  return pairs;
}

syntax::Array text_string_array(std::span<const std::string> texts) {
  syntax::Array array;
  array.reserve(texts.size());
  for (const std::string& text : texts) array.push_back(definition_text(text));
  return array;
}

// Equal texts shorten to one string, and differing ones become an inner array with the export text
// first: "S" shown as "Small" gives [(S) (Small)].
syntax::Array opt_array(std::span<const OptionPair> options) {
  syntax::Array array;
  array.reserve(options.size());
  for (const auto& option : options) {
    if (option.export_value == option.display) {
      array.push_back(definition_text(option.export_value));
    } else {
      array.emplace_back(syntax::Array{definition_text(option.export_value), definition_text(option.display)});
    }
  }
  return array;
}

// An empty family compares unequal to both named ones, so it ends at Helv, as do the families not
// listed.
std::string_view form_font_resource(std::optional<FieldFontFamily> family) {
  if (family == FieldFontFamily::Times) return "TiRo";
  if (family == FieldFontFamily::Courier) return "Cour";
  return "Helv";
}

// Builds the DA text: Times at size 12 without a colour gives "/TiRo 12 Tf 0 g". For a symbol font
// the family in the style is ignored.
std::string default_appearance(bool symbol_font, const FieldTextStyle& style) {
  std::string out = "/";
  out += symbol_font ? std::string_view("ZaDb") : form_font_resource(style.family);
  out += ' ';
  append_number(out, style.size);
  out += " Tf ";
  append_colour(out, style.color);
  return out;
}

std::expected<void, OpError> write_field_attributes(cos::ObjectStore& store, syntax::ObjectId field,
                                                    model::FieldKind kind, const FieldAttributeChanges& changes) {
  OSMIRA_TRY(const auto stored, store.get_object(field));
  // A field that is missing or is not a dictionary is left alone, and the call still counts as a
  // success.
  if (!stored || !*stored || (*stored)->as_dictionary() == nullptr) return {};
  // The changes go to a copy, so the stored dictionary stays available for the comparison at the
  // end.
  syntax::Dictionary dict = *(*stored)->as_dictionary();

  apply_patch(dict, "TU", changes.tooltip, [](const std::string& text) { return definition_text(text); });
  if (changes.flags) syntax::dict_set_int(dict, "Ff", *changes.flags);
  if (changes.text_style) {
    syntax::dict_set_object(dict, "DA", definition_text(default_appearance(false, *changes.text_style)));
    if (kind != FieldKind::PushButton) syntax::dict_set_int(dict, "Q", static_cast<std::int64_t>(changes.text_style->align));
  }
  if (changes.options) syntax::dict_set_object(dict, "Opt", Object(opt_array(*changes.options)));
  if (kind == FieldKind::ListBox && (changes.options || changes.flags)) write_indices(dict, changes.indices);
  apply_patch(dict, "MaxLen", changes.max_len, [](std::uint32_t n) { return Object(static_cast<std::int64_t>(n)); });
  apply_patch(dict, "DV", changes.default_value, [](const Object& value) { return value; });

  // An edit that leaves the dictionary equal to the stored one writes nothing, so the object is
  // not marked by a change without effect.
  if (dict == *(*stored)->as_dictionary()) return {};
  OSMIRA_TRY_VOID(store.put_object(field, Object(std::move(dict))));
  return {};
}

// Looks at the parents alone, not at the field's own entry. A caller can thus tell whether
// removing the field's entry would let an inherited one apply.
std::expected<bool, OpError> inherited_entry_above(const cos::Reader& reader, syntax::ObjectId field,
                                                   std::string_view key) {
  OSMIRA_TRY(const auto ancestors, field_ancestors(reader, field));
  return std::ranges::any_of(ancestors, [&](const FieldAncestor& a) { return syntax::dict_contains(a.entries, key); });
}

}  // namespace osmirapdf::ops
