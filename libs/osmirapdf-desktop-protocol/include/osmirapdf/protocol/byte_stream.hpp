#pragma once

// The byte streams frames travel over. Frame code reads and writes only these: the
// engine backs them with plain read and write loops on its standard streams (no
// stdio, whose buffering probes the descriptors), the tests with pipes or memory.

#include <cstddef>
#include <expected>
#include <span>
#include <system_error>

#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::protocol {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads at least one byte into the buffer, or 0 at the end of the stream.
  [[nodiscard]] virtual std::expected<std::size_t, std::error_code> read_some(
      std::span<char> buffer) = 0;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes every byte, or fails.
  [[nodiscard]] virtual std::expected<void, std::error_code> write_all(syntax::BytesView bytes) = 0;
  // Writes the parts in order, as one write where the stream can gather them.
  [[nodiscard]] virtual std::expected<void, std::error_code> write_parts(
      std::span<const syntax::BytesView> parts);
  [[nodiscard]] virtual std::expected<void, std::error_code> flush() = 0;
};

// Fills the buffer, stopping early only at the end of the stream; gives the number
// of bytes read.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_fully(ByteReader& reader,
                                                                     std::span<char> buffer);

}  // namespace osmirapdf::protocol
