/*
 * Draws the default window icon at compile time and assembles the app's context from
 * configuration, program information, access rules and assets. The icon's pixels follow from the
 * geometry in inked, so no image file is read at run time. build_app_context prepares the parts as
 * local values and then replaces the caller's context in one assignment, taking over the asset
 * table it was given.
 */
#include "osmirapdf/desktop/app/app_context.hpp"

namespace osmirapdf::desktop {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kGround{247, 244, 238};
constexpr Rgb kInk{15, 81, 89};

// The page's outline and fold, and three text lines, drawn on the ground.
constexpr bool inked(int x, int y) {
  // The bounds are inclusive pixel positions, so the page is 18 pixels wide and 26 high.
  constexpr int left = 7, right = 24, top = 3, bottom = 28, fold = 7;
  if (x < left || x > right || y < top || y > bottom) return false;
  const bool edge = x == left || y == bottom || (x == right && y >= top + fold) || (y == top && x <= right - fold);
  // The fold's diagonal and its inner corner.
  const int from_corner = x - (right - fold);
  // With right - fold at 17, the diagonal runs from (17, 3) to (24, 10); (20, 6) is inked because
  // both offsets are 3.
  const bool diagonal = from_corner >= 0 && y - top == from_corner;
  const bool crease = (x == right - fold && y <= top + fold) || (y == top + fold && x >= right - fold);
  const bool line = (y == 13 || y == 17 || y == 21) && x >= left + 3 && x <= (y == 21 ? right - 7 : right - 3);
  return edge || diagonal || crease || line;
}

constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> draw_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const Rgb colour = inked(x, y) ? kInk : kGround;
      // Pixels are stored row by row, four bytes each, with alpha last.
      const auto at = static_cast<std::size_t>((y * kIconSize + x) * 4);
      pixels[at] = colour.r;
      pixels[at + 1] = colour.g;
      pixels[at + 2] = colour.b;
      pixels[at + 3] = 255;
    }
  }
  return pixels;
}

constexpr auto kIcon = draw_icon();

}  // namespace

IconPixels default_window_icon() { return IconPixels(kIcon); }

void build_app_context(AssetTable&& assets, AppContext& context) {
  AppConfig config = build_app_config();
  auto files = std::make_unique<const AssetTable>(std::move(assets));
  // This reads config, so it must come before config is moved into the context.
  ProgramInfo info = build_program_info(config.product_name, config.version);
  ManifestMap manifests = build_permission_manifests();
  CommandAccessTable table = build_command_access_table();
  AccessAuthority authority{.manifests = std::move(manifests), .table = std::move(table)};
  context = AppContext{.config = std::move(config),
                       .program_info = std::move(info),
                       .default_icon = default_window_icon(),
                       .authority = std::move(authority),
                       .assets = std::move(files)};
}

}  // namespace osmirapdf::desktop
