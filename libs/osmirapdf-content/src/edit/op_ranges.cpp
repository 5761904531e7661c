/*
 * Finds ranges and insertion points in a page's operation list with regard to marked-content
 * sequences. wrapping_range and insertion_before step back over sequences that open directly
 * before an index, and both need the sequences sorted by opening.
 */
#include "osmirapdf/content/edit/op_ranges.hpp"

#include <algorithm>

namespace osmirapdf::content {

namespace {

// The first sequence that opens at the index, if any.
const MarkedSequence* opening_at(std::span<const MarkedSequence> sequences, std::uint64_t index) {
  const auto found = std::lower_bound(
      sequences.begin(), sequences.end(), index,
      [](const MarkedSequence& sequence, std::uint64_t at) { return sequence.opening < at; });
  return found != sequences.end() && found->opening == index ? &*found : nullptr;
}

}  // namespace

std::uint64_t anchor_at(const PageContent& content, std::uint64_t index) {
  return index < content.ops.size() ? content.ops[index].token_start : content.source_text.size();
}

OpRange wrapping_range(std::span<const MarkedSequence> sequences, std::uint64_t first,
                       std::uint64_t end) {
  // The range {5, 8} with a sequence opening at 4 and closing at 8 becomes {4, 9}, then looks for
  // one around that.
  while (first > 0) {
    const MarkedSequence* wrapping = opening_at(sequences, first - 1);
    if (wrapping == nullptr || wrapping->end != end) break;
    --first;
    ++end;
  }
  return {first, end};
}

std::uint64_t insertion_before(std::span<const MarkedSequence> sequences, std::uint64_t index) {
  while (index > 0) {
    const MarkedSequence* opening = opening_at(sequences, index - 1);
    // A sequence that closed before the index does not hold it, so the search stops there.
    if (opening == nullptr || (opening->end && *opening->end < index)) break;
    --index;
  }
  return index;
}

}  // namespace osmirapdf::content
