#pragma once

// How a page is cut into print bands: the page is sized in user units (points ×
// UserUnit), the resolution is capped so that the page's width fits the renderer's
// longest side, and each band holds at most 4,194,304
// pixels (fewer under a smaller pixel limit) and no more rows than the longest side.

#include <cstdint>
#include <expected>
#include <string>

#include "osmirapdf/protocol/wire.hpp"
#include "osmirapdf/render/records.hpp"
#include "osmirapdf/render/renderer.hpp"

namespace osmirapdf::engine {

inline constexpr std::uint16_t kMostPrintDpi = 600;
inline constexpr std::uint64_t kBandPixelBudget = 4'194'304;

struct BandLayout {
  std::uint32_t rows_per_band = 1;
  std::uint32_t bands = 0;
  friend bool operator==(const BandLayout&, const BandLayout&) = default;
};

// The highest resolution at which a page `width` user units wide is at most `max_side`
// pixels wide, within 1 … 65,535; 1 for a width that is not a positive number.
[[nodiscard]] std::uint16_t resolution_cap(float width, std::uint32_t max_side);

[[nodiscard]] BandLayout band_layout(std::uint32_t page_width, std::uint32_t page_height,
                                     const render::RenderLimits& limits);

// One band of one page, planned: the resolution used, the page's size in pixels at
// it and the band's rows.
struct BandPlan {
  std::uint16_t dpi = 0;
  std::uint32_t page_width = 0;
  std::uint32_t page_height = 0;
  std::uint32_t y = 0;
  std::uint32_t rows = 0;
  std::uint32_t bands = 0;
  render::RenderRequest request;  // the band's own render request
};

struct BandRefusal {
  protocol::ErrorKind kind = protocol::ErrorKind::Invalid;
  std::string message;
};

// `user_unit` is the page's /UserUnit, which the renderer does not apply.
[[nodiscard]] std::expected<BandPlan, BandRefusal> plan_print_band(
    const render::RenderDocument& document, std::uint32_t page, std::uint16_t dpi,
    std::uint32_t band, double user_unit = 1);

// The Error of a renderer failure: the kind of its code, and the code's name followed
// by ": " and the renderer's own message ("invalid-argument: the tile extends past the
// page"); the name alone where the message would only repeat it ("cancelled").
[[nodiscard]] BandRefusal render_refusal(const render::RendererError& error);

}  // namespace osmirapdf::engine
