/*
 * Makes version 4 UUID text from two 64-bit draws of the system's random source. The formatting is
 * separate and depends only on its 16 input bytes.
 */
#include "osmirapdf/desktop/system/random_id.hpp"

#include <cstring>

#include "osmirapdf/desktop/system/side_threads.hpp"

namespace osmirapdf::desktop {

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
  // Sets the version in the high half of byte 6 (0xff becomes 0x4f) and the variant in the top two
  // bits of byte 8 (0xff becomes 0xbf); the other bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  const std::uint64_t halves[2] = {system_random(), system_random()};
  std::memcpy(bytes.data(), halves, sizeof halves);
  return uuid_v4_text(bytes);
}

}  // namespace osmirapdf::desktop
