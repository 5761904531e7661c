/*
 * Turns degrees into a count of quarter turns: 270 gives 3, while 45 and 360 are refused, so a
 * full turn isn't read as 0.
 */
#include "osmirapdf/ops/records/document.hpp"

#include "osmirapdf/json/messages.hpp"

namespace osmirapdf::ops {

std::expected<Angle, std::string> angle_from_degrees(std::uint16_t degrees) {
  if (degrees % 90 != 0 || degrees >= 360) {
    return std::unexpected(json::invalid_value(json::found_integer(std::uint64_t{degrees}), kAngleExpected));
  }
  return Angle{static_cast<std::uint8_t>(degrees / 90)};
}

}  // namespace osmirapdf::ops
