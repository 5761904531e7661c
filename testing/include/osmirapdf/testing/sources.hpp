#pragma once

// The byte sources of the tests: a file held in memory, the same bytes served only
// through ranged reads or lent in blocks, a source that withholds every byte until the test supplies
// the ranges a data-pending answer asked for, and one that misbehaves on purpose.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"

namespace osmirapdf::testing {

inline std::shared_ptr<cos::SharedSource> memory_source(std::string bytes) {
  return cos::share_source(std::make_shared<const cos::MemoryByteSource>(std::move(bytes)));
}

// Every byte available, but no whole contents: every read is a ranged read.
inline std::shared_ptr<cos::SharedSource> chunked_source(const std::string& bytes) {
  auto partial = std::make_shared<cos::PartialByteSource>(bytes.size());
  partial->supply(0, bytes);
  return cos::share_source(std::move(partial));
}

// Every byte held in blocks of `block` bytes that are lent to the reader, as the
// engine's source lends the chunks it fetched: a read inside one block answers the
// whole block, which starts before the offset asked for.
class LendingSource final : public cos::ByteSource {
 public:
  LendingSource(const std::string& bytes, std::uint64_t block) : length_(bytes.size()), block_(block) {
    for (std::uint64_t at = 0; at < bytes.size(); at += block)
      blocks_.push_back(std::make_shared<const std::string>(bytes.substr(at, block)));
  }

  std::uint64_t length() const override { return length_; }

  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    if (offset >= length_) return std::size_t{0};
    const std::string& held = *blocks_[offset / block_];
    const std::size_t within = offset % block_;
    const std::size_t count = std::min(buffer.size(), held.size() - within);
    std::memcpy(buffer.data(), held.data() + within, count);
    return count;
  }

  bool lends_blocks() const override { return true; }
  LentBlock held_block(std::uint64_t offset) const override {
    if (offset >= length_) return HeldBlock{offset, std::make_shared<const std::string>()};
    return HeldBlock{offset - offset % block_, blocks_[offset / block_]};
  }

 private:
  std::uint64_t length_;
  std::uint64_t block_;
  std::vector<std::shared_ptr<const std::string>> blocks_;
};

// The engine reads its files in lent blocks of 256 KiB.
inline std::shared_ptr<cos::SharedSource> lending_source(const std::string& bytes,
                                                         std::uint64_t block = 262'144) {
  return cos::share_source(std::make_shared<const LendingSource>(bytes, block));
}

class WithholdingSource {
 public:
  explicit WithholdingSource(std::string bytes)
      : bytes_(std::move(bytes)),
        partial_(std::make_shared<cos::PartialByteSource>(bytes_.size())),
        shared_(cos::share_source(partial_)) {}

  std::shared_ptr<cos::SharedSource> source() const { return shared_; }

  void supply(const std::vector<cos::ByteRange>& ranges) {
    for (const cos::ByteRange& range : ranges) {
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
  std::shared_ptr<cos::PartialByteSource> partial_;
  std::shared_ptr<cos::SharedSource> shared_;
  std::uint64_t supplied_ = 0;
};

// Answers at most a few bytes per read, withholds ranges (not delivered yet), fails
// ranges, claims a length beyond its bytes, or throws.
class ScriptedSource final : public cos::ByteSource {
 public:
  explicit ScriptedSource(std::string bytes) : bytes_(std::move(bytes)), length_(bytes_.size()) {}

  ScriptedSource& most_per_read(std::size_t count) {
    most_per_read_ = count;
    return *this;
  }
  ScriptedSource& withhold(std::uint64_t offset, std::uint64_t length) {
    withheld_.push_back({offset, length});
    return *this;
  }
  ScriptedSource& fail(std::uint64_t offset, std::uint64_t length) {
    failing_.push_back({offset, length});
    return *this;
  }
  ScriptedSource& claim_length(std::uint64_t length) {
    length_ = length;
    return *this;
  }
  ScriptedSource& throw_on_read() {
    throws_ = true;
    return *this;
  }
  void supply_all() { withheld_.clear(); }

  std::uint64_t length() const override { return length_; }

  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    if (throws_) throw std::runtime_error("the source threw");
    if (inside(failing_, offset)) {
      return cos::SourceFailure{"bytes at " + std::to_string(offset) + " failed"};
    }
    if (inside(withheld_, offset)) return cos::NotAvailableYet{};
    if (offset >= bytes_.size()) return std::size_t{0};
    std::uint64_t end = std::min<std::uint64_t>(bytes_.size(), offset + buffer.size());
    end = std::min<std::uint64_t>(end,
                                  offset + std::min<std::uint64_t>(most_per_read_, bytes_.size()));
    // A read stops where withheld or failing bytes start.
    for (const auto* list : {&withheld_, &failing_}) {
      for (const cos::ByteRange& range : *list) {
        if (range.offset > offset) end = std::min(end, range.offset);
      }
    }
    std::memcpy(buffer.data(), bytes_.data() + offset, end - offset);
    return static_cast<std::size_t>(end - offset);
  }

 private:
  static bool inside(const std::vector<cos::ByteRange>& ranges, std::uint64_t offset) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const cos::ByteRange& range) {
      return offset >= range.offset && offset - range.offset < range.length;
    });
  }

  std::string bytes_;
  std::uint64_t length_;
  std::size_t most_per_read_ = SIZE_MAX;
  std::vector<cos::ByteRange> withheld_;
  std::vector<cos::ByteRange> failing_;
  bool throws_ = false;
};

}  // namespace osmirapdf::testing
