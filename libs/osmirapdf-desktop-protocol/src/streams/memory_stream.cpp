/*
 * Reads from and writes to memory, with settings that bring about short reads and failing writes.
 */
#include "osmirapdf/protocol/memory_stream.hpp"

#include <algorithm>
#include <cstring>

namespace osmirapdf::protocol {

std::expected<std::size_t, std::error_code> MemoryReader::read_some(std::span<char> buffer) {
  // Past the last byte this is 0, which readers take as the end of the stream.
  const std::size_t count = std::min({buffer.size(), bytes_.size() - position_, max_chunk_});
  if (count > 0) std::memcpy(buffer.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

std::expected<void, std::error_code> MemoryWriter::write_all(syntax::BytesView bytes) {
  if (capacity_ && bytes_.size() + bytes.size() > *capacity_) {
    // Keeps what still fits: with a capacity of 12 and 10 bytes held, a piece of 5 adds 2 and then
    // fails.
    bytes_.append(bytes.substr(0, *capacity_ - bytes_.size()));
    return std::unexpected(std::make_error_code(std::errc::broken_pipe));
  }
  bytes_.append(bytes);
  return {};
}

std::expected<void, std::error_code> MemoryWriter::flush() {
  ++flushes_;
  return {};
}

}  // namespace osmirapdf::protocol
