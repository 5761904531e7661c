#pragma once

// Pages rendered by the trusted renderers, compared pixel by pixel.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace osmirapdf::testing {

enum class Renderer { Pdftoppm, Mutool };

// An RGB image, rows from the top.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// A rectangle in pixels, [x0, x1) by [y0, y1).
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Page page (from 1) at 72 dpi; none when the renderer fails.
std::optional<Pixmap> render_page(Renderer renderer, const std::filesystem::path& file, int page);

// Pixels that differ between two renders of equal size outside every given rectangle.
std::size_t changed_pixels_outside(const Pixmap& before, const Pixmap& after,
                                   const std::vector<PixelRect>& allowed);

}  // namespace osmirapdf::testing
