#pragma once

// A widget annotation as the form authoring operations make it: whether what was asked
// for can be written at all, the colours its field's kind gives it where none were
// asked for, and its dictionary. Nothing here reads or writes the document.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// 1 to 64 bytes of ASCII letters, digits, '-' and '_', and not "Off": a text that can
// name a button's on state as it stands.
bool is_state_name(std::string_view text);

// Finite, with left below right and bottom below top; never normalised.
bool rect_is_valid(const WireRect& rect);

// The rectangle usable (a point only when allowed), a quarter turn below 360, and a
// border that is not cloudy with a width of 0 or more.
bool widget_spec_in_range(const WidgetSpec& spec, bool allow_point);

struct WidgetColours {
  std::optional<content::Colour> background;
  std::optional<content::Colour> border_colour;
  double border_width = 1;
  friend bool operator==(const WidgetColours&, const WidgetColours&) = default;
};

// The colours the WidgetSpec gives, else a push button's grey face with a black frame, a
// signature's black frame, or nothing.
WidgetColours widget_colours(model::FieldKind kind, const WidgetSpec& spec);

// /Type, /Subtype, /Rect, /P, /F, [/MK], [/BS], [/AP], then /AS for the buttons with
// states (the state name, else /Off); callers append what follows.
syntax::Dictionary build_widget_dict(model::FieldKind kind, const WidgetSpec& spec,
                                     const std::optional<std::string>& caption,
                                     const std::optional<std::string>& state_name, syntax::ObjectId page,
                                     std::optional<syntax::Object> appearance);

syntax::Array reals_array(std::span<const double> numbers);

}  // namespace osmirapdf::ops
