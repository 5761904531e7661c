#pragma once

// How our pixels are held against a trusted renderer's: both turned grey, and the
// mean grey of 4 × 4 blocks compared, so that anti-aliasing and a pixel's shift do
// not count but a missing glyph or a misplaced picture does.
//
// Defined in the testing library, which keeps the build's optimisation level: a
// corpus suite compares millions of pixels, which test code at -O0 would crawl through.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace osmirapdf::testing {

struct Grey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<double> values;  // one per pixel
  double at(std::uint32_t x, std::uint32_t y) const { return values[std::size_t{y} * width + x]; }
};

inline double grey_of(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// A binary PPM as the tools write it; a file of another kind fails the test.
Grey read_ppm(const std::filesystem::path& file);

// Four bytes a pixel, R, G and B first.
Grey grey_of_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
inline Grey grey_of_rgba(std::string_view rgba, std::uint32_t width, std::uint32_t height) {
  return grey_of_rgba({reinterpret_cast<const std::uint8_t*>(rgba.data()), rgba.size()}, width,
                      height);
}

struct Agreement {
  double rmse = 1e9;
  double far_share = 1;
};

// The mean grey of 4 × 4 blocks over the area both cover, theirs moved by dx, dy.
Agreement compare_blocks(const Grey& ours, const Grey& theirs, std::uint32_t dx, std::uint32_t dy);

// The best agreement over shifts of up to one pixel either way.
Agreement best_agreement(const Grey& ours, const Grey& theirs);

}  // namespace osmirapdf::testing
