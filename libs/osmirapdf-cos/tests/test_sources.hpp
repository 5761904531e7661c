#pragma once

// Byte sources for the reader's tests: the file held in memory, the same bytes served
// only through ranged reads, and a source that withholds every byte until the test
// supplies the ranges a data-pending answer asked for.

#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"

namespace osmirapdf::cos::testing {

inline std::shared_ptr<SharedSource> in_memory(std::string bytes) {
  return share_source(std::make_shared<MemoryByteSource>(std::move(bytes)));
}

// Every byte available, but no whole contents: every read is a ranged read.
inline std::shared_ptr<SharedSource> chunked(const std::string& bytes) {
  auto partial = std::make_shared<PartialByteSource>(bytes.size());
  partial->supply(0, bytes);
  return share_source(std::move(partial));
}

class WithholdingSource {
 public:
  explicit WithholdingSource(std::string bytes)
      : bytes_(std::move(bytes)),
        partial_(std::make_shared<PartialByteSource>(bytes_.size())),
        shared_(share_source(partial_)) {}

  std::shared_ptr<SharedSource> source() const { return shared_; }

  void supply(const std::vector<ByteRange>& ranges) {
    for (const ByteRange& range : ranges) {
      const std::uint64_t end = std::min<std::uint64_t>(range.offset + range.length, bytes_.size());
      if (range.offset >= end) continue;
      partial_->supply(range.offset,
                       std::string_view(bytes_).substr(range.offset, end - range.offset));
      supplied_ += end - range.offset;
    }
  }

  // Counted once per supply, overlaps included.
  std::uint64_t supplied_bytes() const { return supplied_; }

 private:
  std::string bytes_;
  std::shared_ptr<PartialByteSource> partial_;
  std::shared_ptr<SharedSource> shared_;
  std::uint64_t supplied_ = 0;
};

}  // namespace osmirapdf::cos::testing
