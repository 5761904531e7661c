/*
 * Defines the preferences' enums and pairs each enumerator with its JSON spelling. Code holding
 * only a type finds its table by calling `json_enum` with a `json::Tag` of it; argument-dependent
 * lookup needs the overloads in the enums' own namespace.
 */
#pragma once

// The JSON names of the preferences' value sets, one table per set, shared by the
// preferences' writer and reader (where most of them fall back on unknown names).

#include <cstdint>

#include "osmirapdf/json/enums.hpp"

namespace osmirapdf::desktop {

// Has no member for "none chosen"; `Preferences` holds it in an optional instead.
enum class PageAppearance : std::uint8_t { original, sepia, dark, high_contrast };
// The default, teal, has value 3, so a zero-initialised `Accent` is blue.
enum class Accent : std::uint8_t { blue, plum, green, teal };
enum class Motion : std::uint8_t { reduce, system };
enum class OpenIn : std::uint8_t { tabs, windows };
enum class Theme : std::uint8_t { light, dark, high_contrast, system };
enum class GraphicsChoice : std::uint8_t { compatibility, safe, automatic };

constexpr auto json_enum(json::Tag<PageAppearance>) {
  return json::plain_enum<PageAppearance>({{"original", PageAppearance::original},
                                           {"sepia", PageAppearance::sepia},
                                           {"dark", PageAppearance::dark},
                                           {"high-contrast", PageAppearance::high_contrast}});
}
constexpr auto json_enum(json::Tag<Accent>) {
  return json::plain_enum<Accent>(
      {{"blue", Accent::blue}, {"plum", Accent::plum}, {"green", Accent::green}, {"teal", Accent::teal}});
}
constexpr auto json_enum(json::Tag<Motion>) {
  return json::plain_enum<Motion>({{"reduce", Motion::reduce}, {"system", Motion::system}});
}
// Read without `LenientEnumForm`: a stored name dropped from this table is refused, not replaced
// by `tabs`.
constexpr auto json_enum(json::Tag<OpenIn>) {
  return json::plain_enum<OpenIn>({{"tabs", OpenIn::tabs}, {"windows", OpenIn::windows}});
}
// The spelling has a hyphen where the enumerator has an underscore: "high_contrast" would be
// unknown and read as `system`.
constexpr auto json_enum(json::Tag<Theme>) {
  return json::plain_enum<Theme>({{"light", Theme::light},
                                  {"dark", Theme::dark},
                                  {"high-contrast", Theme::high_contrast},
                                  {"system", Theme::system}});
}
// An unknown name reads as `automatic`.
constexpr auto json_enum(json::Tag<GraphicsChoice>) {
  return json::plain_enum<GraphicsChoice>({{"compatibility", GraphicsChoice::compatibility},
                                           {"safe", GraphicsChoice::safe},
                                           {"automatic", GraphicsChoice::automatic}});
}

}  // namespace osmirapdf::desktop
