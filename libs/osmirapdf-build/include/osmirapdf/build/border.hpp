#pragma once

// The border of a widget or an annotation: its width and its style, as a document
// holds it and as an operation asks for it. Read with the record layer in its plain
// form (Form<Border>) or, where null means no border, in its optional form
// (Form<std::optional<Border>>). Whether a width or a dash pattern can be drawn is
// for the writer of the border to say.

#include <variant>
#include <vector>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"

namespace osmirapdf::build {

namespace border {
struct Solid {
  friend bool operator==(const Solid&, const Solid&) = default;
};
// Dash and gap lengths in turn, in the order given.
struct Dashed {
  std::vector<double> pattern;
  friend bool operator==(const Dashed&, const Dashed&) = default;
};
struct Cloudy {
  double intensity = 0;
  friend bool operator==(const Cloudy&, const Cloudy&) = default;
};
constexpr auto json_record(json::Tag<Dashed>) {
  return spec_variant_record<Dashed>("BorderStyle::Dashed", json::required("pattern", &Dashed::pattern));
}
constexpr auto json_record(json::Tag<Cloudy>) {
  return spec_variant_record<Cloudy>("BorderStyle::Cloudy", json::required("intensity", &Cloudy::intensity));
}
}  // namespace border

using BorderStyle = std::variant<border::Solid, border::Dashed, border::Cloudy>;

namespace border {
// A solid style ignores the other keys of its object, but takes nothing after its
// name in the array form.
constexpr auto json_enum(json::Tag<BorderStyle>) {
  return json::internally_tagged<BorderStyle>("BorderStyle", "type", {"solid", "dashed", "cloudy"});
}
}  // namespace border

// Neither key may be null: an empty object is a solid border of width 1.
struct Border {
  double width = 1;
  BorderStyle style;
  friend bool operator==(const Border&, const Border&) = default;
};
constexpr auto json_record(json::Tag<Border>) {
  return spec_record<Border>("Border", json::defaulted("width", &Border::width),
                             json::defaulted("style", &Border::style));
}

}  // namespace osmirapdf::build
