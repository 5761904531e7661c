/*
 * Reads images as grey values and measures how closely two of them agree. Both readers turn pixels
 * into grey through grey_of, so a drawn page and a tool's PPM can be compared by best_agreement,
 * which tries small shifts with compare_blocks.
 */
#include "osmirapdf/testing/grey_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::testing {

Grey read_ppm(const std::filesystem::path& file) {
  const std::string bytes = read_file(file);
  std::istringstream header(bytes);
  std::string magic;
  int width = 0, height = 0, most = 0;
  header >> magic >> width >> height >> most;
  Grey grey{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // One whitespace byte separates the header from the pixels: for "P6\n2 1\n255\n" the reading
  // stops at 10, and the pixels start at 11.
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  EXPECT_EQ(magic, "P6");
  EXPECT_GE(bytes.size(), start + std::size_t(width) * height * 3);
  // The expectations above record a failure but do not stop the function, so this return keeps the
  // loop from reading past the bytes.
  if (magic != "P6" || bytes.size() < start + std::size_t(width) * height * 3) return {};
  grey.values.reserve(std::size_t(width) * height);
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + i * 3);
    grey.values.push_back(grey_of(p[0], p[1], p[2]));
  }
  return grey;
}

Grey grey_of_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Grey grey{width, height, {}};
  grey.values.reserve(std::size_t{width} * height);
  // Four bytes a pixel, the alpha ignored; an incomplete last pixel is dropped.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    grey.values.push_back(grey_of(rgba[i], rgba[i + 1], rgba[i + 2]));
  }
  return grey;
}

Agreement compare_blocks(const Grey& ours, const Grey& theirs, std::uint32_t dx, std::uint32_t dy) {
  // The inner min keeps the unsigned subtraction from wrapping when the shift exceeds their width.
  const std::uint32_t width = std::min(ours.width, theirs.width - std::min(theirs.width, dx));
  const std::uint32_t height = std::min(ours.height, theirs.height - std::min(theirs.height, dy));
  double squares = 0;
  std::size_t blocks = 0, far = 0;
  for (std::uint32_t by = 0; by + 4 <= height; by += 4) {
    // Only whole blocks count: at width 10 they start at 0 and 4, and columns 8 and 9 are left
    // out.
    for (std::uint32_t bx = 0; bx + 4 <= width; bx += 4) {
      double a = 0, b = 0;
      for (std::uint32_t y = by; y < by + 4; ++y) {
        for (std::uint32_t x = bx; x < bx + 4; ++x) {
          a += ours.at(x, y);
          b += theirs.at(x + dx, y + dy);
        }
      }
      // The difference of the block means, over 16 pixels, so that fine edge differences inside a
      // block can cancel out.
      const double difference = (a - b) / 16;
      squares += difference * difference;
      far += std::abs(difference) > 32;
      ++blocks;
    }
  }
  if (blocks == 0) return {};
  return {std::sqrt(squares / blocks), double(far) / blocks};
}

Agreement best_agreement(const Grey& ours, const Grey& theirs) {
  Agreement best;
  for (std::uint32_t dy = 0; dy <= 1; ++dy) {
    for (std::uint32_t dx = 0; dx <= 1; ++dx) {
      const Agreement a = compare_blocks(ours, theirs, dx, dy);
      // Strictly lower, so among equal results the shift tried first stays.
      if (a.rmse < best.rmse) best = a;
    }
  }
  return best;
}

}  // namespace osmirapdf::testing
