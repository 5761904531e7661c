/*
 * Builds the dictionary of one widget annotation and holds the range checks for what goes into it.
 * build_widget_dict takes its colours from widget_colours and its border entry from
 * border_style_dict, then adds the appearance and state it is handed. It repeats none of the
 * checks, so widget_spec_in_range and is_state_name have to be asked before a spec or name from
 * outside gets here.
 */
#include "osmirapdf/ops/forms/widget_dict.hpp"

#include <cmath>
#include <utility>
#include <variant>

#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::ops {
namespace widget_dict_parts {

using syntax::Object;

bool is_ascii_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool rect_is_single_point(const WireRect& rect) { return rect_is_point(model::Rect{rect.x0, rect.y0, rect.x1, rect.y1}); }

// A whole width reads as an integer in every viewer's border code; a huge or
// fractional one keeps its real.
Object width_object(double width) {
  // The bound keeps the cast within 64-bit range, and isfinite turns away infinity and NaN before
  // it. A width of 2.0 is written as 2, while 1.5 stays a real.
  if (std::isfinite(width) && width == std::trunc(width) && std::fabs(width) < 1e15) {
    return Object(static_cast<std::int64_t>(width));
  }
  return Object(width);
}

// With no border this still gives a complete style: width 1, solid. A dash pattern is written for
// Dashed alone; other styles come out as solid.
syntax::Dictionary border_style_dict(const std::optional<Border>& border) {
  syntax::Dictionary bs;
  syntax::dict_set_name(bs, "Type", "Border");
  syntax::dict_set_object(bs, "W", width_object(border ? border->width : 1.0));
  const auto* dashed = border ? std::get_if<build::border::Dashed>(&border->style) : nullptr;
  syntax::dict_set_name(bs, "S", dashed != nullptr ? "D" : "S");
  if (dashed != nullptr) syntax::dict_set_object(bs, "D", Object(reals_array(dashed->pattern)));
  return bs;
}

}  // namespace widget_dict_parts

// "Off" is refused because it names the unselected state in the appearance dictionary, so an on
// state of that name could not be told from it. "Size-2" passes, "Size 2" fails on the space.
bool is_state_name(std::string_view text) {
  if (text.empty() || text.size() > 64 || text == "Off") return false;
  for (const char c : text) {
    if (!widget_dict_parts::is_ascii_name_byte(c)) return false;
  }
  return true;
}

// The strict comparisons refuse swapped corners as well as zero width or height. The finite tests
// are still needed, since an infinite corner could satisfy the ordering.
bool rect_is_valid(const WireRect& rect) {
  return std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1) &&
         rect.x0 < rect.x1 && rect.y0 < rect.y1;
}

bool widget_spec_in_range(const WidgetSpec& spec, bool allow_point) {
  const bool rect_ok = rect_is_valid(spec.rect) || (allow_point && widget_dict_parts::rect_is_single_point(spec.rect));
  if (!rect_ok) return false;
  // Both tests matter: 450 is a multiple of 90 but is refused by the first, and 45 passes the
  // first but not the second.
  if (spec.rotation >= 360 || spec.rotation % 90 != 0) return false;
  if (spec.border) {
    // border_style_dict has no form for a cloudy edge and would write it as solid, so it is turned
    // down here.
    if (std::holds_alternative<build::border::Cloudy>(spec.border->style)) return false;
    const double width = spec.border->width;
    if (!std::isfinite(width) || width < 0) return false;
  }
  return true;
}

// A colour given in the spec wins over the defaults. Without one, a push button gets a light grey
// face and a black edge, a signature just the black edge, and other kinds stay without colour.
WidgetColours widget_colours(model::FieldKind kind, const WidgetSpec& spec) {
  WidgetColours colours;
  colours.background = spec.background;
  colours.border_colour = spec.border_color;
  if (spec.border) colours.border_width = spec.border->width;
  if (kind == model::FieldKind::PushButton) {
    if (!colours.background) colours.background = content::colour::Gray{0.75};
    if (!colours.border_colour) colours.border_colour = content::colour::Gray{0};
  } else if (kind == model::FieldKind::Signature) {
    if (!colours.border_colour) colours.border_colour = content::colour::Gray{0};
  }
  return colours;
}

syntax::Dictionary build_widget_dict(model::FieldKind kind, const WidgetSpec& spec,
                                     const std::optional<std::string>& caption,
                                     const std::optional<std::string>& state_name, syntax::ObjectId page,
                                     std::optional<syntax::Object> appearance) {
  using syntax::Object;
  const bool buttons_with_states = kind == model::FieldKind::CheckBox || kind == model::FieldKind::RadioButton;
  syntax::Dictionary dict;
  syntax::dict_set_name(dict, "Type", "Annot");
  syntax::dict_set_name(dict, "Subtype", "Widget");
  const double corners[] = {spec.rect.x0, spec.rect.y0, spec.rect.x1, spec.rect.y1};
  syntax::dict_set_object(dict, "Rect", Object(reals_array(corners)));
  syntax::dict_set_object(dict, "P", Object(page));
  // In the annotation flags 4 is Print and 128 is Locked, so a printing signature widget gets 132.
  std::int64_t flags = spec.print ? 4 : 0;
  if (kind == model::FieldKind::Signature) flags += 128;
  syntax::dict_set_int(dict, "F", flags);

  const WidgetColours colours = widget_colours(kind, spec);
  syntax::Dictionary mk;
  if (colours.border_colour) syntax::dict_set_object(mk, "BC", Object(colour_array(*colours.border_colour)));
  if (colours.background) syntax::dict_set_object(mk, "BG", Object(colour_array(*colours.background)));
  if (spec.rotation != 0) syntax::dict_set_int(mk, "R", spec.rotation);
  // With no caption, the letters name ZapfDingbats glyphs: "l" is the filled circle and "4" the
  // check mark.
  if (caption) {
    syntax::dict_set_string(mk, "CA", syntax::pdf_text_string(*caption));
  } else if (kind == model::FieldKind::RadioButton) {
    syntax::dict_set_string(mk, "CA", syntax::pdf_text_string("l"));
  } else if (kind == model::FieldKind::CheckBox) {
    syntax::dict_set_string(mk, "CA", syntax::pdf_text_string("4"));
  }
  if (!mk.empty()) syntax::dict_set_dict(dict, "MK", std::move(mk));

  // A push button gets a border style even when the spec has none, which border_style_dict fills
  // with its defaults.
  if (spec.border || kind == model::FieldKind::PushButton) {
    syntax::dict_set_dict(dict, "BS", widget_dict_parts::border_style_dict(spec.border));
  }
  if (appearance) syntax::dict_set_object(dict, "AP", std::move(*appearance));
  if (buttons_with_states) syntax::dict_set_name(dict, "AS", state_name ? std::string_view(*state_name) : "Off");
  return dict;
}

syntax::Array reals_array(std::span<const double> numbers) {
  syntax::Array array;
  array.reserve(numbers.size());
  for (const double number : numbers) array.emplace_back(number);
  return array;
}

}  // namespace osmirapdf::ops
