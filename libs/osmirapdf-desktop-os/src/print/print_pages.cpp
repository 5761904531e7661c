/*
 * Puts print errors and outcomes into words and checks a band's geometry and byte count without
 * reading its pixels.
 */
#include "osmirapdf/os/print_pages.hpp"

#include <cstdint>
#include <limits>

namespace osmirapdf::os {

std::string PrintError::message() const {
  switch (kind_) {
    case Kind::refused: return "the OS refused to print: " + detail_;
    case Kind::not_main_thread: return "printing must start on the main thread";
    case Kind::cancelled: return "the print job was cancelled";
    case Kind::page: return "a page couldn't be drawn (" + detail_ + ")";
  }
  return {};
}

std::string_view print_outcome_name(const PrintOutcome& outcome) {
  return std::holds_alternative<print_outcome::Printed>(outcome) ? "printed" : "cancelled";
}

bool band_drawable(const BandImage& band) {
  // The stride, width × 4, must fit cairo's int.
  constexpr std::uint32_t kWidestBand = 536'870'911;
  constexpr auto kMostRows = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // Sums and products are 64-bit so that a large y can't wrap past the height check. The widest
  // band has a stride of 2,147,483,644 bytes, and one more pixel would reach 2^31. With both caps
  // the byte count stays below 2^62.
  return band.width > 0 && band.rows > 0 && band.width <= kWidestBand && band.rows <= kMostRows &&
         std::uint64_t{band.y} + band.rows <= band.height &&
         band.pixels.size() == std::uint64_t{band.width} * band.rows * 4;
}

}  // namespace osmirapdf::os
