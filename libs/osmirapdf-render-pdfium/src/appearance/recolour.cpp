/*
 * Recolours a drawn tile in place while images and annotations keep the colours they were drawn
 * with. `apply_page_appearance` first gives each pixel a mark, taken from the region quads and
 * from a comparison with the reference drawing, and then a last pass keeps, replaces or recolours
 * the pixel by its mark. Quads become pixels in two steps: `pixel_box` bounds the search and
 * `covers` decides for each pixel centre. Marks are laid in a fixed order and later ones win, so
 * annotations override images. No state is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "osmirapdf/render/appearance.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::render {
namespace {

enum Mark : std::uint8_t { kRecolour = 0, kKeep = 1, kReference = 2 };

// Clamped in floating point first, so that no out-of-range value is converted.
std::uint32_t clamped_index(double value, std::uint32_t last) {
  if (value <= 0) return 0;
  if (value >= static_cast<double>(last)) return last;
  return static_cast<std::uint32_t>(value);
}

// The weights add up to 256, so white gives exactly 255 and the result stays within a byte.
int luminance(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) / 256; }

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

template <class F>
void for_each_covered(const Quad& quad, std::uint32_t width, std::uint32_t rows, F&& pixel) {
  const PixelBox box = pixel_box(quad, width, rows);
  if (box.empty()) return;
  for (std::uint32_t y = box.y0; y <= box.y1; ++y) {
    for (std::uint32_t x = box.x0; x <= box.x1; ++x) {
      if (covers(quad, x, y)) pixel(std::size_t{y} * width + x);
    }
  }
}

}  // namespace

PixelBox pixel_box(const Quad& quad, std::uint32_t width, std::uint32_t rows) {
  if (width == 0 || rows == 0) return {};
  double min_x = quad[0].x, max_x = quad[0].x, min_y = quad[0].y, max_y = quad[0].y;
  for (const Point& p : quad) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  // A pixel counts when its centre lies within the bounds, and both ends are inclusive. From 2.3
  // to 5.6 gives pixels 2 to 5; from 2.6 to 3.4 gives 3 to 2, which is empty.
  const double x0 = std::ceil(min_x - 0.5), x1 = std::floor(max_x - 0.5);
  const double y0 = std::ceil(min_y - 0.5), y1 = std::floor(max_y - 0.5);
  // Tested before clamping, which would otherwise pull a quad lying wholly outside onto the border
  // pixels.
  if (x1 < 0 || y1 < 0 || x0 > width - 1.0 || y0 > rows - 1.0 || x0 > x1 || y0 > y1) return {};
  return {clamped_index(x0, width - 1), clamped_index(y0, rows - 1), clamped_index(x1, width - 1),
          clamped_index(y1, rows - 1)};
}

// A centre is inside when it lies on the same side of all four edges, so either winding works, but
// the quad must be convex. A centre exactly on an edge counts as inside.
bool covers(const Quad& quad, std::uint32_t x, std::uint32_t y) {
  const double cx = x + 0.5, cy = y + 0.5;
  bool all_positive = true, all_negative = true;
  for (std::size_t i = 0; i < 4; ++i) {
    const Point& a = quad[i];
    const Point& b = quad[(i + 1) % 4];
    const double cross = (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x);
    all_positive = all_positive && cross >= 0;
    all_negative = all_negative && cross <= 0;
  }
  return all_positive || all_negative;
}

Rgba recolour(const PageAppearance& appearance, Rgba pixel) {
  const int r = pixel[0], g = pixel[1], b = pixel[2];
  return std::visit(
      syntax::Overloaded{
          [&](const Original&) { return pixel; },
          [&](const Sepia&) {
            // Each channel runs linearly between two ends, for red from 59 at black to 244 at
            // white; adding 127 rounds to nearest.
            return Rgba{static_cast<std::uint8_t>((244 * r + 59 * (255 - r) + 127) / 255),
                        static_cast<std::uint8_t>((236 * g + 47 * (255 - g) + 127) / 255),
                        static_cast<std::uint8_t>((216 * b + 32 * (255 - b) + 127) / 255),
                        pixel[3]};
          },
          [&](const Dark&) {
            // Only the luminance is inverted; each channel's distance from it is added back, which
            // keeps colours recognisable. Pure red has luminance 77 and becomes (255, 90, 83), its
            // red clamped from 349.
            const int i = luminance(r, g, b);
            return Rgba{clamp_byte(r - i + (230 * (255 - i) + 34 * i + 127) / 255),
                        clamp_byte(g - i + (225 * (255 - i) + 33 * i + 127) / 255),
                        clamp_byte(b - i + (216 * (255 - i) + 31 * i + 127) / 255), pixel[3]};
          },
          [&](const HighContrast& colours) {
            const int i = luminance(r, g, b);
            // Squaring pulls middle tones towards the ink: grey 128 gives 64, while 0 and 255 stay
            // put.
            const int q = (i * i + 127) / 255;
            const auto mix = [&](std::size_t channel) {
              return static_cast<std::uint8_t>(std::min(
                  255, ((255 - q) * colours.ink[channel] + q * colours.paper[channel] + 127) / 255));
            };
            return Rgba{mix(0), mix(1), mix(2), pixel[3]};
          },
      },
      appearance);
}

void apply_page_appearance(const PageAppearance& appearance, std::span<std::uint8_t> buffer,
                           std::uint32_t width, const AppearanceRegions& regions,
                           std::span<const std::uint8_t> reference, std::uint32_t fill) {
  if (std::holds_alternative<Original>(appearance) || width == 0) return;
  const std::size_t pixels_per_row = width;
  const std::size_t rows_size = buffer.size() / (pixels_per_row * 4);
  if (rows_size > std::numeric_limits<std::uint32_t>::max()) return;
  const auto rows = static_cast<std::uint32_t>(rows_size);
  const std::size_t count = pixels_per_row * rows;
  std::vector<std::uint8_t> marks(count, kRecolour);
  // The lowest byte of `fill` is compared with the first byte of a pixel, R.
  const Rgba fill_bytes{static_cast<std::uint8_t>(fill), static_cast<std::uint8_t>(fill >> 8),
                        static_cast<std::uint8_t>(fill >> 16), static_cast<std::uint8_t>(fill >> 24)};

  for (const Quad& quad : regions.opaque_images) {
    for_each_covered(quad, width, rows, [&](std::size_t at) { marks[at] = kKeep; });
  }
  for (const Quad& quad : regions.translucent_images) {
    for_each_covered(quad, width, rows, [&](std::size_t at) {
      // Where the image lets the background through, the page shows and is recoloured.
      if (!std::equal(fill_bytes.begin(), fill_bytes.end(), buffer.begin() + at * 4)) {
        marks[at] = kKeep;
      }
    });
  }
  const bool with_reference = reference.size() >= count * 4;
  if (with_reference) {
    for (const Quad& quad : regions.painted_annotations) {
      for_each_covered(quad, width, rows, [&](std::size_t at) { marks[at] = kReference; });
    }
    // Annotations can change pixels outside the quads marked above, so every differing pixel comes
    // from the reference. The quads are still needed for pixels an annotation painted in the
    // colour already there.
    for (std::size_t at = 0; at < count; ++at) {
      if (!std::equal(buffer.begin() + at * 4, buffer.begin() + at * 4 + 4,
                      reference.begin() + at * 4)) {
        marks[at] = kReference;
      }
    }
  }
  for (std::size_t at = 0; at < count; ++at) {
    std::uint8_t* pixel = buffer.data() + at * 4;
    if (marks[at] == kReference) {
      std::copy_n(reference.data() + at * 4, 4, pixel);
    } else if (marks[at] == kRecolour) {
      const Rgba recoloured = recolour(appearance, {pixel[0], pixel[1], pixel[2], pixel[3]});
      // Three bytes are copied, so alpha stays as drawn.
      std::copy_n(recoloured.data(), 3, pixel);
    }
  }
}

}  // namespace osmirapdf::render
