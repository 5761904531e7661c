/*
 * Merges ranges in one pass over the sorted list, with `end` holding the saturated end of the last
 * joined range.
 */
#include "source_reads.hpp"

#include <algorithm>

namespace osmirapdf::cos::detail {

std::vector<ByteRange> join_ranges(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  std::vector<ByteRange> joined;
  std::uint64_t end = 0;
  for (const ByteRange& range : ranges) {
    const std::uint64_t range_end = saturating_add(range.offset, range.length);
    // Touching ranges join too: {0, 10} and {10, 5} become {0, 15}. The max keeps a contained
    // range from shortening the result.
    if (!joined.empty() && range.offset <= end) {
      end = std::max(end, range_end);
      joined.back().length = end - joined.back().offset;
      continue;
    }
    joined.push_back(range);
    end = range_end;
  }
  return joined;
}

}  // namespace osmirapdf::cos::detail
