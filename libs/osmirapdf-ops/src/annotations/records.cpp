/*
 * Gives a refusal text when either offset of a move is infinite or NaN.
 */
#include "osmirapdf/ops/annotations/records.hpp"

#include <cmath>

namespace osmirapdf::ops {

std::optional<std::string> move_refusal(const Move& move) {
  if (std::isfinite(move.dx) && std::isfinite(move.dy)) return std::nullopt;
  return "a move must be finite";
}

}  // namespace osmirapdf::ops
