/*
 * Collects read failures under a mutex and turns them into one error for the caller. Taking the
 * failures empties the record, so one operation's failures do not show up in the next.
 */
#include "reading/failure_record.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace osmirapdf::render {
namespace {

// Compares before adding, so an offset of 2^64 − 10 with length 20 ends at 2^64 − 1 instead of
// wrapping to 10.
std::uint64_t saturating_end(const cos::ByteRange& range) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return range.length > most - range.offset ? most : range.offset + range.length;
}

}  // namespace

void FailureRecord::add(ReadFailure failure) {
  const std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
}

std::vector<ReadFailure> FailureRecord::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

std::vector<cos::ByteRange> merge_ranges(std::vector<cos::ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const cos::ByteRange& a, const cos::ByteRange& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });
  std::vector<cos::ByteRange> merged;
  for (const cos::ByteRange& range : ranges) {
    // Touching ranges join too: offsets 0, 10 and 20 with lengths 10, 5 and 5 become 0 to 15 and
    // 20 to 25.
    if (!merged.empty() && range.offset <= saturating_end(merged.back())) {
      cos::ByteRange& kept = merged.back();
      // The larger end is kept because a range may lie wholly inside the one before it.
      kept.length = std::max(saturating_end(kept), saturating_end(range)) - kept.offset;
      continue;
    }
    merged.push_back(range);
  }
  return merged;
}

std::optional<RendererError> take_read_failures(FailureRecord& record) {
  std::vector<ReadFailure> failures = record.take();
  if (failures.empty()) return std::nullopt;
  std::vector<cos::ByteRange> pending;
  for (ReadFailure& failure : failures) {
    if (auto* source = std::get_if<cos::SourceFailure>(&failure)) {
      // A source failure wins even when missing ranges were recorded before it; those are dropped.
      return RendererError::Source{std::move(*source)};
    }
    pending.push_back(std::get<cos::ByteRange>(failure));
  }
  return RendererError::DataPending{merge_ranges(std::move(pending))};
}

}  // namespace osmirapdf::render
