#pragma once

// What went wrong with the reads PDFium made. PDFium only ever sees a block callback
// answering 0, so the reasons are recorded on the side and, after each PDFium call,
// take precedence over whatever PDFium made of the missing bytes.

#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/render/error.hpp"

namespace osmirapdf::render {

// A range the source has not delivered yet, or the source's own failure.
using ReadFailure = std::variant<cos::ByteRange, cos::SourceFailure>;

class FailureRecord {
 public:
  void add(ReadFailure failure);
  // The failures so far, in the order they happened, leaving none.
  std::vector<ReadFailure> take();

 private:
  std::mutex mutex_;
  std::vector<ReadFailure> failures_;
};

// Sorts ranges by offset (then length) and merges every range that starts at or
// before the end of the one kept before it; ends saturate at 2^64 − 1.
std::vector<cos::ByteRange> merge_ranges(std::vector<cos::ByteRange> ranges);

// Empties the record: nothing, the first source failure as Source, or else every
// missing range, merged, as DataPending.
std::optional<RendererError> take_read_failures(FailureRecord& record);

}  // namespace osmirapdf::render
