/*
 * Looks up a page label style by its exact, case-sensitive name; the refusal is given the accepted
 * names in table order.
 */
#include "osmirapdf/ops/records/labels.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "osmirapdf/json/messages.hpp"

namespace osmirapdf::ops {

std::expected<PageLabelStyle, std::string> page_label_style_by_name(std::string name) {
  static constexpr std::array<std::pair<std::string_view, PageLabelStyle>, 5> kStyles = {{
      {"decimal", PageLabelStyle::Decimal},
      {"upperRoman", PageLabelStyle::UpperRoman},
      {"lowerRoman", PageLabelStyle::LowerRoman},
      {"upperLetters", PageLabelStyle::UpperLetters},
      {"lowerLetters", PageLabelStyle::LowerLetters},
  }};
  // Taken from `kStyles` by index, so the spelling can't differ from the lookup. A sixth style
  // needs another element here and both array sizes raised.
  static constexpr std::array<std::string_view, 5> kNames = {kStyles[0].first, kStyles[1].first, kStyles[2].first,
                                                             kStyles[3].first, kStyles[4].first};
  for (const auto& [style_name, style] : kStyles)
    if (style_name == name) return style;
  return std::unexpected(json::unknown_variant(name, kNames));
}

}  // namespace osmirapdf::ops
