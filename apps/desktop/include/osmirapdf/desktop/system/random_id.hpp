#pragma once

// Random identifiers: the ids of crash reports and of the installation.

#include <array>
#include <cstdint>
#include <string>

namespace osmirapdf::desktop {

// The bytes made a version-4 UUID (version nibble 4, variant bits 10), in the
// lower-case hyphenated 8-4-4-4-12 form of 36 characters.
[[nodiscard]] std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// A version-4 UUID of 122 bits from the system's random source.
[[nodiscard]] std::string random_uuid_v4();

}  // namespace osmirapdf::desktop
