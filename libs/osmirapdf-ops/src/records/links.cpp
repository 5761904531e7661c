/*
 * Reorders the corners so that x0 <= x1 and y0 <= y1: (10, 20, 5, 2) becomes (5, 2, 10, 20).
 */
#include "osmirapdf/ops/records/links.hpp"

#include <algorithm>

namespace osmirapdf::ops {

std::expected<WireRect, std::string> normalised_rect(WireRect rect) {
  return WireRect{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
                  std::max(rect.y0, rect.y1)};
}

}  // namespace osmirapdf::ops
