#pragma once

// The passes of a PNG image: one over every pixel, or Adam7's seven.

#include <array>
#include <cstdint>
#include <span>

namespace osmirapdf::build {

struct Pass {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t dx = 1;
  std::uint32_t dy = 1;
};

inline constexpr std::array<Pass, 1> kWholeImage{{{0, 0, 1, 1}}};
inline constexpr std::array<Pass, 7> kAdam7{{
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
}};

inline std::span<const Pass> passes_of(bool interlaced) {
  if (interlaced) return kAdam7;
  return kWholeImage;
}

// The pixels a pass takes along one axis of `size` pixels.
constexpr std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace osmirapdf::build
