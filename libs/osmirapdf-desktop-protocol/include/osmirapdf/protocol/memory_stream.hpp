#pragma once

// Byte streams over memory, for tests and for tools that hold a whole stream.

#include <cstddef>
#include <limits>
#include <optional>

#include "osmirapdf/protocol/byte_stream.hpp"

namespace osmirapdf::protocol {

// Reads the bytes, at most max_chunk at a time (to exercise short reads).
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(syntax::BytesView bytes,
                        std::size_t max_chunk = std::numeric_limits<std::size_t>::max())
      : bytes_(bytes), max_chunk_(max_chunk == 0 ? 1 : max_chunk) {}

  [[nodiscard]] std::expected<std::size_t, std::error_code> read_some(
      std::span<char> buffer) override;

  std::size_t position() const { return position_; }

 private:
  syntax::BytesView bytes_;
  std::size_t max_chunk_;
  std::size_t position_ = 0;
};

// Collects what is written; with a capacity, a write beyond it fails as a full
// pipe would (the bytes that fit stay written).
class MemoryWriter final : public ByteWriter {
 public:
  MemoryWriter() = default;
  explicit MemoryWriter(std::size_t capacity) : capacity_(capacity) {}

  [[nodiscard]] std::expected<void, std::error_code> write_all(syntax::BytesView bytes) override;
  [[nodiscard]] std::expected<void, std::error_code> flush() override;

  const syntax::Bytes& bytes() const { return bytes_; }
  std::size_t flushes() const { return flushes_; }

 private:
  syntax::Bytes bytes_;
  std::optional<std::size_t> capacity_;
  std::size_t flushes_ = 0;
};

}  // namespace osmirapdf::protocol
