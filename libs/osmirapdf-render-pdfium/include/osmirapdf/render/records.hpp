#pragma once

// The records that pass through the renderer: what a document is opened with, what
// a caller asks to have drawn, and the plan of pixels that answers it.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::render {

struct RenderLimits {
  // Most pixels (width × height) of one bitmap.
  std::uint64_t max_render_pixels = 16'777'216;
  // Carried with the document; no renderer operation reads it.
  std::uint64_t max_input_bytes = 1'073'741'824;
  // Most pixels of either side of one bitmap.
  std::uint32_t max_render_side = 16'384;
  friend bool operator==(const RenderLimits&, const RenderLimits&) = default;
};

struct RenderOpenOptions {
  // Handed to PDFium as a zero-terminated string; absent, PDFium gets an empty one.
  std::optional<syntax::SecretBytes> password;
  RenderLimits limits;
};

// A page as PDFium measures it: points, with the page's own rotation applied to the
// size; `rotation` in quarter turns clockwise, 0 to 3.
struct PageSize {
  float width = 0;
  float height = 0;
  std::uint8_t rotation = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

// Pixels of the whole page at the request's scale and rotation, origin top left.
struct TileRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const TileRect&, const TileRect&) = default;
};

using Rgba = std::array<std::uint8_t, 4>;

// How the drawn page is recoloured. Of the two colours only R, G and B count.
struct Original {
  friend bool operator==(const Original&, const Original&) = default;
};
struct Sepia {
  friend bool operator==(const Sepia&, const Sepia&) = default;
};
struct Dark {
  friend bool operator==(const Dark&, const Dark&) = default;
};
struct HighContrast {
  Rgba ink{};
  Rgba paper{};
  friend bool operator==(const HighContrast&, const HighContrast&) = default;
};
using PageAppearance = std::variant<Original, Sepia, Dark, HighContrast>;

struct RenderRequest {
  // Annotations to leave out of this render, by index in PDFium's order.
  std::vector<std::uint32_t> hidden_annotations;
  // Absent: the whole page.
  std::optional<TileRect> tile;
  bool annotations = false;
  // Form fields through PDFium's form layer; only with `annotations`.
  bool forms = false;
  bool printing = false;
  bool grayscale = false;
  std::uint32_t page = 0;
  // Pixels per point.
  float scale = 1;
  // The colour the bitmap is filled with first; absent, transparent black.
  std::optional<Rgba> background;
  // Quarter turns clockwise on top of the page's own rotation, 0 to 3.
  std::uint8_t rotation = 0;
  PageAppearance appearance = Original{};
  // The page's size to count pixels by, for a caller that measures pages otherwise than
  // PDFium does (PDFium leaves out /UserUnit); PDFium's own size then only maps the
  // page onto those pixels. Absent: PDFium's size.
  std::optional<PageSize> size;
};

struct RenderPlan {
  // The tile's origin in page pixels and the bitmap's size.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The whole page in pixels at this scale and rotation.
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  friend bool operator==(const RenderPlan&, const RenderPlan&) = default;
};

}  // namespace osmirapdf::render
