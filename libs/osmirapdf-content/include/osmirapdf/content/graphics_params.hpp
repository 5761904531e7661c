#pragma once

// The graphics parameters that q saves and Q restores, as the operator walk keeps
// them. Content objects carry snapshots of them (start and last state); the walk
// fills them in.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

namespace colour_space {
struct DeviceGray {
  friend bool operator==(DeviceGray, DeviceGray) { return true; }
};
struct DeviceRgb {
  friend bool operator==(DeviceRgb, DeviceRgb) { return true; }
};
struct DeviceCmyk {
  friend bool operator==(DeviceCmyk, DeviceCmyk) { return true; }
};
struct Pattern {
  friend bool operator==(Pattern, Pattern) { return true; }
};
// A space named in the resources: the resource name's bytes.
struct Named {
  syntax::Bytes name;
  friend bool operator==(const Named&, const Named&) = default;
};
}  // namespace colour_space

using ColorSpace = std::variant<colour_space::DeviceGray, colour_space::DeviceRgb,
                                colour_space::DeviceCmyk, colour_space::Pattern,
                                colour_space::Named>;

struct PaintColour {
  std::vector<double> components{0.0};
  std::optional<syntax::Bytes> pattern;  // set by SCN/scn with a pattern name
  ColorSpace space = colour_space::DeviceGray{};
  friend bool operator==(const PaintColour&, const PaintColour&) = default;
};

namespace font_ref {
struct None {
  friend bool operator==(None, None) { return true; }
};
// Selected by Tf: the font's resource name and, when the name was found as a
// dictionary or a stream, the font object and the reference it was reached through.
struct Resource {
  syntax::Bytes name;
  syntax::SharedObject font;
  std::optional<syntax::ObjectId> reference;
  friend bool operator==(const Resource&, const Resource&) = default;
};
// Set by an ExtGState Font entry: the resolved font object and, when it was reached
// through a reference, that reference.
struct FromExtGState {
  syntax::SharedObject font;
  std::optional<syntax::ObjectId> reference;
  friend bool operator==(const FromExtGState&, const FromExtGState&) = default;
};
}  // namespace font_ref

using FontRef = std::variant<font_ref::None, font_ref::Resource, font_ref::FromExtGState>;

struct GraphicsParams {
  std::optional<model::Rect> clip;  // in the page's user space after the CTM; none = unclipped
  std::vector<double> dash_array;
  double dash_phase = 0;
  PaintColour stroking_colour;
  PaintColour non_stroking_colour;
  std::optional<syntax::Bytes> rendering_intent;
  FontRef font = font_ref::None{};
  double char_spacing = 0;        // Tc
  double word_spacing = 0;        // Tw
  double horizontal_scaling = 1;  // Th: the Tz operand / 100
  double leading = 0;             // TL
  double font_size = 0;
  std::int64_t render_mode = 0;  // Tr
  double rise = 0;               // Ts
  model::Matrix ctm;
  double line_width = 1;
  std::int64_t line_cap = 0;
  std::int64_t line_join = 0;
  double miter_limit = 10;
  double flatness = 1;
  double stroking_alpha = 1;
  double non_stroking_alpha = 1;
  bool soft_mask_active = false;
  std::uint8_t blend_mode = 0;  // 0 to 15, 0 = Normal

  friend bool operator==(const GraphicsParams&, const GraphicsParams&) = default;
};

}  // namespace osmirapdf::content
