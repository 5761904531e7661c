/*
 * Works out which part of a page one print band covers and the request that draws it. The
 * resolution is first lowered until the page's width fits the renderer, a one-pixel probe then
 * gives the page's size in pixels, and the band layout divides its height. The caller gets the
 * resolution really used along with the band.
 */
#include "osmirapdf/engine/jobs/print_bands.hpp"

#include <algorithm>
#include <cmath>

#include "osmirapdf/engine/jobs/page_units.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/render/error.hpp"

namespace osmirapdf::engine {

namespace {

constexpr double kPointsPerInch = 72;

render::RenderRequest print_request(std::uint32_t page, std::uint16_t dpi, double user_unit,
                                    render::TileRect tile, bool printing) {
  render::RenderRequest request;
  request.tile = tile;
  request.annotations = true;
  request.forms = true;
  request.printing = printing;
  request.page = page;
  // At 144 dpi and a user unit of 1 the scale is 2 pixels per point.
  request.scale = renderer_scale(dpi / kPointsPerInch, user_unit);
  request.background = render::Rgba{255, 255, 255, 255};
  return request;
}

}  // namespace

// The highest whole resolution at which the width fits. For a side of 10,000 pixels and a width of
// 612 points, 10,000 * 72 / 612 is 1176.47, so 1176. A width that is zero, negative or not finite
// gives 1.
std::uint16_t resolution_cap(float width, std::uint32_t max_side) {
  if (!std::isfinite(width) || width <= 0) return 1;
  const double cap = std::floor(static_cast<double>(max_side) * kPointsPerInch / width);
  return static_cast<std::uint16_t>(std::clamp(cap, 1.0, 65'535.0));
}

// With a budget of 1,000,000 pixels and a width of 2000, a band has 500 rows, and a height of 3300
// makes 7 bands. A band has at least one row, even on a page wider than the budget.
BandLayout band_layout(std::uint32_t page_width, std::uint32_t page_height,
                       const render::RenderLimits& limits) {
  const std::uint64_t budget = std::min<std::uint64_t>(limits.max_render_pixels, kBandPixelBudget);
  // A narrow page would otherwise get bands taller than the renderer draws.
  const std::uint64_t rows = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(budget / std::max<std::uint32_t>(page_width, 1),
                                 limits.max_render_side));
  const auto rows_per_band = static_cast<std::uint32_t>(rows);
  // Rounds up, in 64 bits so that the sum cannot wrap.
  const auto bands = static_cast<std::uint32_t>((std::uint64_t{page_height} + rows - 1) / rows);
  return BandLayout{rows_per_band, bands};
}

BandRefusal render_refusal(const render::RendererError& error) {
  const ErrorCode code = render::render_error_code(error);
  // The code leads, so a reader that takes the message for the code still finds it;
  // the renderer's reason follows, since one code covers several ("the tile extends
  // past the page", "the tile is empty").
  std::string message(code_name(code));
  if (std::string reason = error.message(); reason != message) message += ": " + reason;
  return BandRefusal{error_kind_of_code(code), std::move(message)};
}

std::expected<BandPlan, BandRefusal> plan_print_band(const render::RenderDocument& document,
                                                     std::uint32_t page, std::uint16_t dpi,
                                                     std::uint32_t band, double user_unit) {
  if (dpi == 0 || dpi > kMostPrintDpi) {
    return std::unexpected(
        BandRefusal{protocol::ErrorKind::Protocol, "the print resolution is out of range"});
  }
  const auto size = document.page_size(page);
  if (!size) return std::unexpected(render_refusal(size.error()));
  const render::RenderLimits& limits = document.limits();
  const auto width = static_cast<float>(size->width * user_unit);
  std::uint16_t used = std::min(dpi, resolution_cap(width, limits.max_render_side));

  // Planned for the pixel size of the page, not to be drawn.
  auto probe = document.plan(print_request(page, used, user_unit, {0, 0, 1, 1}, false));
  if (!probe) return std::unexpected(render_refusal(probe.error()));
  // The cap is computed from the width alone, while the renderer settles the pixel count itself.
  // If it still comes out too wide, the resolution drops by one at a time, down to 1.
  while (probe->page_width > limits.max_render_side && used > 1) {
    --used;
    probe = document.plan(print_request(page, used, user_unit, {0, 0, 1, 1}, false));
    if (!probe) return std::unexpected(render_refusal(probe.error()));
  }

  const BandLayout layout = band_layout(probe->page_width, probe->page_height, limits);
  if (band >= layout.bands) {
    return std::unexpected(
        BandRefusal{protocol::ErrorKind::PageOutOfRange, "the page has no such band"});
  }
  // Below the page's height, since the band number was checked, so the subtraction below cannot
  // wrap. In the example above, band 6 starts at 3000 and has 300 rows.
  const auto y = static_cast<std::uint32_t>(std::uint64_t{band} * layout.rows_per_band);
  const std::uint32_t rows = std::min(layout.rows_per_band, probe->page_height - y);
  return BandPlan{used,
                  probe->page_width,
                  probe->page_height,
                  y,
                  rows,
                  layout.bands,
                  print_request(page, used, user_unit, {0, y, probe->page_width, rows}, true)};
}

}  // namespace osmirapdf::engine
