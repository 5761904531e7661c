/*
 * Reads a whole source into memory in steps of at most kWholeReadStep bytes. A length that cannot
 * be held is LimitExceeded before anything is read; a read that fails or stops short is Source.
 */
#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "osmirapdf/engine/jobs/renderer_lookup.hpp"

namespace osmirapdf::engine {

std::expected<syntax::Bytes, WholeReadFailure> read_all(const cos::ByteSource& source) {
  const std::uint64_t length = source.length();
  syntax::Bytes result;
  if (length != 0) {
    try {
      // Tested before the cast below, so a 64-bit length is not cut down to a smaller size_t.
      if (length > result.max_size()) throw std::length_error("too long");
      result.reserve(static_cast<std::size_t>(length));
    } catch (const std::length_error&) {
      return std::unexpected(WholeReadFailure{ErrorCode::LimitExceeded});
    } catch (const std::bad_alloc&) {
      return std::unexpected(WholeReadFailure{ErrorCode::LimitExceeded});
    }
  }
  // At least one byte, so an empty source still gets a buffer; its loop does not run and the
  // result is empty.
  std::vector<char> scratch(
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(length, 1),
                                                        kWholeReadStep)));
  const WholeReadFailure broken{ErrorCode::Source};
  for (std::uint64_t offset = 0; offset < length;) {
    const auto step = static_cast<std::size_t>(
        std::min<std::uint64_t>(length - offset, scratch.size()));
    const auto answer = source.read_at(offset, std::span(scratch.data(), step));
    const auto* got = std::get_if<std::size_t>(&answer);
    // A source that stops short is as broken as one that fails.
    if (got == nullptr || *got == 0) return std::unexpected(broken);
    // The count is capped at what was asked for, so the append stays inside the scratch buffer. A
    // shorter answer is fine: the next step goes on from where it ended.
    const std::size_t count = std::min(*got, step);
    result.append(scratch.data(), count);
    offset += count;
  }
  return result;
}

}  // namespace osmirapdf::engine
