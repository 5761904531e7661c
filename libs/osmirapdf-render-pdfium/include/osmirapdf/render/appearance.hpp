#pragma once

// Recolouring a drawn page to a page appearance while images and annotations keep
// their colours. The regions to keep are quads in the buffer's pixels; a pixel
// belongs to a quad when its centre lies inside it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "osmirapdf/render/records.hpp"

namespace osmirapdf::render {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// Four corners in order around the quad.
using Quad = std::array<Point, 4>;

// Inclusive pixel bounds of the pixels a quad may cover; empty when first > last.
struct PixelBox {
  std::uint32_t x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  bool empty() const { return x0 > x1 || y0 > y1; }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The candidate box of a quad in a buffer of that many columns and rows: from
// ceil(min − 0.5) to floor(max − 0.5), clipped to the buffer. Empty for a quad with
// a corner that is not finite.
PixelBox pixel_box(const Quad& quad, std::uint32_t width, std::uint32_t rows);

// Whether the pixel's centre lies inside the quad (on an edge counts).
bool covers(const Quad& quad, std::uint32_t x, std::uint32_t y);

struct AppearanceRegions {
  std::vector<Quad> opaque_images;
  std::vector<Quad> translucent_images;
  std::vector<Quad> painted_annotations;
};

// The new R, G, B of one pixel (integer formulas; `Original` changes nothing).
Rgba recolour(const PageAppearance& appearance, Rgba pixel);

// Recolours `buffer` (rows of `width` RGBA pixels) in place: opaque images keep
// their pixels, translucent ones too except where they show the fill value, and
// with a reference drawing (same size, with annotations) painted annotations and
// every pixel that differs from it take the reference's pixel.
void apply_page_appearance(const PageAppearance& appearance, std::span<std::uint8_t> buffer,
                           std::uint32_t width, const AppearanceRegions& regions,
                           std::span<const std::uint8_t> reference, std::uint32_t fill);

}  // namespace osmirapdf::render
