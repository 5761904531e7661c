#pragma once

#include <cstdint>
#include <limits>

namespace osmirapdf::content::detail {

// Sums of untrusted lengths and positions stick at the maximum, so a budget check after
// them still fails instead of wrapping to a small number.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace osmirapdf::content::detail
