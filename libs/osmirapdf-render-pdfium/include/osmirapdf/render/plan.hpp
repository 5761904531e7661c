#pragma once

// Turning a request into pixels to draw: the whole page's pixel size at the
// request's scale and rotation and the rectangle of it the bitmap holds, within the
// document's limits. Pure arithmetic: no lock, no allocation.

#include <expected>

#include "osmirapdf/render/error.hpp"
#include "osmirapdf/render/records.hpp"

namespace osmirapdf::render {

// Checks, in this order: the scale, the page's area, the page's pixel size, the
// tile's size, the tile's place on the page, the side limit and the pixel limit. A
// limit reached is accepted; sizes are rounded down, and never below 1 pixel.
[[nodiscard]] std::expected<RenderPlan, RendererError> plan_render(const RenderRequest& request,
                                                                   const PageSize& page,
                                                                   const RenderLimits& limits);

}  // namespace osmirapdf::render
