#pragma once

// Helpers the reader's modules share for reading the byte source: the keyword
// search windows and the joining of the ranges a data-pending answer names.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::cos::detail {

inline constexpr std::uint64_t kChunk = kSourceChunkSize;
// Search windows overlap the next chunk by this much, so that a nine-byte keyword
// across a chunk border is found.
inline constexpr std::uint64_t kKeywordOverlap = 8;

inline std::optional<syntax::BytesView> whole_contents(const SharedSource& source) {
  return source.source().whole_contents();
}

inline std::uint64_t source_length(const SharedSource& source) { return source.source().length(); }

// The ranges of a data-pending failure, or null for any other failure.
inline const std::vector<ByteRange>* pending_ranges(const ReadError& error) {
  const auto* pending = error.get_if<ReadError::DataPending>();
  return pending != nullptr ? &pending->ranges : nullptr;
}

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Sorted by offset, with overlapping or touching ranges joined into one.
std::vector<ByteRange> join_ranges(std::vector<ByteRange> ranges);

}  // namespace osmirapdf::cos::detail
