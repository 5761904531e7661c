/*
 * Sorts two opposite corners into lowest and highest: {9, 8, 1, 2} becomes {1, 2, 9, 8}.
 */
#include "osmirapdf/ops/records/pages.hpp"

#include <algorithm>

namespace osmirapdf::ops {

std::expected<PageRect, std::string> page_rect_from_corners(std::array<double, 4> numbers) {
  const auto [a, b, c, d] = numbers;
  return PageRect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

}  // namespace osmirapdf::ops
