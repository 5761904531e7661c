/*
 * Serves reads from shared bytes in memory and from a base source with further bytes placed after
 * it. A joined read drains the base up to its length, then copies from the tail, so one call can
 * cross the seam.
 */
#include "osmirapdf/cos/appended_source.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace osmirapdf::cos {

ReadAnswer SharedBytes::read_at(std::uint64_t offset, std::span<char> buffer) const {
  const std::uint64_t length = this->length();
  // Tested before the subtraction below, which would wrap for an offset past the end.
  if (offset >= length) return std::size_t{0};
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - offset));
  std::memcpy(buffer.data(), bytes_->data() + offset, count);
  return count;
}

std::uint64_t AppendedSource::length() const {
  const std::uint64_t base = base_->length();
  const std::uint64_t appended = appended_length();
  // A sum that would wrap is held at the largest value instead.
  if (appended > std::numeric_limits<std::uint64_t>::max() - base) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return base + appended;
}

ReadAnswer AppendedSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  const std::uint64_t base_length = base_->length();
  std::size_t filled = 0;
  // The base may answer short counts of its own; it is asked until it reaches its end.
  while (offset < base_length && filled < buffer.size()) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - filled, base_length - offset));
    ReadAnswer answer = base_->read_at(offset, buffer.subspan(filled, wanted));
    const std::size_t* count = std::get_if<std::size_t>(&answer);
    if (count == nullptr) {
      // Bytes already gathered go out as a short count; a caller that continues from there meets
      // the base's answer itself.
      if (filled != 0) return filled;
      return answer;
    }
    if (*count == 0) return filled;  // the base ended before its length
    filled += *count;
    offset += *count;
  }
  if (filled == buffer.size() || offset < base_length) return filled;
  // With a base of 100 bytes and 20 appended, a read of 30 at 90 takes 10 from the base, then
  // starts here at 0 and takes 20.
  const std::uint64_t into = offset - base_length;
  const std::uint64_t appended = appended_length();
  if (into >= appended) return filled;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - filled, appended - into));
  std::memcpy(buffer.data() + filled, appended_->data() + into, count);
  return filled + count;
}

}  // namespace osmirapdf::cos
