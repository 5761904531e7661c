#pragma once

// Places among the operations of a PageContent: where operations put at an index are
// written, the marked content that holds nothing but a range of operations (and goes
// wherever the range goes), and the place before an operation that lies outside the
// sequences opening there.

#include <cstdint>
#include <span>

#include "osmirapdf/content/page_content.hpp"

namespace osmirapdf::content {

// The source position of the operation at the index, or the end of the source text
// when the index is past the last operation: where new operations put there are written.
std::uint64_t anchor_at(const PageContent& content, std::uint64_t index);

struct OpRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // exclusive
  friend bool operator==(const OpRange&, const OpRange&) = default;
};

// [first, end) grown by one on each side for as long as a sequence opens just before
// it and has its EMC at its end, however deeply such sequences nest. `sequences` are
// in the order of their openings.
OpRange wrapping_range(std::span<const MarkedSequence> sequences, std::uint64_t first,
                       std::uint64_t end);

// The index moved back over the openings of sequences that open just before it and do
// not close before it, so that what is inserted there lands outside them.
std::uint64_t insertion_before(std::span<const MarkedSequence> sequences, std::uint64_t index);

}  // namespace osmirapdf::content
