/*
 * Turns a render request into whole-pixel sizes: the page is scaled, the tile is checked against
 * it, and the tile is then held to the render limits. PdfiumDocument::plan supplies the page size,
 * from the request if it carries one.
 */
#include "osmirapdf/render/plan.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "document/pdfium_document.hpp"

namespace osmirapdf::render {
namespace {

// This is 2^31 − 1, so a size that passes also fits the unsigned 32-bit result.
constexpr double kMostPagePixels = 2'147'483'647.0;

bool positive_and_finite(double value) { return std::isfinite(value) && value > 0; }

// floor(points × scale), at least 1; nothing when it passes what PDFium can address.
// The comparison runs before the cast, so no out-of-range value is ever converted.
std::optional<std::uint32_t> page_pixels(double points, double scale) {
  const double pixels = std::floor(points * scale);
  // Written as a negation so that NaN is refused too; an infinite product fails the comparison as
  // well.
  if (!(pixels <= kMostPagePixels)) return std::nullopt;
  return pixels < 1 ? 1u : static_cast<std::uint32_t>(pixels);
}

}  // namespace

std::expected<RenderPlan, RendererError> plan_render(const RenderRequest& request,
                                                     const PageSize& page,
                                                     const RenderLimits& limits) {
  const double scale = request.scale;
  if (!positive_and_finite(scale)) {
    return std::unexpected(RendererError::invalid("scale must be finite and positive"));
  }
  double width = page.width;
  double height = page.height;
  if (!positive_and_finite(width) || !positive_and_finite(height)) {
    return std::unexpected(RendererError::invalid("the page has no drawable area"));
  }
  // A quarter turn swaps the sides before scaling: 612 × 792 becomes 792 × 612. Other rotation
  // values leave them alone.
  if (request.rotation == 1 || request.rotation == 3) std::swap(width, height);

  const std::optional<std::uint32_t> page_width = page_pixels(width, scale);
  if (!page_width) {
    return std::unexpected(RendererError::invalid("the page is too large to address at this scale"));
  }
  const std::optional<std::uint32_t> page_height = page_pixels(height, scale);
  if (!page_height) {
    return std::unexpected(RendererError::invalid("the page is too large to address at this scale"));
  }

  // Tile coordinates are pixels of the scaled, rotated page. Without a tile the whole page is
  // drawn, and still has to meet the limits below.
  const TileRect rect = request.tile.value_or(TileRect{0, 0, *page_width, *page_height});
  if (rect.width == 0 || rect.height == 0) {
    return std::unexpected(RendererError::invalid("the tile is empty"));
  }
  // Summed in 64 bits: x = 4294967295 with width 1 would wrap to 0 in 32 bits and pass.
  if (std::uint64_t{rect.x} + rect.width > *page_width ||
      std::uint64_t{rect.y} + rect.height > *page_height) {
    return std::unexpected(RendererError::invalid("the tile extends past the page"));
  }
  if (rect.width > limits.max_render_side || rect.height > limits.max_render_side) {
    return std::unexpected(
        RendererError::TooLarge{rect.width, rect.height, limits.max_render_side, "pixels per side"});
  }
  // The product needs 64 bits as well: 65536 × 65536 is 2^32, which would wrap to 0.
  if (std::uint64_t{rect.width} * rect.height > limits.max_render_pixels) {
    return std::unexpected(
        RendererError::TooLarge{rect.width, rect.height, limits.max_render_pixels, "pixels"});
  }
  return RenderPlan{rect.x, rect.y, rect.width, rect.height, *page_width, *page_height};
}

std::expected<RenderPlan, RendererError> PdfiumDocument::plan(const RenderRequest& request) const {
  if (request.size) return plan_render(request, *request.size, limits_);
  auto size = page_size(request.page);
  if (!size) return std::unexpected(std::move(size.error()));
  return plan_render(request, *size, limits_);
}

}  // namespace osmirapdf::render
